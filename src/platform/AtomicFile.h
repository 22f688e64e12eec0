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
bool WriteFileAtomically(const QString& path, const std::function<bool(QIODevice&)>& writeBody,
                         QString* error = nullptr);

bool WriteFileAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// Writes all `size` bytes to `out`, carrying on after a short write, so that
// a failure (a full disk) ends in an error that `out` can name. True when
// every byte was written.
bool WriteAll(QIODevice& out, const char* data, qint64 size);

} // namespace kp
