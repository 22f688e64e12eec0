#include "archive/CoreOnly.h"

#include "archive/ArchiveDatabase.h"

#include "archive/ArchivedCall.h"
#include "archive/ArchiveFolder.h"
#include "archive/DatabaseErrors.h"
#include "archive/RecordingStore.h"
#include "archive/SearchIndex.h"
#include "archive/SqlDialect.h"
#include "platform/Failure.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

// Resources of a static library are registered by hand.
static void RegisterMigrations()
{
    Q_INIT_RESOURCE(migrations);
}

namespace kp::archive {
namespace {

const QString kMigrationFolder = QStringLiteral(":/kp-archive/");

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
    // A batch of notes at a time, read whole before its updates: Qt's
    // PostgreSQL driver loses a forward-only result that another statement
    // interrupts. Only the notes whose folded form changes are written.
    constexpr int kBatch = 1000;
    qint64 after = 0;
    for (;;) {
        QSqlQuery select(db);
        select.prepare(QStringLiteral("SELECT id, note, note_folded FROM calls WHERE note <> '' AND id > ? ORDER BY id "
                                      "LIMIT ?"));
        select.addBindValue(after);
        select.addBindValue(kBatch);
        if (!select.exec())
            return Fail(error, select.lastError().text());
        std::vector<std::pair<qint64, QString>> changed;
        int read = 0;
        while (select.next()) {
            ++read;
            after = select.value(0).toLongLong();
            QString folded = FoldForSearch(select.value(1).toString());
            if (folded != select.value(2).toString())
                changed.emplace_back(after, std::move(folded));
        }
        if (RowsFailed(select, error))
            return false;
        QSqlQuery update(db);
        update.prepare(QStringLiteral("UPDATE calls SET note_folded = ? WHERE id = ?"));
        for (const auto& [id, folded] : changed) {
            update.addBindValue(folded);
            update.addBindValue(id);
            if (!update.exec())
                return Fail(error, update.lastError().text());
        }
        if (read < kBatch)
            return true;
    }
}

// The folding changed (accents go), then the index is made from the new
// folded notes. A server has no such index: its own trigram indexes serve
// the substring tests.
bool FoldNotesAndIndex(QSqlDatabase& db, const SqlDialect& dialect, QString* error)
{
    return FoldExistingNotes(db, error) && (dialect.searchIndex.isEmpty() || CreateSearchIndex(db, error));
}

using ProgramStep = std::function<bool(QSqlDatabase&, const SqlDialect&, QString*)>;

const std::map<int, ProgramStep>& ProgramSteps()
{
    static const std::map<int, ProgramStep> steps = {
        {2, [](QSqlDatabase& db, const SqlDialect&, QString* error) { return FoldExistingNotes(db, error); }},
        {5, FoldNotesAndIndex},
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

// The archive's files are the user's alone: the calls' numbers and notes
// are private. A new database is made 0600 before SQLite opens it (its -wal
// and -shm files take the database's mode); older files are narrowed.
bool KeepPrivate(const QString& path, QString* error)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        const int why = errno;
        const QString text = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(why)));
        return Fail(error,
                    why == EROFS || why == EACCES ? QStringLiteral("the archive is read-only (%1)").arg(text) : text);
    }
    ::close(fd);
    for (const QByteArray& suffix : {QByteArray(), QByteArray("-wal"), QByteArray("-shm")}) {
        struct stat info { };
        const QByteArray file = name + suffix;
        if (::lstat(file.constData(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 077) != 0)
            ::chmod(file.constData(), info.st_mode & 0700);
    }
    return true;
}

bool CanWrite(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    return ::access(name.constData(), W_OK) == 0 && ::access(folder.constData(), W_OK) == 0;
}

QString NextConnectionName()
{
    static std::atomic<int> counter{0};
    return QStringLiteral("kp-archive-%1").arg(++counter);
}

} // namespace

int CountStoredRecordings(const QString& recordingsFolder, int atMost)
{
    int count = 0;
    QDirIterator files(recordingsFolder, QDir::Files | QDir::Hidden | QDir::System);
    while (count < atMost && files.hasNext()) {
        files.next();
        if (RecordingStore::IsStoredName(files.fileName()))
            ++count;
    }
    return count;
}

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
            if (!extra->second(db, dialect, error))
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
    const QFileInfo file(path);
    const QString folder = file.absolutePath();
    // A database gone or emptied while its recordings are there is a damaged
    // archive: taken for a new one, its sweep would remove every recording.
    if ((!file.exists() || file.size() == 0) && CountStoredRecordings(RecordingsFolder(folder)) > 0)
        return Fail(error,
                    DamagedArchiveText(folder,
                                       QStringLiteral("its database %1 is %2, while its recordings "
                                                      "folder still holds recordings")
                                           .arg(file.fileName(),
                                                file.exists() ? QStringLiteral("empty") : QStringLiteral("missing"))));
    if (mode != Mode::Write && !file.isFile())
        return Fail(error, QStringLiteral("%1 does not exist").arg(path));
    if (mode == Mode::Write && !KeepPrivate(path, error))
        return false;
    // What this user cannot write is read: a read-only mount, another's
    // folder.
    m_readOnly = mode == Mode::ReadOnly || (mode == Mode::Read && !CanWrite(path));

    QString reason;
    if (!Connect(path, m_readOnly, false, &reason) && !(m_readOnly && Connect(path, true, true, &reason))) {
        Close();
        return Fail(error, QStringLiteral("%1: %2").arg(path, reason));
    }
    // Whose file it is comes first: a file that is not an archive is left
    // exactly as it was (the write-ahead log would change its header).
    m_version = ReadSchemaVersion(m_db);
    bool ready = m_version >= 0;
    if (!ready)
        reason = QStringLiteral("the file is not a call archive");
    if (ready && m_version > 0 && !m_db.tables().contains(QStringLiteral("calls"))) {
        ready = false;
        reason = QStringLiteral("the database is damaged (its table of calls is missing)");
    }
    if (ready)
        ready = ConfigureConnection(m_db, mode == Mode::Write && !m_readOnly, kBusyTimeoutMs, &reason);
    if (ready && !m_readOnly && m_version < CurrentSchemaVersion()) {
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

// Opens the connection and reads the file's first page, so that a file that
// cannot be read (damaged, not a database, a write-ahead log that a
// read-only folder cannot share) fails here with its reason. `immutable`:
// the file is read as it lies, for a read-only mount.
bool ArchiveDatabase::Connect(const QString& path, bool readOnly, bool immutable, QString* reason)
{
    if (m_db.isValid()) {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    m_db = QSqlDatabase::addDatabase(LocalDialect().driver, m_name);
    if (immutable) {
        m_db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI"));
        m_db.setDatabaseName(QStringLiteral("file:") +
                             QString::fromLatin1(QUrl::toPercentEncoding(QFileInfo(path).absoluteFilePath(), "/")) +
                             QStringLiteral("?immutable=1"));
    } else {
        if (readOnly)
            m_db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        m_db.setDatabaseName(path);
    }
    if (!m_db.open()) {
        *reason = DatabaseErrorText(m_db.lastError());
        return false;
    }
    QSqlQuery probe(m_db);
    if (!probe.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master")) || !probe.next()) {
        *reason = DatabaseErrorText(probe.lastError());
        return false;
    }
    return true;
}

void ArchiveDatabase::Close()
{
    m_open = false;
    m_readOnly = false;
    if (m_db.isValid()) {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
}

WriteTransaction::WriteTransaction(QSqlDatabase& db) : m_db(db), m_dialect(DialectOf(db)) { }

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
