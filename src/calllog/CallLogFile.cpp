#include "calllog/CallLogFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace CallLogFile {
namespace {

constexpr qsizetype kChunkRecords = 512; // 64 KiB per read
constexpr qsizetype kMaxReserve = qsizetype(1) << 21;

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// Makes the rename durable: the folder entry must reach the card as well.
bool syncFolder(const QString& folder)
{
    const QByteArray native = QFile::encodeName(folder);
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL; // some file systems cannot sync folders
    ::close(fd);
    return ok;
}

} // namespace

bool Read(const QString& path, CallRecords* records, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        setError(error, file.errorString());
        return false;
    }
    // A pipe or a device has no size and may never end.
    struct stat info {};
    if (::fstat(file.handle(), &info) != 0 || !S_ISREG(info.st_mode)) {
        setError(error, QStringLiteral("not a regular file"));
        return false;
    }

    CallRecords result;
    result.reserve(static_cast<std::size_t>(std::min(file.size() / CallRecord::Size, kMaxReserve)));

    QByteArray buffer(kChunkRecords * CallRecord::Size, Qt::Uninitialized);
    qsizetype have = 0;
    for (;;) {
        const qint64 got = file.read(buffer.data() + have, buffer.size() - have);
        if (got < 0) {
            setError(error, file.errorString());
            return false;
        }
        have += got;
        const qsizetype whole = have / CallRecord::Size;
        if (got == 0 || whole == kChunkRecords) {
            for (qsizetype i = 0; i < whole; ++i) {
                const char* rec = buffer.constData() + i * CallRecord::Size;
                if (rec[CallRecord::OffUsed] != 0)
                    result.push_back(CallRecord::FromBytes(QByteArrayView(rec, CallRecord::Size)));
            }
            // What is left over is a partial record; it only survives when
            // more bytes follow.
            const qsizetype rest = have - whole * CallRecord::Size;
            if (got == 0)
                break;
            std::memmove(buffer.data(), buffer.constData() + whole * CallRecord::Size, static_cast<std::size_t>(rest));
            have = rest;
        }
    }

    if (result.capacity() > 1024 && result.size() < result.capacity() / 4 * 3)
        result.shrink_to_fit();
    records->swap(result);
    return true;
}

bool Read(const QString& path, std::vector<CallRecord>* records, QString* error)
{
    CallRecords read;
    if (!Read(path, &read, error))
        return false;
    records->assign(read.begin(), read.end());
    return true;
}

bool Write(const QString& path, std::span<const CallRecord> records, QString* error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        setError(error, file.errorString());
        return false;
    }

    QByteArray buffer;
    buffer.reserve(kChunkRecords * CallRecord::Size);
    auto flushBuffer = [&]() {
        if (buffer.isEmpty())
            return true;
        const bool ok = file.write(buffer) == buffer.size();
        buffer.clear();
        return ok;
    };
    bool ok = true;
    for (const CallRecord& r : records) {
        buffer.append(r.storedBytes());
        if (buffer.size() >= kChunkRecords * CallRecord::Size && !(ok = flushBuffer()))
            break;
    }
    ok = ok && flushBuffer() && file.flush();
    if (ok && ::fsync(file.handle()) != 0) {
        ok = false;
        setError(error, QString::fromLocal8Bit(std::strerror(errno)));
    } else if (!ok) {
        setError(error, file.errorString());
    }
    if (!ok) {
        file.cancelWriting();
        file.commit(); // discards the temporary file
        return false;
    }
    if (!file.commit()) {
        setError(error, file.errorString());
        return false;
    }
    syncFolder(QFileInfo(path).absolutePath());
    return true;
}

} // namespace CallLogFile
