#pragma once
// An archiving run on a thread of its own, so that the window that started
// it keeps working: the Archive Calls command waits for it under the
// progress window, the archiving of an attached card does not wait at all.

#include "archive/Archiver.h"
#include "archive/ArchiveSummary.h"
#include "platform/SharedProgress.h"

#include <QObject>

#include <atomic>
#include <mutex>

class QThread;

namespace kp::archive {

class ArchiveJob : public QObject {
    Q_OBJECT
public:
    explicit ArchiveJob(ArchiveRequest request, QObject* parent = nullptr);
    // Cancels a run still going and waits for its thread.
    ~ArchiveJob() override;

    // Starts the run (once).
    void Start();
    // From any thread: the run stops before its next call.
    void Cancel();

    bool IsFinished() const { return m_finished.load(); }
    // Waits at most `ms` for the end of the run; true when it has ended.
    bool Wait(int ms);

    // The calls the run has done so far, from any thread.
    int Done() const { return int(m_progress.Done()); }
    // From the thread that started the run: what the run reported (a wait
    // for another writer as the status text, the share of calls done) onto
    // `display`, and the display's cancel to the run.
    void ShowProgressOn(Progress& display);

    // The run's summary, once IsFinished().
    ArchiveSummary Summary() const;

    // For tests: calls per committed batch.
    void SetBatchSize(int calls) { m_archiver.SetBatchSize(calls); }

signals:
    // The run has ended; delivered to this object's thread.
    void finished();

private:
    ArchiveRequest m_request;
    SharedProgress m_progress;
    Archiver m_archiver;
    QThread* m_thread = nullptr;
    std::atomic<bool> m_finished{false};
    mutable std::mutex m_mutex;
    ArchiveSummary m_summary;
};

} // namespace kp::archive
