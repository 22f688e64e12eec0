#pragma once
// A connection to the archive's database, made, set up and brought to the
// current schema in one place. A connection belongs to the thread that
// opened it; each object makes its own (named) connection and removes it
// when closed.
//
// The schema comes from one chain of migrations (sql/NNNN-*.sql), run from
// step 1 for a new database and from its own version for an older one, each
// step in one transaction that ends by writing its number. A database made
// by a newer program is opened but not written.

#include "archive/SqlDialect.h"

#include <QSqlDatabase>
#include <QString>

namespace kp::archive {

class ArchiveDatabase {
public:
    enum class Mode {
        Write,    // creates the file (0600) when missing
        Read,     // the file must exist; read-only when this user cannot write it
        ReadOnly, // the file must exist, and nothing of it is written or migrated
    };

    // How long a statement waits for another connection's write lock.
    static constexpr int kBusyTimeoutMs = 10000;

    ArchiveDatabase();
    ~ArchiveDatabase();
    ArchiveDatabase(const ArchiveDatabase&) = delete;
    ArchiveDatabase& operator=(const ArchiveDatabase&) = delete;

    // Opens `path`, sets the connection up and migrates an older schema. On
    // failure returns false with *error (when not null) saying why. A
    // database file that is missing or empty while the recordings folder
    // beside it holds recordings is a damaged archive, never a new one: it
    // is refused, and nothing is made over it.
    bool Open(const QString& path, Mode mode, QString* error = nullptr);
    // Every query on the connection must be gone before this.
    void Close();

    bool IsOpen() const { return m_db.isOpen(); }
    // False for a database that a newer program made: its schema is not
    // this program's to change.
    bool IsWritable() const { return m_open && !m_readOnly && m_version <= CurrentSchemaVersion(); }
    // Opened for reading only: a read-only mount or folder, or Mode::ReadOnly.
    bool IsReadOnly() const { return m_readOnly; }
    int SchemaVersion() const { return m_version; }
    QSqlDatabase& Connection() { return m_db; }

    // The number of the last migration this program has.
    static int CurrentSchemaVersion();

private:
    bool Connect(const QString& path, bool readOnly, bool immutable, QString* reason);

    QString m_name;
    QSqlDatabase m_db;
    bool m_open = false;
    bool m_readOnly = false;
    int m_version = 0;
};

// A write transaction that takes the database's write lock when it begins
// and rolls back when it ends without Commit.
class WriteTransaction {
public:
    // Without a dialect: the one of `db`'s driver.
    explicit WriteTransaction(QSqlDatabase& db);
    WriteTransaction(QSqlDatabase& db, const SqlDialect& dialect);
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;

    bool Begin(QString* error = nullptr);
    bool Commit(QString* error = nullptr);
    void Rollback();

private:
    QSqlDatabase& m_db;
    const SqlDialect& m_dialect;
    bool m_active = false;
};

// The migrations, for the database layer and its tests: the schema version
// of `db` (0 for an empty database, -1 when it cannot be read), and running
// the chain from there up to `target` (in `dialect`: the shared archive on a
// server runs the same chain).
int ReadSchemaVersion(QSqlDatabase& db);

// How many stored recordings (files named by their hash) `recordingsFolder`
// holds, up to `atMost`.
int CountStoredRecordings(const QString& recordingsFolder, int atMost = 1);
bool Migrate(QSqlDatabase& db, int target, QString* error = nullptr, const SqlDialect& dialect = LocalDialect());

} // namespace kp::archive
