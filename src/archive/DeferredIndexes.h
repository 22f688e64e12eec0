#pragma once
// A big card into a small archive: the list's indexes on the calls are
// dropped while the rows go in and made again at the end, sorted once (each
// row inserted into nine indexes at random places wrote most of the pages
// again at every commit). Only the identity's index (for ON CONFLICT) and
// the search index stay. The indexes' definitions are kept in the database
// (deferred_indexes) in the same transaction that drops them, so a run
// killed meanwhile leaves what the next writer needs to make them again.
//
// For the writer alone, under the archive's writer lock.

#include <QString>

class QSqlDatabase;

namespace kp::archive {

// Worth it when at least this many calls are offered, and twice as many as
// the archive holds already (making an index costs the calls there are; a
// card archived again offers only calls the archive has).
inline constexpr qint64 kDeferIndexesFrom = 10000;
bool WorthDeferringIndexes(qint64 newCalls, qint64 archivedCalls);

// Drops the calls' indexes but the identity's, remembering them. False with
// *error when that failed (then nothing changed).
bool DeferIndexes(QSqlDatabase& db, QString* error);

// Makes every remembered index again (none: nothing to do).
bool RestoreIndexes(QSqlDatabase& db, QString* error);

} // namespace kp::archive
