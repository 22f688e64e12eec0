#pragma once
// A statement straight on SQLite's own interface, for the archiver's two
// statements that run a million times on a big card: Qt's driver makes a
// QVariant, a placeholder name (":n", by QString::arg) and a UTF-16 copy of
// every value, which took a third of an archiving run. The connection is the
// one Qt's driver opened, and SQLite's functions are taken from the library
// the driver loaded (none is linked: start-up maps no SQLite), so
// transactions stay Qt's.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

class QSqlDatabase;
struct sqlite3;
struct sqlite3_stmt;

namespace kp::archive {

// The SQLite connection under `db`, or null for another driver.
sqlite3* SqliteHandle(const QSqlDatabase& db);
// From any thread: the statement running on `db` stops with an error.
void SqliteInterrupt(sqlite3* db);

class SqliteStatement {
public:
    SqliteStatement() = default;
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // False with Error() when `sql` cannot be prepared.
    bool Prepare(sqlite3* db, const QString& sql);
    bool IsPrepared() const { return m_statement != nullptr; }

    // Values by their place, from 1.
    void Bind(int place, qint64 value);
    void Bind(int place, QByteArrayView utf8);
    void Bind(int place, const QString& text) { Bind(place, QByteArrayView(text.toUtf8())); }

    // The next row: true while there is one; false at the end or on an error
    // (Failed()).
    bool Next();
    // Runs a statement that returns no rows; false with Error().
    bool Run();
    // Ready to bind and run again.
    void Reset();

    qint64 Int(int column) const;
    QString Text(int column) const;
    // The rows the last run changed.
    int Changes() const;

    bool Failed() const { return m_failed; }
    QString Error() const;

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_statement = nullptr;
    bool m_failed = false;
};

} // namespace kp::archive
