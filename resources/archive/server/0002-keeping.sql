-- Keeping rules on the shared archive, held by the server itself.
--
-- A protected call is never deleted, whoever asks and however: the page, a
-- retention run, the command line, or a supervisor's own SQL. A delete that
-- takes a protected call is refused whole, naming the calls, so that nothing
-- is half deleted. (Unprotecting is a supervisor's right: the way to delete
-- such a call on purpose, and it leaves a row in the audit trail.)
CREATE FUNCTION kovparlex_calls_kept() RETURNS trigger
LANGUAGE plpgsql SET search_path = public, pg_temp AS $$
DECLARE
    ids TEXT;
BEGIN
    SELECT string_agg(id::TEXT, ', ' ORDER BY id) INTO ids FROM removed WHERE protected <> 0;
    IF ids IS NOT NULL THEN
        RAISE EXCEPTION 'protected call(s) % cannot be deleted until unprotected: nothing deleted', ids
            USING ERRCODE = 'restrict_violation';
    END IF;
    RETURN NULL;
END
$$;
-- Named to fire before calls_removed (statement triggers fire by name).
CREATE TRIGGER calls_kept AFTER DELETE ON calls REFERENCING OLD TABLE AS removed
    FOR EACH STATEMENT EXECUTE FUNCTION kovparlex_calls_kept();

-- Protecting and unprotecting go to the audit trail beside note changes (a
-- legal hold taken off is worth knowing about), and every desk hears of it.
CREATE OR REPLACE FUNCTION kovparlex_calls_changed() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
    ids BIGINT[];
BEGIN
    SELECT array_agg(a.id ORDER BY a.id) INTO ids
        FROM after_rows a JOIN before_rows b ON a.id = b.id WHERE a.note IS DISTINCT FROM b.note;
    IF ids IS NOT NULL THEN
        INSERT INTO audit_trail (action, call_ids) VALUES ('note', ids);
        PERFORM pg_notify('kovparlex_calls', 'note');
    END IF;
    SELECT array_agg(a.id ORDER BY a.id) INTO ids
        FROM after_rows a JOIN before_rows b ON a.id = b.id WHERE a.protected <> 0 AND b.protected = 0;
    IF ids IS NOT NULL THEN
        INSERT INTO audit_trail (action, call_ids) VALUES ('protect', ids);
        PERFORM pg_notify('kovparlex_calls', 'protect');
    END IF;
    SELECT array_agg(a.id ORDER BY a.id) INTO ids
        FROM after_rows a JOIN before_rows b ON a.id = b.id WHERE a.protected = 0 AND b.protected <> 0;
    IF ids IS NOT NULL THEN
        INSERT INTO audit_trail (action, call_ids) VALUES ('unprotect', ids);
        PERFORM pg_notify('kovparlex_calls', 'protect');
    END IF;
    RETURN NULL;
END
$$;

-- A tag given or taken off at one desk shows at the others'.
CREATE FUNCTION kovparlex_tags_changed() RETURNS trigger
LANGUAGE plpgsql SET search_path = public, pg_temp AS $$
BEGIN
    PERFORM pg_notify('kovparlex_calls', 'tag');
    RETURN NULL;
END
$$;
CREATE TRIGGER call_tags_changed AFTER INSERT OR DELETE ON call_tags
    FOR EACH STATEMENT EXECUTE FUNCTION kovparlex_tags_changed();
