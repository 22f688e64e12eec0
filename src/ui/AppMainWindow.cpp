#include "ui/AppMainWindow.h"

#include <QPointer>
#include <QWidget>

namespace kp {
namespace {

// User-interface thread only, like every window.
QPointer<QWidget>& MainWindowSlot()
{
    static QPointer<QWidget> window;
    return window;
}

} // namespace

QWidget* AppMainWindow()
{
    return MainWindowSlot();
}

void SetAppMainWindow(QWidget* window)
{
    MainWindowSlot() = window;
}

} // namespace kp
