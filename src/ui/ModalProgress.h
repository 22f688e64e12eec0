#pragma once
// The set-up every long command on the user-interface thread shares: the
// modal progress window "Task in progress..." with a status text and a bar
// from 0 to 100, and the guard that no second such run starts while one
// runs (the window's pump still delivers events).

#include "platform/Progress.h"
#include "ui/ProgressWnd.h"

#include <QString>

#include <optional>

namespace kp {

// The run's window is what its work reports to (kp::Progress).
class ModalProgress final : public Progress {
public:
    // Shows the window modal over the main window with `status`, unless a
    // modal run is going already: then nothing is shown and Started() is
    // false.
    explicit ModalProgress(const QString& status, bool cancelOffered = true);
    // Takes the window down if End has not, and lets the next run start.
    ~ModalProgress() override;
    ModalProgress(const ModalProgress&) = delete;
    ModalProgress& operator=(const ModalProgress&) = delete;

    bool Started() const { return m_window.has_value(); }
    // The window of a started run.
    CProgressWnd& Window() { return *m_window; }
    // Takes the window down now, giving the main window back: messages about
    // the outcome come after this, so that nothing covers them.
    void End();

    // Progress, on the window of a started run.
    void SetPos(int position) override { m_window->SetProgressPos(position); }
    void PumpPendingMessages() override { m_window->PumpPendingMessages(); }
    void SetStatusText(const QString& text) override { m_window->SetStatusText(text); }
    bool IsCancelled() const override { return m_window->IsCancelled(); }
    void EnableCancel(bool enabled) override { m_window->EnableCancelButton(enabled); }

private:
    std::optional<CProgressWnd> m_window;
};

} // namespace kp
