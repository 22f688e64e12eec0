#pragma once
// The Archive Calls command as the user sees it: the run on its own thread
// under the modal progress window, with Cancel, ending in the summary box;
// and the quiet archiving of an attached card's calls, which leaves the
// window alone.

#include "archive/Archiver.h"
#include "archive/ArchiveSummary.h"

#include <QObject>

#include <optional>

class QWidget;

namespace kp {

namespace archive {
class ArchiveJob;
}

// Archives `request` under the progress window "Task in progress..." (the
// main window disabled, Cancel and Escape stopping the run between two
// calls), then shows the summary in a message box owned by `owner`. A call
// while a run goes returns at once with a Busy summary.
archive::ArchiveSummary ArchiveWithProgress(QWidget* owner, archive::ArchiveRequest request);

// Archiving in the background, one run at a time.
class BackgroundArchiving : public QObject {
    Q_OBJECT
public:
    explicit BackgroundArchiving(QObject* parent = nullptr);
    // Cancels the run that goes and waits for it to stop (the call it is on).
    ~BackgroundArchiving() override;

    // Starts a run of `request`, or, while one goes, queues it for after that
    // run (replacing a request queued before).
    void Archive(archive::ArchiveRequest request);
    bool IsRunning() const { return m_job != nullptr; }

signals:
    // A run has ended.
    void finished(const kp::archive::ArchiveSummary& summary);

private:
    void StartNext();
    void OnJobFinished();

    archive::ArchiveJob* m_job = nullptr; // a child: its end cancels and waits for it
    std::optional<archive::ArchiveRequest> m_queued;
};

} // namespace kp
