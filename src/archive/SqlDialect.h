#pragma once
// The one place for what differs between database systems. Every other query
// of the archive is portable SQL (bound values, ON CONFLICT DO NOTHING,
// standard types), so that a shared server database is a driver and a
// connection setting away.

#include <QString>

class QSqlDatabase;

namespace kp::archive {

struct SqlDialect {
    QString driver;     // the Qt SQL driver
    QString idColumn;   // {{id}} in the migrations: an auto-numbered primary key
    QString beginWrite; // a transaction that takes the write lock at once
    // "column contains the bound text" (%1: the column), an exact substring
    // test: the columns searched are folded by the program already, and a
    // plain substring search is several times faster than LIKE.
    QString contains;
    // A sort key (%1) that the database sorts the rows found by itself rather
    // than walking the key's index: with a filter that passes few rows, the
    // walk fetches every row in index order and takes twice as long.
    QString sortWithoutIndex;
    // The calls whose substring index holds every trigram of the bound
    // query (SearchIndex.h); empty where the database's own trigram indexes
    // serve the substring tests as they are (PostgreSQL's pg_trgm).
    QString searchIndex;
};

// The dialect of the archive on this computer (SQLite through QSQLITE).
const SqlDialect& LocalDialect();
// The dialect of the shared archive on a PostgreSQL server (QPSQL).
const SqlDialect& ServerDialect();
// The dialect of the database `db` is connected to, by its driver: the
// functions that take any archive's connection (tags, protection,
// statistics) speak to it in its own words.
const SqlDialect& DialectOf(const QSqlDatabase& db);

// Sets a new connection up for the archive's use: write-ahead log (readers
// never wait for the writer, a kill loses no commit), foreign keys checked,
// a busy time-out instead of an immediate "database is locked", and
// synchronous=NORMAL (a power loss may roll back the newest commits; the
// store's order of writes covers that). `writable` false leaves the journal
// mode alone, which only a writer may change.
bool ConfigureConnection(QSqlDatabase& db, bool writable, int busyTimeoutMs, QString* error);

// A migration's text with the dialect's words in place of its {{...}} marks.
QString ApplyDialect(const SqlDialect& dialect, QString sql);

} // namespace kp::archive
