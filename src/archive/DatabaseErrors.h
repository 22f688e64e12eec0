#pragma once
// How the archive tells a database's failures apart and says them. A read
// loop's next() returns false both when the rows are done and when a page of
// the file could not be read; RowsFailed tells which, so that a damaged
// database never looks like one with fewer rows.

#include <QString>

class QSqlError;
class QSqlQuery;

namespace kp::archive {

// After a loop over `query.next()`: true (with *error, when not null, saying
// why) when the rows ended because reading failed.
bool RowsFailed(const QSqlQuery& query, QString* error);

// The database's reason as the user reads it: "the database is damaged
// (...)", "No space left on device", the archive is busy or read-only, or
// the database's own text.
QString DatabaseErrorText(const QSqlError& error);

// Another connection holds the write lock for longer than the wait.
bool IsBusyError(const QSqlError& error);
// The disk (or the file size limit) has no room for the database to grow.
bool IsFullError(const QSqlError& error);
// The file is not a database, or a page of it cannot be read.
bool IsDamageError(const QSqlError& error);

// "No space left on device", as the system says it.
QString NoSpaceText();
// Whether a failed write (its error text) came from a full disk: SQLite says
// "database or disk is full" or, when not even its log can grow, "disk I/O
// error"; the file system holding `folder` then has no room left.
bool LooksFull(const QString& errorText, const QString& folder);

// The archive's texts for a folder whose database file is gone or empty while
// its recordings are there.
QString DamagedArchiveText(const QString& archiveFolder, const QString& what);

} // namespace kp::archive
