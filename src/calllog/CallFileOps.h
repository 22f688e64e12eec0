#pragma once
// The file work behind the call operations, without windows: where a call's
// recording lies, copying recordings to the call location, and deleting calls
// together with their recordings.
//
// Recording paths come from the card's log and are outside input: each goes
// through the path guard (SafePath.h) right before it is used, and a path
// that could reach outside its root is never opened, copied or deleted.

#include <QList>
#include <QString>

class CCallList;

namespace CallFileOps {

// The folder that the recordings of the log at `logPath` are relative to:
// the log's folder with a trailing '/'; empty when `logPath` is empty.
QString LogFolder(const QString& logPath);

// Where the system mounts removable media for this user (/run/media/USER or
// /media/USER, the first that exists), else "/"; with a trailing '/'.
QString RemovableMediaFolder();

// The full path of the recording of `row` below `root`, or empty when there
// is no such row, no root, or the recording path is not safe.
QString RecordingFullPath(const CCallList& calls, int row, const QString& root);

// Where Copy Calls puts `source`: the call location, '/' and the source's
// bare file name (its folders are not recreated). Empty when there is no
// call location or no name.
QString CopyDestination(const QString& callLocation, const QString& source);

// Copies the regular file `source` to `destination`, replacing a file of that
// name and keeping the source's modification time. The bytes go to a
// temporary file beside the destination that is renamed into place only when
// complete: a failure or a crash never leaves a half-written file under the
// destination's name. A symbolic link as `source` is refused. On failure
// *error (when not null) says why.
bool CopyFile(const QString& source, const QString& destination, QString* error = nullptr);

struct CopyOutcome {
    int copied = 0;
    int attempted = 0;
};

// Copies the recordings of `rows`, in the order given, from below `root` to
// the call location. Every row counts as an attempt; a missing recording, an
// unsafe recording path or a failed copy counts as a failure.
CopyOutcome CopyRecordings(const CCallList& calls, const QList<int>& rows, const QString& root,
                           const QString& callLocation);

// Deletes the calls of `rows` and their recordings below `root`. The log the
// calls were loaded from is rewritten first, crash-safely, with the other
// calls in their current order; only once it is in place are the recordings
// deleted (a recording that cannot be deleted, or whose path is not safe, is
// left alone) and the calls dropped from the list, which is then ordered
// newest first. A crash in between leaves recordings that no call lists,
// never listed calls without their recording.
//
// When the log cannot be rewritten, nothing changes (log, recordings, list),
// false is returned and *error (when not null) names the reason.
bool DeleteCalls(CCallList& calls, const QList<int>& rows, const QString& root, QString* error = nullptr);

} // namespace CallFileOps
