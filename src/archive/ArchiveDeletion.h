#pragma once
// Deleting calls from the archive: their rows, then each of their recordings
// that no call left in the archive uses (two calls may share one stored
// recording). Under the writer lock, so that an archiving run never sees a
// recording vanish under a row it has just added. Rows go first, in one
// transaction: a kill after the commit leaves only files no row names, which
// the next writer's sweep removes.

#include <QList>
#include <QString>

namespace kp::archive {

struct DeletionResult {
    enum class Outcome { Done, Busy, TooNew, Failed, NotAllowed };
    Outcome outcome = Outcome::Done;
    int callsDeleted = 0;
    int recordingsRemoved = 0;
    QString error; // Failed: why
};

// Deletes the calls with `ids` from the archive in `archiveFolder`; ids that
// are gone are passed over. Waits up to `lockTimeoutMs` for another writer.
DeletionResult DeleteArchivedCalls(const QString& archiveFolder, const QList<qint64>& ids, int lockTimeoutMs);

} // namespace kp::archive
