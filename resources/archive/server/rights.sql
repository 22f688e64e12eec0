-- The three group roles and what each may do, given again by every
-- server-setup (GRANT is idempotent). Login roles get one of them from the
-- administrator: GRANT kovparlex_archiver TO anna;
DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'kovparlex_listener') THEN
        CREATE ROLE kovparlex_listener NOLOGIN;
    END IF;
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'kovparlex_archiver') THEN
        CREATE ROLE kovparlex_archiver NOLOGIN;
    END IF;
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'kovparlex_supervisor') THEN
        CREATE ROLE kovparlex_supervisor NOLOGIN;
    END IF;
END
$$;

-- Nothing for anyone else.
REVOKE ALL ON calls, archive_runs, recordings, recording_chunks, audit_trail, schema_version, server_schema_version,
    tags, call_tags, tag_rules FROM PUBLIC;

-- Listen: list, search, play, export (reading chunks only through the
-- auditing function).
GRANT SELECT ON calls, archive_runs, recordings, schema_version, server_schema_version, tags, call_tags, tag_rules
    TO kovparlex_listener;
GRANT EXECUTE ON FUNCTION kovparlex_read_chunk(BIGINT, INTEGER, TEXT) TO kovparlex_listener;

-- Archive: add calls and recordings, write notes (only the note).
GRANT kovparlex_listener TO kovparlex_archiver;
GRANT INSERT ON calls, archive_runs, recordings, recording_chunks TO kovparlex_archiver;
GRANT UPDATE (note, note_folded) ON calls TO kovparlex_archiver;
-- ...and tags: made, given and taken off, with their rules.
GRANT INSERT, UPDATE ON tags TO kovparlex_archiver;
GRANT INSERT, DELETE ON call_tags, tag_rules TO kovparlex_archiver;

-- Supervise: delete calls (the retention rule's run too), protect and
-- unprotect them, delete a tag from every call, read the audit trail.
GRANT kovparlex_archiver TO kovparlex_supervisor;
GRANT DELETE ON calls, tags TO kovparlex_supervisor;
GRANT UPDATE (protected, protect_reason) ON calls TO kovparlex_supervisor;
GRANT SELECT ON audit_trail TO kovparlex_supervisor;
