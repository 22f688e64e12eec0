#pragma once
// What long work on the user-interface thread reports its progress to (the
// firmware update now; new long work too: docs/CONVENTIONS.md). The window
// that shows it lives in the user interface (ui/ModalProgress); the work
// sees only this, so that it runs without widgets in tests and tools.

#include <QString>

namespace kp {

class Progress {
public:
    virtual ~Progress() = default;

    // Position of the bar, 0 to 100.
    virtual void SetPos(int position) = 0;
    // Lets the user interface repaint and see input while the work blocks
    // its thread.
    virtual void PumpPendingMessages() = 0;
    virtual void SetStatusText(const QString& text) = 0;
    // The user cancelled; the work decides what it can still stop.
    virtual bool IsCancelled() const = 0;
    // Whether the display offers the user a way to cancel now.
    virtual void EnableCancel(bool enabled) = 0;
};

} // namespace kp
