#pragma once
// The application's main window, known to windows that are created without
// an owner or that hand the user back to it. The program sets it for the
// length of its modal run; it reads as null before and after, and when the
// window has been destroyed.

class QWidget;

namespace kp {

QWidget* AppMainWindow();
void SetAppMainWindow(QWidget* window);

} // namespace kp
