#pragma once
// Return (or Enter) presses a focused button, as users of Linux desktops
// expect. Qt's push buttons do that only as a dialog's default button, and
// making them default buttons would let Return in any other control press
// the button that had the focus last.

class QAbstractButton;

namespace kp {

void PressOnReturn(QAbstractButton* button);

} // namespace kp
