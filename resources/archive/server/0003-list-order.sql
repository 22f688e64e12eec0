-- The list's pages are sought by (sort key, id) from the last call shown
-- (keyset paging): the server's index on a key alone holds the calls of one
-- key in no order of id, so that a seek within a key (a Dir, Rec, Imp or
-- protection of half the calls) would sort hundreds of thousands of rows.
-- One index of (key, id) per sortable column serves both directions.
-- (Date/Time has one: calls_by_time_and_id, Caller Id the common chain's
-- calls_by_caller. The Tags order has none: it is computed from another
-- table.)
CREATE INDEX calls_by_type_and_id ON calls (call_type, id);
CREATE INDEX calls_by_recorded_and_id ON calls (recorded, id);
CREATE INDEX calls_by_important_and_id ON calls (important, id);
CREATE INDEX calls_by_call_duration_and_id ON calls (call_duration, id);
CREATE INDEX calls_by_rec_duration_and_id ON calls (rec_duration, id);
CREATE INDEX calls_by_file_name_and_id ON calls ((replace(file_name, '/', '\')), id);
CREATE INDEX calls_by_note_and_id ON calls (note_folded, id);
CREATE INDEX calls_by_protected_and_id ON calls (protected, id);
