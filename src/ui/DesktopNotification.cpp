#include "ui/DesktopNotification.h"

#include "platform/Resources.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFileInfo>
#include <QGuiApplication>
#include <QVariantMap>
#include <QWidget>

namespace kp {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// A service that runs, or that the bus starts when asked.
bool HaveService(const QDBusConnection& bus)
{
    const QDBusConnectionInterface* busInterface = bus.interface();
    if (!busInterface)
        return false;
    if (busInterface->isServiceRegistered(kService))
        return true;
    const QDBusReply<QStringList> activatable = busInterface->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(kService);
}

// Whether the user looks at `window`'s window: it is the active one, or a
// window of its own is (a progress window, a box). Without a window: any
// window of the program.
bool InFront(const QWidget* window)
{
    const QWidget* active = QApplication::activeWindow();
    if (!active || !window)
        return active != nullptr;
    const QWidget* top = window->window();
    for (const QWidget* w = active; w; w = w->parentWidget() ? w->parentWidget()->window() : nullptr) {
        if (w == top)
            return true;
    }
    return false;
}

} // namespace

bool NotifyDesktop(const QString& summary, const QString& body)
{
    // Only a session bus that is there: without one the bus library would
    // try to start one of its own.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") &&
        (runtime.isEmpty() || !QFileInfo::exists(runtime + QStringLiteral("/bus"))))
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !HaveService(bus))
        return false;
    QDBusMessage notify = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QGuiApplication::desktopFileName());
    notify << LoadResString(ids::IDS_PRODUCT_NAME)                  // app_name
           << uint(0)                                               // replaces_id
           << QGuiApplication::desktopFileName()                    // app_icon: the installed icon's name
           << summary << body << QStringList() << hints << int(-1); // expire_timeout: the server's default
    // Not waited for: a busy or missing server never holds the window.
    return bus.send(notify);
}

bool NotifyIfInactive(const QWidget* window, const QString& summary, const QString& body)
{
    if (InFront(window))
        return false;
    return NotifyDesktop(summary, body);
}

} // namespace kp
