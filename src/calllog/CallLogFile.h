#pragma once
// Reading and writing CallLog.dat: a plain run of 128-byte records with no
// header. Reading keeps only the slots that hold a call; writing replaces the
// whole file crash-safely.

#include "calllog/CallRecord.h"

#include <QString>

#include <span>
#include <vector>

namespace CallLogFile {

// The log's name in the folder of its card.
inline constexpr char16_t kFileName[] = u"CallLog.dat";

// Which file a log was when it was read. A later look at the same path
// tells whether it still holds what was read: another card mounted at the
// same place, a log replaced or changed, or a card that is gone all differ.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1; // -1: no file
    qint64 modifiedNs = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the regular file at `path`, a symbolic link not followed;
// false (and *identity of no file) for anything else or nothing.
bool Identify(const QString& path, FileIdentity* identity);

// Whether `now` is the file `loaded` was: the same device, size and
// modification time, and the same inode number where the file system keeps
// inode numbers (FileSystemTraits). A FAT card's driver may number the log
// anew whenever it reads the card's folder again; that is no change.
bool SameFile(const FileIdentity& loaded, const FileIdentity& now, bool stableInodes);

// Whether the log at `path` still holds each of `records` (by its stored
// bytes; a record given twice must be there twice): a change of the calls an
// operation is about, which size and time alone may not show. False when the
// file cannot be read.
bool HoldsRecords(const QString& path, std::span<const CallRecord> records);

// The records of `path` that hold a call, in file order. Bytes after the last
// whole record are ignored; a file shorter than one record gives no records.
// Only a regular file is read: a symbolic link (which could lead off the
// card), a pipe or a device is refused without waiting on it. On success
// *identity (when not null) is the file that was read. On failure returns
// false, leaves *records untouched and sets *error (when not null) to the
// reason.
bool Read(const QString& path, CallRecords* records, QString* error = nullptr, FileIdentity* identity = nullptr);
bool Read(const QString& path, std::vector<CallRecord>* records, QString* error = nullptr);

// Replaces the content of `path` with the records' stored bytes, 128 each, in
// the given order. The new content goes to a temporary file in the same
// folder, is flushed to disk and renamed over the old file, and the folder is
// synced: a crash or a pulled card leaves the old or the new file, never a
// truncated one, and a failed write leaves the old file as it was. A card
// too full for the temporary file, and a FAT driver whose rename would lose
// the short name CALLLOG.DAT, get the old file rewritten in place instead
// (AtomicFile.h).
bool Write(const QString& path, std::span<const CallRecord> records, QString* error = nullptr);
// The same, leaving out the records that carry the deletion mark.
bool WriteUnmarked(const QString& path, std::span<const CallRecord> records, QString* error = nullptr);

} // namespace CallLogFile
