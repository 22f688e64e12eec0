-- The search's substring index, made by the program (SearchIndex.cpp) in the
-- database's own form (SQLite: an FTS5 trigram table kept in step by
-- triggers). The notes are folded again first: the folding now drops
-- accents.
--
-- The definitions of the calls' indexes that a big archiving run dropped
-- while its rows went in, to be made again at its end, or by the next
-- writer should it have been killed (DeferredIndexes.cpp).
CREATE TABLE deferred_indexes (
    name TEXT NOT NULL PRIMARY KEY,
    definition TEXT NOT NULL
);
