#pragma once
// Tells the desktop that long work has ended, when the user is looking at
// another window: a notification through the desktop's notification
// service (org.freedesktop.Notifications on the session bus). Without a
// session bus or a service nothing is shown and nothing waits.

#include <QString>

class QWidget;

namespace kp {

// Sends the notification unless `window`'s window, or a window of its own
// (a progress window, a box), is the active one; without a window, unless
// any window of the program is.
// Returns whether one was sent (the service may still be missing: the call
// does not wait for its answer).
bool NotifyIfInactive(const QWidget* window, const QString& summary, const QString& body);

// Sends it whatever window is active.
bool NotifyDesktop(const QString& summary, const QString& body);

} // namespace kp
