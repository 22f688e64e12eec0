/*
 * Opens first and judges the open descriptor with fstat(), so that the file checked is the very
 * file handed back, even if another takes over its path meanwhile.
 */
#include "platform/RegularFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kp {

RegularFile OpenRegularFile(const QString& path)
{
    RegularFile file;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        file.error = errno;
        return file;
    }
    if (::fstat(fd, &file.info) != 0) {
        file.error = errno;
        ::close(fd);
        return file;
    }
    if (!S_ISREG(file.info.st_mode)) {
        ::close(fd);
        // Leaves error at 0: info.st_mode tells the caller what was found instead.
        return file;
    }
    file.fd = fd;
    return file;
}

QString ErrnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace kp
