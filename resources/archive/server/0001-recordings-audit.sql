-- The shared archive's own tables, beside the calls of the common chain:
-- the recordings in chunks, the audit trail, and the triggers that keep both.
-- Every trigger and the one reading function run with the rights of the
-- owner (SECURITY DEFINER) and a fixed search path, so that no role of the
-- program needs, or gets, a right on the audit trail or on the chunks
-- themselves.

-- Each recording once, by the SHA-256 of its bytes. The row '' stands for
-- "no recording", so that every call can name its recording by a foreign
-- key: a call never names a recording that is not whole, and a recording
-- that a call names is never removed.
CREATE TABLE recordings (
    sha256 TEXT PRIMARY KEY CHECK (sha256 = '' OR sha256 ~ '^[0-9a-f]{64}$'),
    size BIGINT NOT NULL CHECK (size >= 0),
    -- Every chunk but the last holds this many bytes.
    chunk_size INTEGER NOT NULL CHECK (chunk_size > 0 AND chunk_size <= 1048576)
);
INSERT INTO recordings (sha256, size, chunk_size) VALUES ('', 0, 1);

-- A recording's bytes in pieces of at most 1 MiB, so that neither side ever
-- holds a whole recording. Stored as they are: WAV barely compresses, and
-- compressing costs the writer its speed.
CREATE TABLE recording_chunks (
    sha256 TEXT NOT NULL REFERENCES recordings (sha256) ON DELETE CASCADE,
    seq INTEGER NOT NULL CHECK (seq >= 0),
    data BYTEA NOT NULL CHECK (octet_length(data) <= 1048576),
    PRIMARY KEY (sha256, seq)
);
ALTER TABLE recording_chunks ALTER COLUMN data SET STORAGE EXTERNAL;

CREATE INDEX calls_by_recording ON calls (recording_sha256);
ALTER TABLE calls ADD CONSTRAINT calls_recording FOREIGN KEY (recording_sha256) REFERENCES recordings (sha256);

-- Who did what to which calls, written only by the functions below. The
-- user is the session's login role, which a client cannot change.
CREATE TABLE audit_trail (
    id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    at TIMESTAMPTZ NOT NULL DEFAULT clock_timestamp(),
    db_user TEXT NOT NULL DEFAULT session_user,
    action TEXT NOT NULL,
    call_ids BIGINT[] NOT NULL
);
CREATE INDEX audit_trail_by_time ON audit_trail (at);

CREATE FUNCTION kovparlex_calls_added() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
    ids BIGINT[];
BEGIN
    SELECT array_agg(id ORDER BY id) INTO ids FROM added;
    IF ids IS NOT NULL THEN
        INSERT INTO audit_trail (action, call_ids) VALUES ('archive', ids);
        PERFORM pg_notify('kovparlex_calls', 'archive');
    END IF;
    RETURN NULL;
END
$$;
CREATE TRIGGER calls_added AFTER INSERT ON calls REFERENCING NEW TABLE AS added
    FOR EACH STATEMENT EXECUTE FUNCTION kovparlex_calls_added();

CREATE FUNCTION kovparlex_calls_changed() RETURNS trigger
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
    RETURN NULL;
END
$$;
CREATE TRIGGER calls_changed AFTER UPDATE ON calls REFERENCING OLD TABLE AS before_rows NEW TABLE AS after_rows
    FOR EACH STATEMENT EXECUTE FUNCTION kovparlex_calls_changed();

-- A delete removes, in its own transaction, each recording no call names
-- any more. One that another desk's call has just come to name (committed
-- meanwhile) stays: its foreign key refuses the removal.
CREATE FUNCTION kovparlex_calls_removed() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
    ids BIGINT[];
    gone TEXT;
BEGIN
    SELECT array_agg(id ORDER BY id) INTO ids FROM removed;
    IF ids IS NULL THEN
        RETURN NULL;
    END IF;
    INSERT INTO audit_trail (action, call_ids) VALUES ('delete', ids);
    FOR gone IN SELECT DISTINCT recording_sha256 FROM removed WHERE recording_sha256 <> '' LOOP
        BEGIN
            DELETE FROM recordings r WHERE r.sha256 = gone
                AND NOT EXISTS (SELECT 1 FROM calls c WHERE c.recording_sha256 = gone);
        EXCEPTION WHEN foreign_key_violation THEN
            NULL;
        END;
    END LOOP;
    PERFORM pg_notify('kovparlex_calls', 'delete');
    RETURN NULL;
END
$$;
CREATE TRIGGER calls_removed AFTER DELETE ON calls REFERENCING OLD TABLE AS removed
    FOR EACH STATEMENT EXECUTE FUNCTION kovparlex_calls_removed();

-- Every read of a recording goes through here: the first chunk of a play or
-- an export (and the first chunk read of a call in a session, wherever the
-- reader starts) leaves a row in the audit trail.
CREATE FUNCTION kovparlex_read_chunk(call_id BIGINT, chunk INTEGER, purpose TEXT) RETURNS BYTEA
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
    sha TEXT;
    flag TEXT;
    bytes BYTEA;
BEGIN
    IF purpose IS NULL OR purpose NOT IN ('play', 'export') THEN
        RAISE EXCEPTION 'a recording is read to play or to export it, not %', purpose;
    END IF;
    SELECT recording_sha256 INTO sha FROM calls WHERE id = call_id;
    IF sha IS NULL OR sha = '' THEN
        RETURN NULL;
    END IF;
    flag := 'kovparlex.read_' || purpose || '_' || call_id;
    IF chunk = 0 OR current_setting(flag, true) IS DISTINCT FROM 'yes' THEN
        INSERT INTO audit_trail (action, call_ids) VALUES (purpose, ARRAY[call_id]);
        PERFORM set_config(flag, 'yes', false);
    END IF;
    SELECT data INTO bytes FROM recording_chunks WHERE sha256 = sha AND seq = chunk;
    RETURN bytes;
END
$$;
REVOKE EXECUTE ON FUNCTION kovparlex_read_chunk(BIGINT, INTEGER, TEXT) FROM PUBLIC;

-- The page opens newest first, ties by id: in this index's order, read
-- without a sort (a sort of a million rows takes several times as long).
CREATE INDEX calls_by_time_and_id ON calls (call_time_key, id);

CREATE EXTENSION IF NOT EXISTS pg_trgm;
CREATE INDEX calls_note_trigrams ON calls USING gin (note_folded gin_trgm_ops);
CREATE INDEX calls_caller_trigrams ON calls USING gin (caller_id gin_trgm_ops);
