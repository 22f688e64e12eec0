#include "archive/CoreOnly.h"

#include "archive/WriterLock.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kp::archive {

WriterLock::WriterLock(QString lockFilePath) : m_path(std::move(lockFilePath)) { }

WriterLock::~WriterLock()
{
    Release();
}

WriterLock::Result WriterLock::Acquire(int timeoutMs, const std::function<bool()>& cancelled,
                                       const std::function<void()>& waiting, QString* error)
{
    if (m_fd >= 0)
        return Result::Acquired;
    const QByteArray name = QFile::encodeName(m_path);
    int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && (errno == EROFS || errno == EACCES)) {
        // A read-only archive: its lock still keeps out its owner's writers
        // while it is read whole (a backup); on a read-only mount there are
        // none.
        const int why = errno;
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0 && why == EROFS && errno == ENOENT)
            return Result::Acquired;
        if (fd < 0) {
            if (error)
                *error = QStringLiteral("the archive is read-only (%1: %2)")
                             .arg(m_path, QString::fromLocal8Bit(std::strerror(why)));
            return Result::Failed;
        }
    }
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(m_path, QString::fromLocal8Bit(std::strerror(errno)));
        return Result::Failed;
    }
    QElapsedTimer timer;
    timer.start();
    bool toldWaiting = false;
    for (;;) {
        // Each open of the file is a lock of its own, so two writers in one
        // process exclude each other as two processes do.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            m_fd = fd;
            return Result::Acquired;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            if (error)
                *error = QStringLiteral("%1: %2").arg(m_path, QString::fromLocal8Bit(std::strerror(errno)));
            ::close(fd);
            return Result::Failed;
        }
        if (cancelled && cancelled()) {
            ::close(fd);
            return Result::Cancelled;
        }
        if (timeoutMs >= 0 && timer.elapsed() >= timeoutMs) {
            ::close(fd);
            return Result::Busy;
        }
        if (!toldWaiting && waiting)
            waiting();
        toldWaiting = true;
        QThread::msleep(kRetryMs);
    }
}

void WriterLock::Release()
{
    if (m_fd >= 0) {
        ::close(m_fd); // drops the lock
        m_fd = -1;
    }
}

} // namespace kp::archive
