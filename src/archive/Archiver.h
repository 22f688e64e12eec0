#pragma once
// Archiving calls: for each call, its recording (if it has one) is copied
// into the store, then the call is inserted. A call already in the archive is
// not added again. Rows are committed in batches sized by time and bytes,
// many rows to a statement, each batch once its recordings are on disk (the next batch is copied meanwhile); a kill
// keeps every call of the committed batches, a cancel (checked between calls) or a failure commits the calls finished
// before it as well.
//
// The run holds the archive's writer lock from start to end. It may run on
// any thread; its database connection is its own.

#include "archive/ArchiveSummary.h"
#include "calllog/CallRecord.h"
#include "platform/Progress.h"

#include <QList>
#include <QString>

#include <atomic>
#include <vector>

class CCallList;

namespace kp::archive {

struct ArchiveRequest {
    // The calls, copied: the list they come from may change meanwhile.
    std::vector<CallRecord> calls;
    // The folder the calls' recording paths are relative to.
    QString root;
    // The call log the calls were read from, when there is one. Should it
    // vanish (the card was pulled), the run stops rather than archive the
    // remaining calls without their recordings.
    QString logPath;
    // The card's volume label, as seen.
    QString cardLabel;
    // Where the archive lives; empty: DefaultArchiveFolder().
    QString archiveFolder;
    // The shared archive's server (a libpq connection string) instead; the
    // folder is not used then.
    QString server;
    // How long to wait while another writer holds the archive; negative:
    // until it is done or the run is cancelled.
    int lockTimeoutMs = -1;
    // When set, the archive is backed up into this folder after the run
    // (BackUpArchive), still under the run's writer lock.
    QString backupFolder;
    // Reads every recording on the card again, even of calls archived before
    // from the same card file, and puts it in place of the stored copy: the
    // repair for damage the quick check cannot see (verify --data finds it).
    bool rereadRecordings = false;
};

// A request for `rows` of `calls` (in that order) below `root`, with the
// list's log and the label of the volume that holds `root`.
ArchiveRequest MakeRequest(const CCallList& calls, const QList<int>& rows, const QString& root);

// The label of the volume that holds `folder`, or empty text.
QString VolumeLabel(const QString& folder);

// Archives a request for a server: installed by the server's library
// (InstallServerArchiving), so that this library needs none of it.
using ServerArchiving = ArchiveSummary (*)(const ArchiveRequest& request, Progress* progress,
                                           const std::atomic<bool>* cancelled);
void SetServerArchiving(ServerArchiving run);

class Archiver {
public:
    // The most calls in one committed batch; a batch is committed sooner
    // after 64 MiB of recordings or half a second.
    static constexpr int kBatchCalls = 20000;

    // The run reports the calls done to `progress` (SetSteps), and a wait for
    // another writer as its status text; it is cancelled by Cancel().
    explicit Archiver(Progress* progress = nullptr);

    ArchiveSummary Run(const ArchiveRequest& request);

    // From any thread: the run stops before its next call.
    void Cancel() { m_cancelled.store(true); }
    bool IsCancelled() const { return m_cancelled.load(); }

    // Calls per committed batch (tests use small ones).
    void SetBatchSize(int calls) { m_batchCalls = calls > 0 ? calls : 1; }

private:
    Progress* m_progress;
    std::atomic<bool> m_cancelled{false};
    int m_batchCalls = kBatchCalls;
};

} // namespace kp::archive
