#include "firmware/FirmwareWorkFolder.h"

#include "Common/LogFile.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kp {
namespace {

constexpr int kRandomLength = 6; // mkdtemp's XXXXXX

QString errnoText(int number)
{
    return QString::fromLocal8Bit(std::strerror(number));
}

bool isUpdateFolderName(const QString& name)
{
    const QLatin1String prefix(FirmwareWorkFolder::kPrefix);
    return name.size() == prefix.size() + kRandomLength && name.startsWith(prefix);
}

// True when `path` still names the folder open on `fd`.
bool stillNamed(int fd, const QByteArray& path)
{
    struct stat byDescriptor {
    }, byName{};
    return ::fstat(fd, &byDescriptor) == 0 && ::lstat(path.constData(), &byName) == 0 &&
        byDescriptor.st_dev == byName.st_dev && byDescriptor.st_ino == byName.st_ino;
}

int openFolder(const QByteArray& path)
{
    return ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

} // namespace

void FirmwareWorkFolder::RemoveStale(const QString& base)
{
    const QStringList names = QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
    for (const QString& name : names) {
        if (!isUpdateFolderName(name))
            continue;
        const QString path = base + u'/' + name;
        const QByteArray encoded = QFile::encodeName(path);
        const int fd = openFolder(encoded);
        if (fd < 0)
            continue;
        struct stat st { };
        // Only the user's own; a folder whose update still runs is locked.
        if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            stillNamed(fd, encoded)) {
            LOG_TRACE("Removing %s, left by an update that did not end", path);
            QDir(path).removeRecursively();
        }
        ::close(fd);
    }
}

FirmwareWorkFolder::FirmwareWorkFolder(const QString& base)
{
    RemoveStale(base);
    const QByteArray pattern = QFile::encodeName(base + u'/' + QLatin1String(kPrefix)) + QByteArray(kRandomLength, 'X');
    for (int attempt = 0; attempt < 10; ++attempt) {
        QByteArray path = pattern;
        if (!::mkdtemp(path.data())) {
            m_error = errnoText(errno);
            return;
        }
        const int fd = openFolder(path);
        if (fd < 0) {
            m_error = errnoText(errno);
            ::rmdir(path.constData());
            return;
        }
        // Another program's sweep may have taken the new folder in the moment
        // before this lock: then start again with a new one.
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) { }
        if (stillNamed(fd, path)) {
            m_fd = fd;
            m_path = QFile::decodeName(path) + u'/';
            return;
        }
        ::close(fd);
    }
    m_error = QStringLiteral("the folder kept disappearing");
}

FirmwareWorkFolder::~FirmwareWorkFolder()
{
    if (m_fd < 0)
        return;
    // Removed while still locked, so no sweep races the removal.
    QDir(m_path).removeRecursively();
    ::close(m_fd);
}

} // namespace kp
