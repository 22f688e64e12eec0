#pragma once
// The firmware update's view of the program's one progress interface
// (platform/Progress).

#include "platform/Progress.h"

#include <QString>

namespace kp {

// The update's view of its progress display, which may be absent or
// cancelled: then reports change nothing on it, but the display is still
// pumped, so that the program keeps painting while the update finishes.
// Until the copy onto the card begins a cancel stops the update; from then
// on it carries on without showing progress.
class FirmwareProgressReport {
public:
    FirmwareProgressReport(Progress* progress, QString statusText)
        : m_progress(progress)
        , m_statusText(std::move(statusText))
    { }

    // A step of a phase: position, pump, and the status text again.
    void Step(int position) const
    {
        if (!Showing()) {
            Pump();
            return;
        }
        m_progress->SetPos(position);
        m_progress->PumpPendingMessages();
        m_progress->SetStatusText(m_statusText);
    }

    // A transfer's or a copy's progress: position and pump only.
    void Transfer(int position) const
    {
        if (Showing())
            m_progress->SetPos(position);
        Pump();
    }

    // Lets the display paint and see input, without a new position; after a
    // cancel only painting (the display drops input then).
    void Pump() const
    {
        if (m_progress)
            m_progress->PumpPendingMessages();
    }

    void AllowCancel(bool allowed) const
    {
        if (Showing())
            m_progress->EnableCancel(allowed);
    }

    bool Cancelled() const { return m_progress && m_progress->IsCancelled(); }

private:
    bool Showing() const { return m_progress && !m_progress->IsCancelled(); }

    Progress* m_progress;
    QString m_statusText;
};

} // namespace kp
