-- Searching and sorting for the archive's page.
--
-- note_folded is the note case-folded by the program (ArchivedCall.cpp),
-- because SQL's lower() and LIKE fold ASCII letters only; the program fills it
-- for the notes already there. caller_id holds digits only (the recorder
-- stores digit values), so it serves the number search as it is. Every
-- column the list sorts by has an index: sorting 100,000 rows without one
-- takes several times as long.

ALTER TABLE calls ADD COLUMN note_folded TEXT NOT NULL DEFAULT '';

CREATE INDEX calls_by_type ON calls (call_type);
CREATE INDEX calls_by_recorded ON calls (recorded);
CREATE INDEX calls_by_important ON calls (important);
CREATE INDEX calls_by_time ON calls (call_time_key);
CREATE INDEX calls_by_caller ON calls (caller_id);
CREATE INDEX calls_by_call_duration ON calls (call_duration);
CREATE INDEX calls_by_rec_duration ON calls (rec_duration);
-- The Filename order reads '/' as the recorder's '\'.
CREATE INDEX calls_by_file_name ON calls ((replace(file_name, '/', '\')));
CREATE INDEX calls_by_note ON calls (note_folded);
