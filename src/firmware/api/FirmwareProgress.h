#pragma once
// What the firmware update reports its progress to. The window that shows it
// lives in the user interface; the update only sees this interface, so that
// it runs without widgets in tests and tools.

#include <QString>

namespace kp {

class FirmwareProgress {
public:
    virtual ~FirmwareProgress() = default;

    // Position of the bar, 0 to 100.
    virtual void SetPos(int position) = 0;
    // Lets the user interface repaint and see input while the update blocks
    // its thread.
    virtual void PumpPendingMessages() = 0;
    virtual void SetStatusText(const QString& text) = 0;
    // The user cancelled. Until the copy onto the card begins the update
    // stops; from then on it carries on without showing progress.
    virtual bool IsCancelled() const = 0;
    // Whether the display offers the user a way to cancel now.
    virtual void EnableCancel(bool enabled) = 0;
};

// The update's view of its progress display, which may be absent or
// cancelled: then reports change nothing on it, but the display is still
// pumped, so that the program keeps painting while the update finishes.
class FirmwareProgressReport {
public:
    FirmwareProgressReport(FirmwareProgress* progress, QString statusText)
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

    FirmwareProgress* m_progress;
    QString m_statusText;
};

} // namespace kp
