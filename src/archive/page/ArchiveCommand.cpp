#include "archive/page/ArchiveCommand.h"

#include "archive/ArchiveJob.h"
#include "platform/Resources.h"
#include "ui/ModalProgress.h"
#include "ui/Seams.h"

namespace kp {
namespace {

// How long the user-interface thread waits for the run between two looks at
// the progress window: short enough to paint smoothly.
constexpr int kPumpIntervalMs = 30;

QMessageBox::Icon SummaryIcon(const archive::ArchiveSummary& summary)
{
    using Outcome = archive::ArchiveSummary::Outcome;
    return summary.outcome == Outcome::Done || summary.outcome == Outcome::Cancelled ? QMessageBox::Information
                                                                                     : QMessageBox::Warning;
}

} // namespace

archive::ArchiveSummary ArchiveWithProgress(QWidget* owner, archive::ArchiveRequest request)
{
    archive::ArchiveSummary summary;
    {
        // The progress window's pump delivers events: never start a second
        // run inside the first.
        const QString archiving = LoadResString(ids::IDS_ARCHIVING_CALLS);
        ModalProgress modal(archiving);
        if (!modal.Started()) {
            summary.outcome = archive::ArchiveSummary::Outcome::Busy;
            return summary;
        }
        archive::ArchiveJob job(std::move(request));
        job.Start();
        while (!job.Wait(kPumpIntervalMs)) {
            job.ShowProgressOn(modal);
            modal.PumpPendingMessages();
        }
        modal.End(); // gives the main window back
        summary = job.Summary();
    }
    Seams().ShowMessage(owner, LoadResString(ids::IDS_PRODUCT_NAME), archive::SummaryText(summary),
                        SummaryIcon(summary), QMessageBox::Ok);
    return summary;
}

BackgroundArchiving::BackgroundArchiving(QObject* parent) : QObject(parent) { }

BackgroundArchiving::~BackgroundArchiving() = default;

void BackgroundArchiving::Archive(archive::ArchiveRequest request)
{
    m_queued = std::move(request);
    if (!m_job)
        StartNext();
}

void BackgroundArchiving::StartNext()
{
    if (!m_queued)
        return;
    m_job = new archive::ArchiveJob(std::move(*m_queued), this);
    m_queued.reset();
    connect(m_job, &archive::ArchiveJob::finished, this, &BackgroundArchiving::OnJobFinished);
    m_job->Start();
}

void BackgroundArchiving::OnJobFinished()
{
    const archive::ArchiveSummary summary = m_job->Summary();
    m_job->deleteLater(); // it is the sender
    m_job = nullptr;
    emit finished(summary);
    StartNext();
}

} // namespace kp
