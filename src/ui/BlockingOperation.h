#pragma once
// Work that runs on the user-interface thread and lets events through while
// it blocks (the firmware update under its progress window). A request to
// close the main window that arrives meanwhile (the window manager, a newer
// copy of the program, a termination signal) must not be carried out at
// once: the work would go on unseen, or be cut off while it writes to the
// card. Such a request is held: every running operation is asked to stop
// as soon as it safely can (the progress window is cancelled), and the close
// is carried out once the last operation has returned to the event loop.
//
// User-interface thread only.

#include <functional>

namespace kp {

class BlockingOperation {
public:
    // Begins an operation. `onCloseRequested` runs when a close is held while
    // it runs (at most once).
    explicit BlockingOperation(std::function<void()> onCloseRequested = {});
    // Ends it; when it was the last one and a close is held, the close is
    // carried out from the event loop.
    ~BlockingOperation();

    BlockingOperation(const BlockingOperation&) = delete;
    BlockingOperation& operator=(const BlockingOperation&) = delete;

    static bool IsRunning();

    // For the main window's close handling. While an operation runs, keeps
    // `carryOut` for later (a later request replaces an earlier one), asks
    // the operations to stop and returns true; otherwise returns false and
    // the caller closes now.
    static bool HoldClose(std::function<void()> carryOut);
    static bool IsCloseHeld();
    // From the moment a close is held until it has been carried out: the
    // work has been asked to stop, and the program is on its way out. What
    // the work would tell the user then is not shown (Seams.h).
    static bool IsClosePending();

private:
    std::function<void()> m_onCloseRequested;
};

} // namespace kp
