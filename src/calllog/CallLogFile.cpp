/*
 * Reads a call log into records, writes records back, and tells whether a path still names the
 * file that was read. Reading and checking both go through openRegular, which refuses links, pipes
 * and folders with a reason, and both take the file in chunks of whole records. Read hands out a
 * FileIdentity along with the records; a caller can later compare it by Identify and SameFile, and
 * use HoldsRecords to confirm the contents, before it replaces the log. Both write functions share
 * writeRecords, which leaves the replacing of the file to WriteFileAtomically.
 */
#include "calllog/CallLogFile.h"

#include "platform/AtomicFile.h"
#include "platform/Failure.h"
#include "platform/RegularFile.h"

#include <QFile>
#include <QHash>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace CallLogFile {
namespace {

constexpr qsizetype kChunkRecords = 512; // 64 KiB per read
// Limits only the memory set aside in advance, to 2097152 records, so that a huge file size alone
// cannot claim it; a longer log still loads, with the vector growing as needed.
constexpr qsizetype kMaxReserve = qsizetype(1) << 21;

FileIdentity identityOf(const struct stat& info)
{
    return {quint64(info.st_dev), quint64(info.st_ino), qint64(info.st_size),
            qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

QString notRegularReason(mode_t mode)
{
    if (S_ISLNK(mode))
        return QStringLiteral("it is a symbolic link");
    if (S_ISFIFO(mode))
        return QStringLiteral("it is a pipe");
    if (S_ISDIR(mode))
        return QStringLiteral("it is a folder");
    return QStringLiteral("it is not a regular file");
}

// Opens the log for reading, only when it is a regular file
// (platform/RegularFile), with the reason when it is not.
int openRegular(const QString& path, struct stat* info, QString* error)
{
    // On success the caller owns the returned descriptor and has to close it; on failure the
    // result is -1.
    const kp::RegularFile file = kp::OpenRegularFile(path);
    *info = file.info;
    if (file.IsOpen())
        return file.fd;
    struct stat link { };
    // Looks at the path again only to word the reason. It may name something else by now, hence
    // the second test for a link; otherwise the error from the opening is reported.
    if (file.RefusedLink() && ::lstat(QFile::encodeName(path).constData(), &link) == 0 && S_ISLNK(link.st_mode))
        kp::SetError(error, notRegularReason(link.st_mode));
    else if (file.error != 0)
        kp::SetError(error, kp::ErrnoText(file.error));
    else
        kp::SetError(error, notRegularReason(file.info.st_mode));
    return -1;
}

} // namespace

bool Identify(const QString& path, FileIdentity* identity)
{
    struct stat info { };
    // lstat looks at a link itself, not at its target, so a link fails the regular file test. The
    // identity is reset on failure so that the caller is not left with an older one.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode)) {
        *identity = FileIdentity{};
        return false;
    }
    *identity = identityOf(info);
    return true;
}

bool SameFile(const FileIdentity& loaded, const FileIdentity& now, bool stableInodes)
{
    // A loaded size below 0 matches nothing, not even an equal identity. Without stable inodes the
    // number is ignored, and device, size and modification time must decide.
    return loaded.size >= 0 && loaded.device == now.device && loaded.size == now.size &&
        loaded.modifiedNs == now.modifiedNs && (!stableInodes || loaded.inode == now.inode);
}

bool HoldsRecords(const QString& path, std::span<const CallRecord> records)
{
    if (records.empty())
        return true;
    // Counts how often each record is wanted, since two calls may have identical bytes: if a
    // record is asked for twice, the file must hold it twice. The order in the file does not
    // matter.
    QHash<QByteArray, int> wanted;
    for (const CallRecord& record : records)
        ++wanted[record.storedBytes().toByteArray()];
    qsizetype missing = qsizetype(records.size());

    struct stat info { };
    const int fd = openRegular(path, &info, nullptr);
    if (fd < 0)
        return false;
    QFile file;
    // Once opened, the QFile closes the descriptor on every return; when opening fails, that is
    // still to be done by hand.
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    QByteArray buffer(kChunkRecords * CallRecord::Size, Qt::Uninitialized);
    qsizetype have = 0;
    for (;;) {
        const qint64 got = file.read(buffer.data() + have, buffer.size() - have);
        if (got < 0)
            return false;
        have += got;
        const qsizetype whole = have / CallRecord::Size;
        // A read may return less than was asked for, so bytes gather in the buffer until it is
        // full or the file ends. A full buffer holds exactly kChunkRecords records, which is why
        // `have` can restart at 0.
        if (got == 0 || whole == kChunkRecords) {
            for (qsizetype i = 0; i < whole && missing > 0; ++i) {
                // fromRawData wraps the buffer without copying; that is enough for a lookup, as
                // the key is not kept.
                const auto found =
                    wanted.find(QByteArray::fromRawData(buffer.constData() + i * CallRecord::Size, CallRecord::Size));
                if (found != wanted.end() && found.value() > 0) {
                    --found.value();
                    --missing;
                }
            }
            // Stops as soon as everything was found, without reading the rest of the log.
            if (missing == 0 || got == 0)
                return missing == 0;
            have = 0;
        }
    }
}

bool Read(const QString& path, CallRecords* records, QString* error, FileIdentity* identity)
{
    struct stat info { };
    // `info` is filled at the opening, before any record is read. If the log is changed during the
    // read, the identity handed out still has the earlier size and time, and a later comparison
    // can notice the change.
    const int fd = openRegular(path, &info, error);
    if (fd < 0)
        return false;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        kp::SetError(error, file.errorString());
        return false;
    }

