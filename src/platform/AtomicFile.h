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
// in place instead: first the part beyond its old end, so that a full medium
// fails before any old byte is touched, then the rest over the old bytes.
// Only an I/O error in the middle of that can leave a mixed file.
bool WriteFileAtomically(const QString& path, const std::function<bool(QIODevice&)>& writeBody,
                         QString* error = nullptr);

bool WriteFileAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// Writes all `size` bytes to `out`, carrying on after a short write, so that
// a failure (a full disk) ends in an error that `out` can name. True when
// every byte was written.
bool WriteAll(QIODevice& out, const char* data, qint64 size);

} // namespace kp
