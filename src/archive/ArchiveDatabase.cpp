#include "archive/CoreOnly.h"

#include "archive/ArchiveDatabase.h"

#include "archive/ArchivedCall.h"
#include "archive/SqlDialect.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>
#include <functional>
#include <map>

// Resources of a static library are registered by hand.
static void RegisterMigrations()
{
    Q_INIT_RESOURCE(migrations);
}

namespace kp::archive {
namespace {

const QString kMigrationFolder = QStringLiteral(":/kp-archive/");

bool Fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

struct Migration {
    int version;
    QString path;
};

// The migration files in order. Their numbers run 1, 2, 3... without a gap;
// a gap is a mistake in the program, reported as an empty chain.
const std::vector<Migration>& Migrations()
{
    static const std::vector<Migration> chain = [] {
        RegisterMigrations();
        static const QRegularExpression name(QStringLiteral("^(\\d{4})-[a-z0-9-]+\\.sql$"));
        std::vector<Migration> found;
        const QStringList files = QDir(kMigrationFolder).entryList(QDir::Files, QDir::Name);
        for (const QString& file : files) {
            const QRegularExpressionMatch match = name.match(file);
            if (match.hasMatch())
                found.push_back({match.captured(1).toInt(), kMigrationFolder + file});
        }
        for (std::size_t i = 0; i < found.size(); ++i) {
            if (found[i].version != int(i) + 1)
                return std::vector<Migration>();
        }
        return found;
    }();
    return chain;
}

// The statements of a migration file: split at each ';' outside a quoted
// text, without the '--' comments.
QStringList SplitStatements(const QString& sql)
{
    QStringList statements;
    QString current;
    bool quoted = false;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql[i];
        if (!quoted && c == u'-' && i + 1 < sql.size() && sql[i + 1] == u'-') {
            while (i < sql.size() && sql[i] != u'\n')
                ++i;
            current += u'\n';
            continue;
        }
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u';') {
            if (!current.trimmed().isEmpty())
                statements << current.trimmed();
            current.clear();
            continue;
        }
        current += c;
    }
    if (!current.trimmed().isEmpty())
        statements << current.trimmed();
    return statements;
}

// Steps that SQL alone cannot do, run in the step's transaction after its
// statements.
bool FoldExistingNotes(QSqlDatabase& db, QString* error)
{
    QSqlQuery select(db);
    select.setForwardOnly(true);
    if (!select.exec(QStringLiteral("SELECT id, note FROM calls WHERE note <> ''")))
        return Fail(error, select.lastError().text());
    QSqlQuery update(db);
    update.prepare(QStringLiteral("UPDATE calls SET note_folded = ? WHERE id = ?"));
    while (select.next()) {
        update.addBindValue(FoldForSearch(select.value(1).toString()));
        update.addBindValue(select.value(0));
        if (!update.exec())
            return Fail(error, update.lastError().text());
    }
    return true;
}

const std::map<int, std::function<bool(QSqlDatabase&, QString*)>>& ProgramSteps()
{
    static const std::map<int, std::function<bool(QSqlDatabase&, QString*)>> steps = {
        {2, FoldExistingNotes},
    };
    return steps;
}

bool Exec(QSqlDatabase& db, const QString& statement, QString* error)
{
    QSqlQuery query(db);
    if (!query.exec(statement))
        return Fail(error, query.lastError().text());
    return true;
}

QString NextConnectionName()
{
    static std::atomic<int> counter{0};
    return QStringLiteral("kp-archive-%1").arg(++counter);
}

} // namespace

int ReadSchemaVersion(QSqlDatabase& db)
{
    if (!db.tables().contains(QStringLiteral("schema_version")))
        return db.tables().isEmpty() ? 0 : -1; // tables, but not ours
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT version FROM schema_version")) || !query.next())
        return -1;
    return query.value(0).toInt();
}

