-- The archive at a million calls in less room.
--
-- An archiving run's card label, card root and time were kept in every row
-- of its calls (about half of a call's row); they move to a table of the
-- runs, which each call names by a small number. The readers select them
-- from there by name (CallColumns.h).
--
-- The list's order by caller and the top callers' figures share one index:
-- the caller, then the id (the list's order among one caller's calls), then
-- the duration the figures sum. A killed big archiving run may have left
-- the two dropped (to be made again from deferred_indexes): the new one is
-- made here, the old definitions are forgotten.

CREATE TABLE archive_runs (
    id {{id}},
    card_label TEXT NOT NULL,
    card_root TEXT NOT NULL,
    archived_at TEXT NOT NULL,
    CONSTRAINT archive_runs_once UNIQUE (archived_at, card_root, card_label)
);
INSERT INTO archive_runs (card_label, card_root, archived_at)
    SELECT DISTINCT card_label, card_root, archived_at FROM calls ORDER BY archived_at, card_root, card_label;

ALTER TABLE calls ADD COLUMN run_id BIGINT REFERENCES archive_runs (id);
UPDATE calls SET run_id = (SELECT r.id FROM archive_runs r WHERE r.archived_at = calls.archived_at AND
    r.card_root = calls.card_root AND r.card_label = calls.card_label);
ALTER TABLE calls DROP COLUMN card_label;
ALTER TABLE calls DROP COLUMN card_root;
ALTER TABLE calls DROP COLUMN archived_at;

DROP INDEX IF EXISTS calls_stats_by_caller;
DROP INDEX IF EXISTS calls_by_caller;
DELETE FROM deferred_indexes WHERE name IN ('calls_stats_by_caller', 'calls_by_caller');
CREATE INDEX calls_by_caller ON calls (caller_id, id, call_duration);
