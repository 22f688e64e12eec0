#pragma once
// The file work behind the call operations, without windows: where a call's
// recording lies, copying recordings to the call location, and deleting calls
// together with their recordings.
//
// Recording paths come from the card's log and are outside input: each goes
// through the path guard (SafePath.h) right before it is used, and a path
// that could reach outside its root is never opened, copied or deleted.

#include "calllog/CallLogFile.h"

#include <QByteArray>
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
// unsafe recording path or a failed copy counts as a failure. A file that was
// in the call location before is replaced, but never one that this same call
// wrote: two recordings of the same bare name (2013/05/rec001.wav and
// 2013/06/rec001.wav) both arrive, the later one as "rec001 (2).wav" (then
// (3), and so on, the first name that is free).
CopyOutcome CopyRecordings(const CCallList& calls, const QList<int>& rows, const QString& root,
                           const QString& callLocation);

// What the user saw when asked about the calls of `rows`. An operation that
// waits for an answer acts only when, after the wait, it sees the same: the
// same drive root and recordings folder, the same log (path and file), and
// rows that still hold the same calls. Another card, a removed card, a
// reloaded or rewritten log all differ.
struct CallsSeen {
    QString driveRoot;
    QString recordingsRoot;
    QString logPath;
    CallLogFile::FileIdentity log;
    QList<int> rows;
    QByteArray calls; // the stored bytes of the rows' calls, in row order
    bool operator==(const CallsSeen&) const = default;
};
CallsSeen See(const CCallList& calls, const QList<int>& rows, const QString& recordingsRoot, const QString& driveRoot);

struct DeleteResult {
    enum class Status {
        Deleted,         // the log was rewritten without the calls
        LogChanged,      // the log is not the file that was read (or is gone): nothing changed
        LogNotRewritten, // the rewrite failed: nothing changed
    };
    Status status = Status::Deleted;
    QString error = {}; // why, when not Deleted
    // Deleted: recordings of the deleted calls that could not be deleted and
    // stay on the card (ones already missing not counted), and why the first
    // of them stayed.
    int recordingsLeft = 0;
    QString leftReason = {};
    explicit operator bool() const { return status == Status::Deleted; }
};

// Deletes the calls of `rows` and their recordings below `root`. The log the
// calls were loaded from is rewritten first, crash-safely, with the other
// calls in their current order; only once it is in place are the recordings
// deleted and the calls dropped from the list, which is then ordered newest
// first. A crash in between leaves recordings that no call lists, never
// listed calls without their recording.
//
// The log is rewritten only when its path still names the regular file that
// was read (device, size and modification time, and the inode where the file
// system keeps inode numbers: not on FAT or exFAT cards) and that file still
// holds the calls to delete; otherwise, or when the rewrite fails, nothing
// changes (log, recordings, list).
//
// Only regular files below `root` reached without a link are deleted, and
// never the log itself nor a file that a call left in the log still names
// (files are compared by device and inode, or on FAT and exFAT by the path
// regardless of letter case: on a FAT card "calllog.dat" is the log too).
DeleteResult DeleteCalls(CCallList& calls, const QList<int>& rows, const QString& root);

} // namespace CallFileOps
