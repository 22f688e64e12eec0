#pragma once
// An archiving run on a thread of its own, so that the window that started
// it keeps working: the Archive Calls command waits for it under the
// progress window, the archiving of an attached card does not wait at all.

#include "archive/Archiver.h"
#include "archive/ArchiveSummary.h"

#include <QObject>

#include <atomic>
#include <memory>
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

    // What the run has done so far, from any thread.
    int Done() const { return m_done.load(); }
    int Total() const { return m_total; }
    bool IsWaitingForArchive() const { return m_waiting.load(); }

    // The run's summary, once IsFinished().
    ArchiveSummary Summary() const;

    // For tests: calls per committed batch.
    void SetBatchSize(int calls) { m_archiver.SetBatchSize(calls); }

signals:
    // The run has ended; delivered to this object's thread.
    void finished();

private:
    class Report;

    ArchiveRequest m_request;
    std::unique_ptr<Report> m_report;
    Archiver m_archiver;
    QThread* m_thread = nullptr;
    int m_total = 0;
    std::atomic<int> m_done{0};
    std::atomic<bool> m_waiting{false};
    std::atomic<bool> m_finished{false};
    mutable std::mutex m_mutex;
    ArchiveSummary m_summary;
};

} // namespace kp::archive
