-- The call archive: one row per archived call.
--
-- A call is the same call when its date and time, caller id, direction, both
-- durations and its recording's content agree. Every column of that identity
-- is NOT NULL, since NULLs never collide in a UNIQUE key: '' stands for "no
-- recording". The recording itself lies in the store, named by its hash.
--
-- {{id}} is the dialect's auto-numbered primary key (SqlDialect.cpp).

CREATE TABLE schema_version (
    version INTEGER NOT NULL
);
INSERT INTO schema_version (version) VALUES (0);

CREATE TABLE calls (
    id {{id}},
    call_type INTEGER NOT NULL,
    recorded INTEGER NOT NULL,
    important INTEGER NOT NULL,
    call_time TEXT NOT NULL,
    call_time_key BIGINT NOT NULL,
    caller_id TEXT NOT NULL,
    call_duration INTEGER NOT NULL,
    rec_duration INTEGER NOT NULL,
    file_name TEXT NOT NULL,
    recording_sha256 TEXT NOT NULL,
    recording_size BIGINT NOT NULL,
    recording_mtime_ns BIGINT NOT NULL,
    card_label TEXT NOT NULL,
    card_root TEXT NOT NULL,
    archived_at TEXT NOT NULL,
    note TEXT NOT NULL,
    CONSTRAINT calls_identity UNIQUE (call_time, caller_id, call_type, call_duration, rec_duration, recording_sha256)
);
