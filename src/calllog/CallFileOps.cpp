#include "calllog/CallFileOps.h"

#include "calllog/CallList.h"
#include "calllog/CallLogFile.h"
#include "platform/AtomicFile.h"
#include "platform/Failure.h"
#include "platform/FileSystemTraits.h"
#include "platform/RegularFile.h"
#include "platform/SafePath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace CallFileOps {
namespace {

constexpr qint64 kCopyChunk = qint64(1) << 20;

QString userName()
{
    QString name = qEnvironmentVariable("USER");
    if (name.isEmpty()) {
        if (const passwd* entry = ::getpwuid(::getuid()))
            name = QFile::decodeName(entry->pw_name);
    }
    return name;
}

// A file by device and inode: names cannot tell (a case-insensitive card, a
// link, a second name of the same file).
using FileId = std::pair<quint64, quint64>;
using FileIds = std::set<FileId>;

FileId idOf(const struct stat& info)
{
    return {quint64(info.st_dev), quint64(info.st_ino)};
}

bool statId(const QString& path, FileId* id)
{
    struct stat info { };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    *id = idOf(info);
    return true;
}

// `destination`, or, when that is a file this Copy wrote already, the first
// free name beside it: "rec001 (2).wav", "rec001 (3).wav", ...
QString unwrittenDestination(const QString& destination, const FileIds& written)
{
    FileId existing;
    if (!statId(destination, &existing) || !written.contains(existing))
        return destination;
    const qsizetype slash = destination.lastIndexOf(QLatin1Char('/'));
    const QString folder = destination.left(slash + 1);
    const QString name = destination.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString suffix = dot > 0 ? name.mid(dot) : QString();
    for (int n = 2; n < 10000; ++n) {
        const QString candidate = folder + base + QStringLiteral(" (%1)").arg(n) + suffix;
        struct stat info { };
        if (::lstat(QFile::encodeName(candidate).constData(), &info) != 0 && errno == ENOENT)
            return candidate;
    }
    return {};
}

} // namespace

QString LogFolder(const QString& logPath)
{
    if (logPath.isEmpty())
        return {};
    return kp::WithTrailingSlash(QFileInfo(logPath).absolutePath());
}

QString RemovableMediaFolder()
{
    const QString user = userName();
    if (!user.isEmpty()) {
        for (const QString& base : {QStringLiteral("/run/media/"), QStringLiteral("/media/")}) {
            if (QFileInfo(base + user).isDir())
                return kp::WithTrailingSlash(base + user);
        }
    }
    return QStringLiteral("/");
}

QString RecordingFullPath(const CCallList& calls, int row, const QString& root)
{
    if (row < 0 || row >= calls.Count())
        return {};
    return kp::ResolveUnderRoot(root, calls.RecordingPath(row));
}

QString CopyDestination(const QString& callLocation, const QString& source)
{
    const QString name = source.section(QLatin1Char('/'), -1);
    if (callLocation.isEmpty() || name.isEmpty())
        return {};
    return kp::WithTrailingSlash(callLocation) + name;
}

bool CopyFile(const QString& source, const QString& destination, QString* error)
{
    // Not following a link at the last step, and not blocking on a pipe: only
    // a regular file is copied.
    const kp::RegularFile file = kp::OpenRegularFile(source);
    if (!file.IsOpen()) {
        kp::SetError(error, file.error != 0 ? kp::ErrnoText(file.error) : QStringLiteral("not a regular file"));
        return false;
    }
    const int fd = file.fd;
    const struct stat& info = file.info;
    QFile in;
    if (!in.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        kp::SetError(error, in.errorString());
        return false;
    }

    QString readError;
    const bool copied = kp::WriteFileAtomically(
        destination,
        [&](QIODevice& out) {
            QByteArray buffer(kCopyChunk, Qt::Uninitialized);
            for (;;) {
                const qint64 got = in.read(buffer.data(), buffer.size());
                if (got < 0) {
                    readError = in.errorString();
                    return false;
                }
                if (got == 0)
                    break;
                if (!kp::WriteAll(out, buffer.constData(), got))
                    return false;
            }
            return true;
        },
        error);
    if (!copied) {
        if (!readError.isEmpty())
            kp::SetError(error, readError);
        return false;
    }
    // The copy keeps the recording's own date, as a file manager would; set
    // here, after the write, so that a copy written in place keeps it too.
    const timespec times[2] = {{0, UTIME_OMIT}, info.st_mtim};
    ::utimensat(AT_FDCWD, QFile::encodeName(destination).constData(), times, 0);
    return true;
}

