#include "platform/AtomicFile.h"

#include "platform/FileSystemTraits.h"

#include <QBuffer>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kp {
namespace {

// Temporary files are "<file>.kpsave-" followed by this many letters or digits.
constexpr QLatin1String kTemporaryMarker(".kpsave-");
constexpr qsizetype kRandomLength = 6;

bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

bool failErrno(QString* error, int errorNumber)
{
    return fail(error, QString::fromLocal8Bit(std::strerror(errorNumber)));
}

// Closes the descriptor it holds when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) { }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when `path` still names the file open on `fd`.
bool stillNamed(int fd, const QByteArray& path)
{
    struct stat byDescriptor {
    }, byName{};
    return ::fstat(fd, &byDescriptor) == 0 && ::lstat(path.constData(), &byName) == 0 && sameFile(byDescriptor, byName);
}

bool isTemporaryNameFor(const QString& name, const QString& target)
{
    if (name.size() != target.size() + kTemporaryMarker.size() + kRandomLength || !name.startsWith(target) ||
        !QStringView(name).sliced(target.size()).startsWith(kTemporaryMarker))
        return false;
    for (const QChar c : QStringView(name).last(kRandomLength)) {
        if (!(c.isDigit() || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
            return false;
    }
    return true;
}

// Removes the temporary files that writers of `target` killed before their
// rename left behind. A writer holds a lock on its temporary file until the
// rename, so a file that can be locked has no writer any more.
void removeStaleTemporaries(const QFileInfo& target)
{
    const QString name = target.fileName();
    QDirIterator it(target.absolutePath(), QDir::Files | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!isTemporaryNameFor(it.fileName(), name))
            continue;
        const QByteArray encoded = QFile::encodeName(path);
        const Descriptor fd(::open(encoded.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
        struct stat st { };
        if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 && stillNamed(fd.get(), encoded))
            ::unlink(encoded.constData());
    }
}

QByteArray randomSuffix()
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray suffix(kRandomLength, Qt::Uninitialized);
    for (char& c : suffix)
        c = kAlphabet[QRandomGenerator::global()->bounded(int(sizeof kAlphabet - 1))];
    return suffix;
}

// Creates and locks a new temporary file beside `target`. Returns the
// descriptor and its name, or -1 with errno set.
int createTemporary(const QByteArray& target, mode_t mode, QByteArray* name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray candidate =
            target + QByteArray(kTemporaryMarker.data(), kTemporaryMarker.size()) + randomSuffix();
        const int fd = ::open(candidate.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return -1;
        }
        // Held until the rename. Another writer's clean-up may have locked and
        // removed the file in the moment before this lock: then start again.
        // A file system without locks leaves it unlocked, and such files are
        // never taken for stale.
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) { }
        if (stillNamed(fd, candidate)) {
            *name = candidate;
            return fd;
        }
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

// Writes all of `bytes` at `offset`; *done (when not null) counts the bytes
// written, also when it fails.
bool writeAllAt(int fd, QByteArrayView bytes, off_t offset, qsizetype* done = nullptr)
{
    if (done)
        *done = 0;
    while (!bytes.isEmpty()) {
        const ssize_t written = ::pwrite(fd, bytes.data(), size_t(bytes.size()), offset);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes = bytes.sliced(written);
        offset += written;
        if (done)
            *done += written;
    }
    return true;
}

// The in-place write (see the header): tail first, then the head, flushed,
// then cut to length.
bool writeInPlace(const QByteArray& target, const std::function<bool(QIODevice&)>& writeBody, QString* error)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!writeBody(buffer))
        return fail(error, QStringLiteral("write failed"));

    // Read as well, to keep the old bytes; a file we may only write is still
    // written, without that safety.
    int descriptor = ::open(target.constData(), O_RDWR | O_CLOEXEC);
    const bool readable = descriptor >= 0;
    if (!readable && errno == EACCES)
        descriptor = ::open(target.constData(), O_WRONLY | O_CLOEXEC);
    const Descriptor fd(descriptor);
    struct stat st { };
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0)
        return failErrno(error, errno);
    const off_t oldSize = st.st_size;
    if (bytes.size() > oldSize && !writeAllAt(fd.get(), QByteArrayView(bytes).sliced(oldSize), oldSize)) {
        const int writeError = errno;
        if (::ftruncate(fd.get(), oldSize) != 0) {
            // The old content is whole either way; only its length may have grown.
        }
        return failErrno(error, writeError);
    }
    // The old bytes about to be overwritten, to put back should the medium
    // refuse part of the new ones.
    const qsizetype headSize = qMin<qsizetype>(bytes.size(), oldSize);
    QByteArray old;
    if (readable) {
        old.resize(headSize);
        if (::pread(fd.get(), old.data(), size_t(headSize), 0) != ssize_t(headSize))
            return failErrno(error, errno ? errno : EIO);
    }
    qsizetype written = 0;
    if (!writeAllAt(fd.get(), QByteArrayView(bytes).first(headSize), 0, &written)) {
        const int writeError = errno;
        if (!readable || !writeAllAt(fd.get(), QByteArrayView(old).first(written), 0) || ::fsync(fd.get()) != 0) {
            // Nothing more can be done: a file we may only write, or a medium
            // that takes no bytes at all.
        }
        if (bytes.size() > oldSize && ::ftruncate(fd.get(), oldSize) != 0) {
            // As above: the old content stands, only longer.
        }
        return failErrno(error, writeError);
    }
    if (::fsync(fd.get()) != 0)
        return failErrno(error, errno);
    // Cut only once the new bytes are on the medium: cut first, and a crash
    // could leave the shorter file holding old bytes that were never rewritten.
    if (bytes.size() < oldSize && (::ftruncate(fd.get(), bytes.size()) != 0 || ::fsync(fd.get()) != 0))
        return failErrno(error, errno);
    return true;
}

