#include "platform/AtomicFile.h"

#include <QFileInfo>
#include <QIODevice>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kp {
namespace {

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// Makes the rename durable: the folder entry must reach the disk as well.
void syncFolder(const QString& path)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd); // some file systems cannot sync folders; the rename stands anyway
        ::close(fd);
    }
}

} // namespace

bool WriteFileAtomically(const QString& path, const std::function<bool(QIODevice&)>& writeBody, QString* error)
{
    QSaveFile file(path);
    // Unbuffered, so that a short write shows in write()'s result: a failure
    // found only while flushing a buffer would not stop commit().
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        setError(error, file.errorString());
        return false;
    }
    if (!writeBody(file) || file.error() != QFileDevice::NoError) {
        setError(error, file.error() != QFileDevice::NoError ? file.errorString()
                                                             : QStringLiteral("write failed"));
        file.cancelWriting();
        file.commit(); // discards the temporary file
        return false;
    }
    if (::fsync(file.handle()) != 0) {
        setError(error, QString::fromLocal8Bit(std::strerror(errno)));
        file.cancelWriting();
        file.commit();
        return false;
    }
    if (!file.commit()) {
        setError(error, file.errorString());
        return false;
    }
    syncFolder(path);
    return true;
}

bool WriteFileAtomically(const QString& path, const QByteArray& bytes, QString* error)
{
    return WriteFileAtomically(
        path, [&bytes](QIODevice& out) { return WriteAll(out, bytes.constData(), bytes.size()); }, error);
}

bool WriteAll(QIODevice& out, const char* data, qint64 size)
{
    while (size > 0) {
        const qint64 written = out.write(data, size);
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

} // namespace kp