CopyOutcome CopyRecordings(const CCallList& calls, const QList<int>& rows, const QString& root,
                           const QString& callLocation)
{
    CopyOutcome outcome;
    FileIds written;
    for (const int row : rows) {
        ++outcome.attempted;
        const QString source = RecordingFullPath(calls, row, root);
        if (source.isEmpty())
            continue;
        const QString destination = unwrittenDestination(CopyDestination(callLocation, source), written);
        if (destination.isEmpty() || !CopyFile(source, destination))
            continue;
        ++outcome.copied;
        FileId id;
        if (statId(destination, &id))
            written.insert(id);
    }
    return outcome;
}

CallsSeen See(const CCallList& calls, const QList<int>& rows, const QString& recordingsRoot, const QString& driveRoot)
{
    CallsSeen seen{driveRoot, recordingsRoot, calls.LoadedPath(), calls.LoadedIdentity(), rows, {}};
    seen.calls.reserve(rows.size() * CallRecord::Size);
    for (const int row : rows) {
        if (row >= 0 && row < calls.Count())
            seen.calls.append(calls.Record(row).storedBytes());
        else
            seen.calls.append(QByteArray(CallRecord::Size, '\0')); // no call: an empty slot never matches one
    }
    return seen;
}

namespace {

// Tells files apart on the card. By device and inode where the file system
// keeps inode numbers; on a FAT or exFAT card, whose drivers make them up
// (one per spelling of a name, and new ones after a re-read), by the path,
// folded where letter case makes no difference.
class CardFiles {
public:
    explicit CardFiles(const QString& root) : m_traits(kp::FileSystemTraitsOf(root)) { }

    FileId Of(const QString& path, const struct stat& info) const
    {
        if (m_traits.stableInodes)
            return idOf(info);
        QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        if (m_traits.caseInsensitive)
            clean = clean.toCaseFolded();
        return {quint64(info.st_dev), quint64(qHash(clean)) | (quint64(1) << 63)};
    }
    bool Stat(const QString& path, FileId* id) const
    {
        struct stat info { };
        if (::stat(QFile::encodeName(path).constData(), &info) != 0)
            return false;
        *id = Of(path, info);
        return true;
    }
    bool StableInodes() const { return m_traits.stableInodes; }

private:
    kp::FileSystemTraits m_traits;
};

// A recording that Delete may remove: a regular file below the root, found
// through no link, noted before the log is rewritten.
struct DeletionCandidate {
    QString path;
    FileId id;
};

class RecordingsLeft {
public:
    void Add(const QString& reason)
    {
        if (m_count++ == 0)
            m_reason = reason;
    }
    void Into(DeleteResult& result) const
    {
        result.recordingsLeft = m_count;
        result.leftReason = m_reason;
    }

private:
    int m_count = 0;
    QString m_reason;
};

// The recordings of the marked calls that Delete may remove; the others are
// noted in `left` unless they are simply missing (or not there at all).
std::vector<DeletionCandidate> deletionCandidates(const CCallList& calls, const QString& root, const CardFiles& files,
                                                  const FileId& log, RecordingsLeft& left)
{
    std::vector<DeletionCandidate> candidates;
    FileIds seen;
    for (int row = 0; row < calls.Count(); ++row) {
        if (!calls.Record(row).marked())
            continue;
        const QString relative = calls.RecordingPath(row);
        if (relative.isEmpty())
            continue; // a call without a recording
        const QString path = kp::ResolveUnderRoot(root, relative);
        if (path.isEmpty()) {
            left.Add(QStringLiteral("its path leads off the card or through a link"));
            continue;
        }
        struct stat info { };
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
            if (errno != ENOENT && errno != ENOTDIR)
                left.Add(kp::ErrnoText(errno));
            continue;
        }
        if (!S_ISREG(info.st_mode)) {
            left.Add(QStringLiteral("it is not a regular file"));
            continue;
        }
        const FileId id = files.Of(path, info);
        // The log itself stays whatever a call names; so does a file that
        // two deleted calls name, deleted once.
        if (id != log && seen.insert(id).second)
            candidates.push_back({path, id});
    }
    return candidates;
}