    CallRecords result;
    result.reserve(static_cast<std::size_t>(std::min(qsizetype(info.st_size / CallRecord::Size), kMaxReserve)));

    QByteArray buffer(kChunkRecords * CallRecord::Size, Qt::Uninitialized);
    qsizetype have = 0;
    for (;;) {
        const qint64 got = file.read(buffer.data() + have, buffer.size() - have);
        if (got < 0) {
            kp::SetError(error, file.errorString());
            return false;
        }
        have += got;
        const qsizetype whole = have / CallRecord::Size;
        if (got == 0 || whole == kChunkRecords) {
            for (qsizetype i = 0; i < whole; ++i) {
                const char* rec = buffer.constData() + i * CallRecord::Size;
                // Records whose used byte is 0 are left out, so the result can be shorter than the
                // file, and writing it back drops them from the log.
                if (rec[CallRecord::OffUsed] != 0)
                    result.push_back(CallRecord::FromBytes(QByteArrayView(rec, CallRecord::Size)));
            }
            // What is left over is a partial record; it only survives when
            // more bytes follow.
            const qsizetype rest = have - whole * CallRecord::Size;
            // At the end of the file an incomplete record is dropped: two and a half records give
            // two.
            if (got == 0)
                break;
            std::memmove(buffer.data(), buffer.constData() + whole * CallRecord::Size, static_cast<std::size_t>(rest));
            have = rest;
        }
    }

    // Gives memory back when a large reservation stayed under three quarters full, as when many
    // records were unused: with room for 4096 the limit is 3072, so 3000 records are shrunk and
    // 3100 are not.
    if (result.capacity() > 1024 && result.size() < result.capacity() / 4 * 3)
        result.shrink_to_fit();
    // Swapped in only after the whole file was read; the failure returns above leave the caller's
    // records and identity untouched.
    records->swap(result);
    if (identity)
        *identity = identityOf(info);
    return true;
}

bool Read(const QString& path, std::vector<CallRecord>* records, QString* error)
{
    CallRecords read;
    if (!Read(path, &read, error))
        return false;
    // Copies every record into the plain vector, so both exist in memory for a moment; a failed
    // read leaves the vector as it was.
    records->assign(read.begin(), read.end());
    return true;
}

namespace {

bool writeRecords(const QString& path, std::span<const CallRecord> records, bool skipMarked, QString* error)
{
    return kp::WriteFileAtomically(path,
                                   [records, skipMarked](QIODevice& out) {
                                       // A chunk at a time: a million records need no second copy in memory.
                                       QByteArray buffer;
                                       buffer.reserve(kChunkRecords * CallRecord::Size);
                                       for (std::size_t i = 0; i < records.size(); ++i) {
                                           if (!(skipMarked && records[i].marked()))
                                               buffer.append(records[i].storedBytes());
                                           // Tested for skipped records too: if the last record is
                                           // marked, the unmarked ones still waiting in the buffer
                                           // must be written all the same.
                                           if (buffer.size() >= kChunkRecords * CallRecord::Size ||
                                               i + 1 == records.size()) {
                                               if (!kp::WriteAll(out, buffer.constData(), buffer.size()))
                                                   return false;
                                               buffer.clear();
                                           }
                                       }
                                       // With no records the loop does not run and the log becomes
                                       // an empty file, which counts as success.
                                       return true;
                                   },
                                   error,
                                   // A full card can still shed calls, and the recorder, which may look
                                   // for the log by its short name, still finds CALLLOG.DAT.
                                   {.inPlaceWhenFull = true, .keepShortName = true});
}

} // namespace

bool Write(const QString& path, std::span<const CallRecord> records, QString* error)
{
    // Marks are ignored here: marked records are written like the others.
    return writeRecords(path, records, false, error);
}

bool WriteUnmarked(const QString& path, std::span<const CallRecord> records, QString* error)
{
    // Leaves marked records out of the file but not out of the caller's list, which has to drop
    // them itself once this has succeeded.
    return writeRecords(path, records, true, error);
}

} // namespace CallLogFile
