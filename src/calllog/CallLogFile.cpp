#include "calllog/CallLogFile.h"

#include "platform/AtomicFile.h"

#include <QFile>

#include <cstring>
#include <sys/stat.h>

namespace CallLogFile {
namespace {

constexpr qsizetype kChunkRecords = 512; // 64 KiB per read
constexpr qsizetype kMaxReserve = qsizetype(1) << 21;

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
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

namespace {

bool writeRecords(const QString& path, std::span<const CallRecord> records, bool skipMarked, QString* error)
{
    return kp::WriteFileAtomically(
        path,
        [records, skipMarked](QIODevice& out) {
            // A chunk at a time: a million records need no second copy in memory.
            QByteArray buffer;
            buffer.reserve(kChunkRecords * CallRecord::Size);
            for (std::size_t i = 0; i < records.size(); ++i) {
                if (!(skipMarked && records[i].marked()))
                    buffer.append(records[i].storedBytes());
                if (buffer.size() >= kChunkRecords * CallRecord::Size || i + 1 == records.size()) {
                    if (!kp::WriteAll(out, buffer.constData(), buffer.size()))
                        return false;
                    buffer.clear();
                }
            }
            return true;
        },
        error);
}

} // namespace

bool Write(const QString& path, std::span<const CallRecord> records, QString* error)
{
    return writeRecords(path, records, false, error);
}

bool WriteUnmarked(const QString& path, std::span<const CallRecord> records, QString* error)
{
    return writeRecords(path, records, true, error);
}

} // namespace CallLogFile