bool Migrate(QSqlDatabase& db, int target, QString* error, const SqlDialect& dialect)
{
    const std::vector<Migration>& chain = Migrations();
    if (chain.empty() || target > int(chain.size()))
        return Fail(error, QStringLiteral("the program's schema steps are incomplete"));
    for (;;) {
        WriteTransaction transaction(db, dialect);
        if (!transaction.Begin(error))
            return false;
        // Read under the write lock: another process may have just migrated.
        const int version = ReadSchemaVersion(db);
        if (version < 0)
            return Fail(error, QStringLiteral("the file is not a call archive"));
        if (version >= target)
            return true;
        const Migration& step = chain[std::size_t(version)];
        QFile file(step.path);
        if (!file.open(QIODevice::ReadOnly))
            return Fail(error, QStringLiteral("schema step %1 is missing").arg(step.version));
        const QString sql = ApplyDialect(dialect, QString::fromUtf8(file.readAll()));
        for (const QString& statement : SplitStatements(sql)) {
            if (!Exec(db, statement, error))
                return false;
        }
        if (const auto extra = ProgramSteps().find(step.version); extra != ProgramSteps().end()) {
            if (!extra->second(db, error))
                return false;
        }
        QSqlQuery stamp(db);
        stamp.prepare(QStringLiteral("UPDATE schema_version SET version = ?"));
        stamp.addBindValue(step.version);
        if (!stamp.exec())
            return Fail(error, stamp.lastError().text());
        if (!transaction.Commit(error))
            return false;
    }
}

ArchiveDatabase::ArchiveDatabase() : m_name(NextConnectionName()) { }

ArchiveDatabase::~ArchiveDatabase()
{
    Close();
}

int ArchiveDatabase::CurrentSchemaVersion()
{
    return int(Migrations().size());
}

bool ArchiveDatabase::Open(const QString& path, Mode mode, QString* error)
{
    Close();
    const SqlDialect& dialect = LocalDialect();
    if (!QSqlDatabase::isDriverAvailable(dialect.driver))
        return Fail(error, QStringLiteral("Qt's SQLite driver (%1) is not installed").arg(dialect.driver));
    if (mode == Mode::Read && !QFileInfo(path).isFile())
        return Fail(error, QStringLiteral("%1 does not exist").arg(path));

    m_db = QSqlDatabase::addDatabase(dialect.driver, m_name);
    m_db.setDatabaseName(path);
    if (!m_db.open()) {
        const QString reason = m_db.lastError().text();
        Close();
        return Fail(error, reason);
    }
    // Whose file it is comes first: a file that is not an archive is left
    // exactly as it was (the write-ahead log would change its header).
    QString reason;
    m_version = ReadSchemaVersion(m_db);
    bool ready = m_version >= 0;
    if (!ready)
        reason = QStringLiteral("the file is not a call archive");
    if (ready)
        ready = ConfigureConnection(m_db, mode == Mode::Write, kBusyTimeoutMs, &reason);
    if (ready && m_version < CurrentSchemaVersion()) {
        ready = Migrate(m_db, CurrentSchemaVersion(), &reason);
        m_version = ReadSchemaVersion(m_db);
    }
    if (!ready) {
        Close();
        return Fail(error, QStringLiteral("%1: %2").arg(path, reason));
    }
    m_open = true;
    return true;
}

void ArchiveDatabase::Close()
{
    m_open = false;
    if (m_db.isValid()) {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
}

WriteTransaction::WriteTransaction(QSqlDatabase& db, const SqlDialect& dialect) : m_db(db), m_dialect(dialect) { }

WriteTransaction::~WriteTransaction()
{
    Rollback();
}

bool WriteTransaction::Begin(QString* error)
{
    if (!Exec(m_db, m_dialect.beginWrite, error))
        return false;
    m_active = true;
    return true;
}

bool WriteTransaction::Commit(QString* error)
{
    if (!m_active)
        return Fail(error, QStringLiteral("no transaction"));
    if (!Exec(m_db, QStringLiteral("COMMIT"), error)) {
        Rollback();
        return false;
    }
    m_active = false;
    return true;
}

void WriteTransaction::Rollback()
{
    if (m_active) {
        m_active = false;
        QString ignored;
        Exec(m_db, QStringLiteral("ROLLBACK"), &ignored);
    }
}

} // namespace kp::archive