// The errors with which a medium says it has no room for the temporary file.
// FAT drivers say it their own way: the FUSE one with EPERM, a file past the
// medium's limit with EFBIG.
bool isLackOfRoom(int errorNumber)
{
    return errorNumber == ENOSPC || errorNumber == EDQUOT || errorNumber == EPERM || errorNumber == EFBIG;
}

// Writes to a descriptor and keeps the errno of the first failure, which
// QFile does not tell.
class DescriptorDevice final : public QIODevice {
public:
    explicit DescriptorDevice(int fd) : m_fd(fd) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    int ErrorNumber() const { return m_errno; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        for (;;) {
            const ssize_t written = ::write(m_fd, data, size_t(size));
            if (written >= 0)
                return written;
            if (errno == EINTR)
                continue;
            if (m_errno == 0)
                m_errno = errno;
            setErrorString(QString::fromLocal8Bit(std::strerror(errno)));
            return -1;
        }
    }

private:
    int m_fd;
    int m_errno = 0;
};

// Makes the rename durable: the folder entry must reach the disk as well.
void syncFolder(const QString& folder)
{
    const Descriptor fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid())
        ::fsync(fd.get()); // some file systems cannot sync folders; the rename stands anyway
}

// The file a write replaces: a symbolic link is followed to its target.
QFileInfo resolveTarget(const QString& path)
{
    QFileInfo info(path);
    for (int depth = 0; depth < 40 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.isSymLink() ? QFileInfo(path) : info;
}

} // namespace

bool WriteFileAtomically(const QString& path, const std::function<bool(QIODevice&)>& writeBody, QString* error,
                         AtomicWriteOptions options)
{
    const QFileInfo target = resolveTarget(path);
    const QByteArray targetName = QFile::encodeName(target.absoluteFilePath());
    struct stat existing { };
    const bool exists = ::stat(targetName.constData(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        return fail(error, QStringLiteral("%1 is a folder").arg(path));
    if (exists && ::access(targetName.constData(), W_OK) != 0)
        return fail(error, QStringLiteral("%1 is not writable").arg(path));

    const bool replacesFile = exists && S_ISREG(existing.st_mode);
    if (replacesFile && options.keepShortName && !FileSystemTraitsOf(target.absolutePath()).renameKeepsShortName)
        return writeInPlace(targetName, writeBody, error);

    removeStaleTemporaries(target);

    QByteArray temporaryName;
    // Private until the rename, which gives it the old file's mode below.
    const Descriptor fd(createTemporary(targetName, exists ? 0600 : 0666, &temporaryName));
    if (!fd.valid()) {
        const int createError = errno;
        if (replacesFile)
            return writeInPlace(targetName, writeBody, error);
        return failErrno(error, createError);
    }
    // A full medium: the old file can still be rewritten where it stands.
    const auto noRoom = [&](int errorNumber) {
        return replacesFile && options.inPlaceWhenFull && isLackOfRoom(errorNumber);
    };

    DescriptorDevice out(fd.get());
    const bool written = writeBody(out);
    const int writeErrno = out.ErrorNumber();
    const QString writeError = writeErrno != 0 ? out.errorString() : QStringLiteral("write failed");
    out.close();
    if (!written || writeErrno != 0) {
        ::unlink(temporaryName.constData());
        if (noRoom(writeErrno))
            return writeInPlace(targetName, writeBody, error);
        return fail(error, writeError);
    }
    if (exists && ::fchmod(fd.get(), existing.st_mode & 07777) != 0) {
        // A file system without modes (FAT) keeps its own; the content matters.
    }
    // A medium may tell of a lack of room only when the data reach it.
    if (::fsync(fd.get()) != 0) {
        const int syncError = errno;
        ::unlink(temporaryName.constData());
        if (noRoom(syncError))
            return writeInPlace(targetName, writeBody, error);
        return failErrno(error, syncError);
    }
    if (::rename(temporaryName.constData(), targetName.constData()) != 0) {
        const int renameError = errno;
        ::unlink(temporaryName.constData());
        return failErrno(error, renameError);
    }
    syncFolder(target.absolutePath());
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