// Drops the candidates that a call staying in the log still names, by any
// path below the root (links followed: whatever reaches the file keeps it).
void keepStillNamed(const CCallList& calls, const QString& root, const CardFiles& files,
                    std::vector<DeletionCandidate>& candidates)
{
    if (candidates.empty())
        return;
    FileIds wanted;
    for (const DeletionCandidate& c : candidates)
        wanted.insert(c.id);
    FileIds stillNamed;
    const QString folder = kp::WithTrailingSlash(root);
    for (int row = 0; row < calls.Count() && stillNamed.size() < wanted.size(); ++row) {
        if (calls.Record(row).marked())
            continue;
        const QString relative = calls.RecordingPath(row);
        FileId id;
        if (!relative.isEmpty() && files.Stat(folder + relative, &id) && wanted.contains(id))
            stillNamed.insert(id);
    }
    std::erase_if(candidates, [&](const DeletionCandidate& c) { return stillNamed.contains(c.id); });
}

// The calls that carry the deletion mark.
std::vector<CallRecord> markedCalls(const CCallList& calls)
{
    std::vector<CallRecord> marked;
    for (const CallRecord& record : calls.Records()) {
        if (record.marked())
            marked.push_back(record);
    }
    return marked;
}

} // namespace

DeleteResult DeleteCalls(CCallList& calls, const QList<int>& rows, const QString& root)
{
    using Status = DeleteResult::Status;
    DeleteResult result;
    const QString logPath = calls.LoadedPath();
    if (logPath.isEmpty())
        return {.status = Status::LogNotRewritten, .error = QStringLiteral("no call log is loaded")};
    // Only the file that was read is written back: not another card's log
    // mounted at the same place, not a log changed since, not the folder a
    // removed card leaves behind, and never through a link.
    const CardFiles files(LogFolder(logPath));
    CallLogFile::FileIdentity current;
    if (!CallLogFile::Identify(logPath, &current) ||
        !CallLogFile::SameFile(calls.LoadedIdentity(), current, files.StableInodes()))
        return {.status = Status::LogChanged, .error = QStringLiteral("the call log is not the one that was read")};

    calls.ClearMarks();
    for (const int row : rows)
        calls.Mark(row);
    // Size and time can stay when another program rewrote the log: the calls
    // to delete must still be in it.
    if (!CallLogFile::HoldsRecords(logPath, markedCalls(calls))) {
        calls.ClearMarks();
        return {.status = Status::LogChanged, .error = QStringLiteral("the calls to delete are not in the call log")};
    }
    struct stat logInfo { };
    FileId logId{current.device, current.inode};
    if (::lstat(QFile::encodeName(logPath).constData(), &logInfo) == 0)
        logId = files.Of(logPath, logInfo);
    RecordingsLeft left;
    std::vector<DeletionCandidate> candidates = deletionCandidates(calls, root, files, logId, left);
    keepStillNamed(calls, root, files, candidates);

    QString error;
    if (!CallLogFile::WriteUnmarked(logPath, calls.Records(), &error)) {
        calls.ClearMarks();
        return {.status = Status::LogNotRewritten, .error = error};
    }
    CallLogFile::FileIdentity rewritten;
    CallLogFile::Identify(logPath, &rewritten); // none: the next Delete refuses
    calls.SetLoadedIdentity(rewritten);
    calls.RemoveMarked();
    FileId rewrittenId{rewritten.device, rewritten.inode};
    if (::lstat(QFile::encodeName(logPath).constData(), &logInfo) == 0)
        rewrittenId = files.Of(logPath, logInfo);

    for (const DeletionCandidate& candidate : candidates) {
        // Still the file noted before, and not the new log.
        struct stat info { };
        const QByteArray name = QFile::encodeName(candidate.path);
        if (::lstat(name.constData(), &info) != 0 || !S_ISREG(info.st_mode) ||
            files.Of(candidate.path, info) != candidate.id || files.Of(candidate.path, info) == rewrittenId)
            continue;
        if (::unlink(name.constData()) != 0 && errno != ENOENT)
            left.Add(kp::ErrnoText(errno));
    }
    left.Into(result);
    calls.Sort(CCallList::ColDateTime, true);
    return result;
}

} // namespace CallFileOps
