/*
 * Turns a recording's path on a card into its size and time, then into an open descriptor,
 * refusing links at both steps. Find cleans the path, has CheckFolder walk its folders and then
 * looks at the file itself. OpenRecording takes that result and opens the file only when it was
 * Found. Folders that passed stay remembered as long as the CardFolder lives.
 */
#include "archive/CoreOnly.h"

#include "archive/CardFolder.h"

#include "platform/RegularFile.h"
#include "platform/SafePath.h"

#include <QFile>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kp::archive {
namespace {

qint64 MtimeNs(const struct stat& info)
{
    return qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

} // namespace

CardFolder::CardFolder(QString root) : m_root(WithTrailingSlash(std::move(root))) { }

CardFolder::State CardFolder::CheckFolder(const QString& folder)
{
    if (folder.isEmpty() || m_safeFolders.contains(folder))
        return State::Found;
    // Parents come first: for a/b/c, a is looked at, then a/b, then a/b/c, because lstat follows
    // links in the middle of a path and spares only the last part.
    const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
    if (slash > 0) {
        if (const State parent = CheckFolder(folder.left(slash)); parent != State::Found)
            return parent;
    }
    // Zeroed so that a failed lstat, which fills in no mode, counts as Missing rather than as a
    // link.
    struct stat info { };
    if (::lstat(QFile::encodeName(m_root + folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return S_ISLNK(info.st_mode) ? State::Unsafe : State::Missing;
    // Only a success is remembered; a missing folder is looked at again next time.
    m_safeFolders.insert(folder);
    return State::Found;
}

CardFolder::Recording CardFolder::Find(const QString& relativePath)
{
    Recording found;
    if (m_root.isEmpty() || !kp::IsSafeRelativePath(relativePath)) {
        found.state = State::Unsafe;
        return found;
    }
    QString relative = relativePath;
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // a\b//c.wav becomes a/b/c.wav, so that a folder has one spelling in m_safeFolders.
    const QString joined = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
    const qsizetype slash = joined.lastIndexOf(QLatin1Char('/'));
    found.state = CheckFolder(slash > 0 ? joined.left(slash) : QString());
    if (found.state != State::Found)
        return found;
    found.path = m_root + joined;
    struct stat info { };
    if (::lstat(QFile::encodeName(found.path).constData(), &info) != 0) {
        found.state = State::Missing;
    } else if (!S_ISREG(info.st_mode)) {
        found.state = State::Unsafe; // a link, a folder, a device or a pipe under a recording's name
    } else {
        found.size = info.st_size;
        found.mtimeNs = MtimeNs(info);
    }
    return found;
}

OpenRecording::OpenRecording(const CardFolder::Recording& found)
{
    if (found.state != CardFolder::State::Found) {
        m_state = found.state;
        return;
    }
    const RegularFile file = OpenRegularFile(found.path);
    if (!file.IsOpen()) {
        // A link put in place since the look is refused all the same, and so
        // is what is not a regular file.
        m_state = file.error == 0 || file.RefusedLink() ? CardFolder::State::Unsafe : CardFolder::State::Missing;
        return;
    }
    m_fd = file.fd;
    const struct stat& info = file.info;
    // Taken from the opened file, not from Find's look, as the file may have changed in between.
    m_size = info.st_size;
    m_mtimeNs = MtimeNs(info);
    m_state = CardFolder::State::Found;
    ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

OpenRecording::~OpenRecording()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace kp::archive
