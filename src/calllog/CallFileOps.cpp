#include "calllog/CallFileOps.h"

#include "calllog/CallList.h"
#include "calllog/CallLogFile.h"
#include "platform/SafePath.h"
#include "platform/AtomicFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace CallFileOps {
namespace {

constexpr qint64 kCopyChunk = qint64(1) << 20;

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString userName()
{
    QString name = qEnvironmentVariable("USER");
    if (name.isEmpty()) {
        if (const passwd* entry = ::getpwuid(::getuid()))
            name = QFile::decodeName(entry->pw_name);
    }
    return name;
}

QString withSlash(QString folder)
{
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

} // namespace

QString LogFolder(const QString& logPath)
{
    if (logPath.isEmpty())
        return {};
    return withSlash(QFileInfo(logPath).absolutePath());
}

QString RemovableMediaFolder()
{
    const QString user = userName();
    if (!user.isEmpty()) {
        for (const QString& base : {QStringLiteral("/run/media/"), QStringLiteral("/media/")}) {
            if (QFileInfo(base + user).isDir())
                return withSlash(base + user);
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
    return withSlash(callLocation) + name;
}

bool CopyFile(const QString& source, const QString& destination, QString* error)
{
    // Not following a link at the last step, and not blocking on a pipe: only
    // a regular file is copied.
    const int fd = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        setError(error, errnoText(errno));
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        setError(error, QStringLiteral("not a regular file"));
        return false;
    }
    QFile in;
    if (!in.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        setError(error, in.errorString());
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
            // The copy keeps the recording's own date, as a file manager would.
            if (auto* file = qobject_cast<QFileDevice*>(&out)) {
                const timespec times[2] = {{0, UTIME_OMIT}, info.st_mtim};
                ::futimens(file->handle(), times);
            }
            return true;
        },
        error);
    if (!copied && !readError.isEmpty())
        setError(error, readError);
    return copied;
}

CopyOutcome CopyRecordings(const CCallList& calls, const QList<int>& rows, const QString& root,
                           const QString& callLocation)
{
    CopyOutcome outcome;
    for (const int row : rows) {
        ++outcome.attempted;
        const QString source = RecordingFullPath(calls, row, root);
        if (source.isEmpty())
            continue;
        const QString destination = CopyDestination(callLocation, source);
        if (!destination.isEmpty() && CopyFile(source, destination))
            ++outcome.copied;
    }
    return outcome;
}

bool DeleteCalls(CCallList& calls, const QList<int>& rows, const QString& root, QString* error)
{
    const QString logPath = calls.LoadedPath();
    if (logPath.isEmpty()) {
        setError(error, QStringLiteral("no call log is loaded"));
        return false;
    }
    // The recordings are noted before the calls move; their paths are checked
    // again right before each is deleted.
    calls.ClearMarks();
    QStringList recordings;
    recordings.reserve(rows.size());
    for (const int row : rows) {
        if (row < 0 || row >= calls.Count())
            continue;
        calls.Mark(row);
        recordings.append(calls.RecordingPath(row));
    }

    if (!CallLogFile::WriteUnmarked(logPath, calls.Records(), error)) {
        calls.ClearMarks();
        return false;
    }
    calls.RemoveMarked();
    for (const QString& recording : recordings) {
        const QString path = kp::ResolveUnderRoot(root, recording);
        if (!path.isEmpty())
            QFile::remove(path); // a recording already gone is no failure
    }
    calls.Sort(CCallList::ColDateTime, true);
    return true;
}

} // namespace CallFileOps
