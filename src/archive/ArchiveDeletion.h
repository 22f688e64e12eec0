#pragma once
// Deleting calls from the archive: their rows, then each of their recordings
// that no call left in the archive uses (two calls may share one stored
// recording). Under the writer lock, so that an archiving run never sees a
// recording vanish under a row it has just added. Rows go first, in one
// transaction: a kill after the commit leaves only files no row names, which
// the next writer's sweep removes.
//
// A protected call is never deleted: the rows are deleted with "and not
// protected" in the same transaction that looks, so a call protected a
// moment before is kept whatever its caller saw.

#include <QList>
#include <QString>

namespace kp::archive {

struct DeletionResult {
    enum class Outcome { Done, Busy, TooNew, Protected, Failed, NotAllowed };
    Outcome outcome = Outcome::Done;
    int callsDeleted = 0;
    int recordingsRemoved = 0;
    // The protected calls among those asked for: kept. With
    // ProtectedCalls::Refuse their presence made the outcome Protected and
    // nothing was deleted.
    QList<qint64> protectedIds;
    QString error; // Failed: why
};

struct DeletionOptions {
    enum class ProtectedCalls {
        Refuse, // one protected call among them: nothing is deleted
        Skip,   // the others are deleted
    };
    ProtectedCalls protectedCalls = ProtectedCalls::Refuse;
    // Gives the database's free pages back to the file system afterwards
    // (worth it after many calls).
    bool reclaimSpace = false;
};

// Deletes the calls with `ids` from the archive in `archiveFolder`; ids that
// are gone are passed over. Waits up to `lockTimeoutMs` for another writer.
DeletionResult DeleteArchivedCalls(const QString& archiveFolder, const QList<qint64>& ids, int lockTimeoutMs,
                                   const DeletionOptions& options = DeletionOptions());

} // namespace kp::archive
