#pragma once
// Crash-safe replacement of a whole file, for CallLog.dat and the XML
// configuration files.

#include <QByteArray>
#include <QString>

#include <functional>

class QIODevice;

namespace kp {

// Replaces the content of `path` with what `writeBody` writes. The new
// content goes to a temporary file in the same folder, is flushed to disk and
// renamed over the old file, and the folder is synced: a crash or a pulled
// card leaves the old or the new file, never a truncated one. When opening,
// `writeBody` (returning false) or any write fails, the old file stays as it
// was, no temporary file is left, and *error (when not null) says why.
//
// A symbolic link is followed: its target is replaced. An existing file that
// is not writable is not replaced. The temporary file is named after the
// file ("CallLog.dat.kpsave-" and six letters or digits) and locked while it
// is written; one left behind by a writer that was killed is removed by the
// next write of the same file.
//
// When the folder refuses the temporary file (no permission to add a file, a
// full FAT root folder) but the file itself is writable, the file is written
// in place instead (see below).
//
// `options` asks for more of the in-place write, for a file whose directory
// entry matters (CallLog.dat on a card):
// - inPlaceWhenFull: when the temporary file cannot be written for lack of
//   room (ENOSPC, EDQUOT, or the EPERM and EFBIG of FAT drivers) while the old
//   file stands, the temporary file is removed and the file written in place.
//   A file that does not grow always fits.
// - keepShortName: on a file system whose rename would give the file a short
//   (8.3) name of its own making, the file is written in place from the
//   start, so that it keeps its directory entry and short name.
// `writeBody` may then run a second time, into memory; it must write the
// same bytes again.
//
// In place: first the part beyond the old end, so that a full medium fails
// before any old byte is touched, then the rest over the old bytes, flushed,
// and only then is the file cut to its new length. A write the medium
// refuses half-way puts the old bytes back; a kill in the middle leaves new
// bytes followed by old ones; only an I/O error can leave a broken file.
struct AtomicWriteOptions {
    bool inPlaceWhenFull = false;
    bool keepShortName = false;
};
bool WriteFileAtomically(const QString& path, const std::function<bool(QIODevice&)>& writeBody,
                         QString* error = nullptr, AtomicWriteOptions options = {});

bool WriteFileAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// Writes all `size` bytes to `out`, carrying on after a short write, so that
// a failure (a full disk) ends in an error that `out` can name. True when
// every byte was written.
bool WriteAll(QIODevice& out, const char* data, qint64 size);

} // namespace kp
