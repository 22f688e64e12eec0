/*
 * Runs an Archiver on a worker thread and passes its results back to the owner. The worker stores
 * the summary, then sets the finished flag, then queues the signal; the destructor cancels and
 * joins before the members the worker uses go away.
 */
#include "archive/CoreOnly.h"

#include "archive/ArchiveJob.h"

#include <QThread>

namespace kp::archive {

ArchiveJob::ArchiveJob(ArchiveRequest request, QObject* parent)
    : QObject(parent)
    , m_request(std::move(request))
    , m_archiver(&m_progress)
{ }

ArchiveJob::~ArchiveJob()
{
    if (m_thread) {
        m_archiver.Cancel();
        m_thread->wait();
        delete m_thread;
    }
}

void ArchiveJob::Start()
{
    if (m_thread)
        return;
    m_thread = QThread::create([this] {
        ArchiveSummary summary = m_archiver.Run(m_request);
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_summary = std::move(summary);
        }
        // Set only after the summary is stored, so whoever sees IsFinished() reads the complete
        // one.
        m_finished.store(true);
        // Queued to this object's thread; dropped if the object is gone.
        QMetaObject::invokeMethod(this, &ArchiveJob::finished, Qt::QueuedConnection);
    });
    m_thread->setObjectName(QStringLiteral("kp-archive"));
    m_thread->start(QThread::LowPriority);
}

void ArchiveJob::Cancel()
{
    m_archiver.Cancel();
}

void ArchiveJob::ShowProgressOn(Progress& display)
{
    // The display's cancel reaches the run only through this call, so a waiting window must repeat
    // it.
    m_progress.ShowOn(display);
    if (m_progress.IsCancelled())
        m_archiver.Cancel();
}

bool ArchiveJob::Wait(int ms)
{
    if (!m_thread)
        return IsFinished();
    return m_thread->wait(QDeadlineTimer(ms));
}

ArchiveSummary ArchiveJob::Summary() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_summary;
}

} // namespace kp::archive
