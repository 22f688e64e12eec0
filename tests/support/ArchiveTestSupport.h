#pragma once
// What the archive's tests share: a recorder card written call by call with
// its recordings, and looks into an archive folder (its rows, its files, the
// database's own check) that go around the code under test.

#include "support/QStringPrinter.h"

#include "archive/ArchiveFolder.h"
#include "archive/Archiver.h"
#include "calllog/CallLogFile.h"
#include "calllog/CallRecord.h"
#include "support/CallRecords.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <vector>

namespace archivetest {

using kptest::MakeCall;

inline QByteArray Content(int n, int size = 4096)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + n * 17 + i / 251) & 0xFF);
    return bytes;
}

inline bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

inline QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QString Sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// A card folder: its CallLog.dat and recordings.
class Card {
public:
    explicit Card(QString root) : m_root(std::move(root))
    {
        if (!m_root.endsWith(QLatin1Char('/')))
            m_root += QLatin1Char('/');
        QDir().mkpath(m_root);
    }
    // A call whose recording `fileName` holds `content` (no file when
    // `content` is null).
    void Add(const CallRecord& call, const QByteArray& content = QByteArray())
    {
        m_calls.push_back(call);
        if (!content.isNull())
            WriteBytes(m_root + call.recordingPath(), content);
    }
    // Calls 0 to count - 1, each with a recording "rec<n>.wav" of `size`
    // bytes of its own.
    void AddRecordedCalls(int count, int size = 4096)
    {
        for (int n = 0; n < count; ++n)
            Add(MakeCall(n, QByteArray("rec") + QByteArray::number(n) + ".wav"), Content(n, size));
    }
    bool Write() const { return CallLogFile::Write(LogPath(), m_calls); }

    // The card's calls archived into `archiveFolder`.
    kp::archive::ArchiveSummary ArchiveInto(const QString& archiveFolder) const
    {
        kp::archive::ArchiveRequest request;
        request.calls = m_calls;
        request.root = m_root;
        request.logPath = LogPath();
        request.archiveFolder = archiveFolder;
        return kp::archive::Archiver().Run(request);
    }
    QString Root() const { return m_root; }
    QString LogPath() const { return m_root + QStringLiteral("CallLog.dat"); }
    const std::vector<CallRecord>& Calls() const { return m_calls; }

private:
    QString m_root;
    std::vector<CallRecord> m_calls;
};

// A connection of the test's own to an archive's database.
class RawDatabase {
public:
    explicit RawDatabase(const QString& archiveFolder) : m_name(QStringLiteral("archivetest-%1").arg(++s_count))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(kp::archive::DatabasePath(archiveFolder));
        db.open();
    }
    ~RawDatabase()
    {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    QSqlDatabase Db() const { return QSqlDatabase::database(m_name); }

    // The first column of every row of `sql`, as text.
    QStringList Column(const QString& sql) const
    {
        QStringList values;
        QSqlQuery query(Db());
        query.exec(sql);
        while (query.next())
            values << query.value(0).toString();
        return values;
    }
    QString Value(const QString& sql) const { return Column(sql).value(0); }
    int Count() const { return Value(QStringLiteral("SELECT COUNT(*) FROM calls")).toInt(); }

private:
    static inline std::atomic<int> s_count{0};
    QString m_name;
};

// What must hold of an archive at any moment: the database passes its own
// check, and every row's recording is there, whole (its bytes hash to its
// name). Returns the problems found.
inline QStringList ArchiveProblems(const QString& archiveFolder)
{
    QStringList problems;
    RawDatabase raw(archiveFolder);
    const QString check = raw.Value(QStringLiteral("PRAGMA integrity_check"));
    if (check != QLatin1String("ok"))
        problems << QStringLiteral("integrity_check: ") + check;
    const QString recordings = kp::archive::RecordingsFolder(archiveFolder);
    for (const QString& hash :
         raw.Column(QStringLiteral("SELECT DISTINCT recording_sha256 FROM calls WHERE recording_sha256 <> ''"))) {
        const QString path = recordings + hash;
        if (!QFileInfo::exists(path))
            problems << QStringLiteral("missing recording ") + hash;
        else if (Sha256(ReadBytes(path)) != hash)
            problems << QStringLiteral("damaged recording ") + hash;
    }
    return problems;
}

// The names in the recordings folder.
inline QStringList StoredFiles(const QString& archiveFolder)
{
    return QDir(kp::archive::RecordingsFolder(archiveFolder))
        .entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace archivetest
