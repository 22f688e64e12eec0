// The end of long work told to the desktop: a notification through
// org.freedesktop.Notifications on a private session bus (a real
// dbus-daemon started by the test), and nothing at all without the service.
#include "ui/DesktopNotification.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// The service's one method the program calls, recording what it was told.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Seen {
        QString app;
        QString summary;
        QString body;
    };
    QList<Seen> seen;

public slots:
    uint Notify(const QString& app, uint, const QString&, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap&, int)
    {
        seen.append({app, summary, body});
        return uint(seen.size());
    }
};

class DesktopNotificationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            GTEST_SKIP() << "no dbus-daemon";
        m_bus.start(daemon,
                    {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                     QStringLiteral("--address=unix:dir=") + m_dir.path()});
        ASSERT_TRUE(m_bus.waitForStarted(5000));
        QElapsedTimer timer;
        timer.start();
        while (!m_bus.canReadLine() && timer.elapsed() < 5000)
            m_bus.waitForReadyRead(100);
        const QByteArray address = m_bus.readLine().trimmed();
        ASSERT_FALSE(address.isEmpty());
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        m_address = QString::fromUtf8(address);
    }
    void TearDown() override
    {
        if (m_bus.state() != QProcess::NotRunning) {
            m_bus.terminate();
            m_bus.waitForFinished(5000);
        }
    }

    QTemporaryDir m_dir;
    QProcess m_bus;
    QString m_address;
};

TEST_F(DesktopNotificationTest, TellsTheServiceWhenThereIsOneAndNothingOtherwise)
{
    // No service on the bus: nothing is sent, nothing waits.
    EXPECT_FALSE(kp::NotifyDesktop(QStringLiteral("Archive Calls"), QStringLiteral("nobody listens")));

    QDBusConnection service = QDBusConnection::connectToBus(m_address, QStringLiteral("notifications"));
    ASSERT_TRUE(service.isConnected());
    FakeNotifications notifications;
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notifications,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.Notifications")));

    // A window in front: the user sees the outcome there.
    QWidget window;
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_FALSE(kp::NotifyIfInactive(&window, QStringLiteral("Archive Calls"), QStringLiteral("in front")));

    // A window of its own in front (a box, a progress window): still in view.
    QWidget box(&window, Qt::Dialog);
    box.show();
    box.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
    EXPECT_FALSE(kp::NotifyIfInactive(&window, QStringLiteral("Archive Calls"), QStringLiteral("its box")));
    box.hide();

    // Behind another: the desktop is told.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_TRUE(kp::NotifyIfInactive(&window, QStringLiteral("Archive Calls"), QStringLiteral("Archived 3 new calls")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !notifications.seen.isEmpty(); }, 5000));
    ASSERT_EQ(notifications.seen.size(), 1);
    EXPECT_EQ(notifications.seen[0].app, QStringLiteral("Kov Parlex"));
    EXPECT_EQ(notifications.seen[0].summary, QStringLiteral("Archive Calls"));
    EXPECT_EQ(notifications.seen[0].body, QStringLiteral("Archived 3 new calls"));
    QDBusConnection::disconnectFromBus(QStringLiteral("notifications"));
}

} // namespace

#include "DesktopNotificationTest.moc"
