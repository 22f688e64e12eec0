// The program on a real desktop: an X server with the openbox window manager
// (with-openbox.sh), input given through the X server with xdotool, and what
// the window manager did read back with xprop. What the offscreen platform
// cannot show: how the window manager types, stacks and decorates the
// progress window; that a failed update's message lies above it and takes a
// real click; and that clicks and Alt+F4 given to the busy main window act
// neither during the update nor after it.
#include "app/AppTestSupport.h"

#include "app/KovSDRecorderDlg.h"
#include "app/KovTabCtrl.h"
#include "calllog/page/CallLogDlg.h"
#include "calllog/page/FirmwareUpdateCommand.h"
#include "Common/LogFile.h"
#include "DemoCard.h"
#include "firmware/api/FirmwareModule.h"
#include "platform/ProgramModule.h"
#include "platform/VolumeSource.h"
#include "settings/Settings.h"
#include "support/EndWithTest.h"
#include "ui/AppMainWindow.h"
#include "ui/ProgressWnd.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>

using apptest::WaitFor;

namespace {

// The motif hints' function bits a window manager may offer.
constexpr quint64 kMotifFunctions = 1;
constexpr quint64 kMotifMinimize = 8;
constexpr quint64 kMotifMaximize = 16;
constexpr quint64 kMotifClose = 32;

// Runs an X tool and returns what it printed.
QString RunTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    kptest::EndWithTest(process);
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

QString Hex(WId window)
{
    return QStringLiteral("0x%1").arg(quint64(window), 0, 16);
}

// A property of `window` (or of the root window) as xprop prints it, after
// its '=' or '#'.
QStringList Values(WId window, const char* property)
{
    const QStringList where = window ? QStringList{QStringLiteral("-id"), Hex(window)} : QStringList{"-root"};
    const QString line = RunTool(QStringLiteral("xprop"), where + QStringList{QString::fromLatin1(property)});
    const qsizetype start = std::max(line.indexOf(u'='), line.indexOf(u'#'));
    if (start < 0)
        return {};
    QStringList values = line.mid(start + 1).split(u',', Qt::SkipEmptyParts);
    for (QString& value : values)
        value = value.trimmed();
    return values;
}

QList<quint64> Numbers(WId window, const char* property)
{
    QList<quint64> numbers;
    for (const QString& value : Values(window, property))
        numbers.append(value.toULongLong(nullptr, 0));
    return numbers;
}

// The windows the window manager manages, bottom to top.
QList<quint64> Stacking()
{
    return Numbers(0, "_NET_CLIENT_LIST_STACKING");
}

bool Managed(WId window)
{
    return Numbers(0, "_NET_CLIENT_LIST").contains(quint64(window));
}

// The ICCCM state the window manager gives a window: "Normal" or "Iconic".
QString WindowState(WId window)
{
    const QString text =
        RunTool(QStringLiteral("xprop"), {QStringLiteral("-id"), Hex(window), QStringLiteral("WM_STATE")});
    const qsizetype at = text.indexOf(QLatin1String("window state: "));
    return at < 0 ? QString() : text.mid(at + 14).section(u'\n', 0, 0).trimmed();
}

// Lets the work's progress window pump until `done` (at most `ms`), as the
// work does between its steps.
bool PumpUntil(CProgressWnd& progress, const std::function<bool()>& done, int ms = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        progress.PumpPendingMessages();
        QThread::msleep(20);
    }
    return true;
}

void Click(const QPoint& global)
{
    RunTool(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
             QStringLiteral("click"), QStringLiteral("1")});
}

QPoint GlobalCentre(const QWidget* widget)
{
    return widget->mapToGlobal(widget->rect().center());
}

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        theLogFile.SetLevel(0);
        const QString card = m_env.Path("card");
        ASSERT_TRUE(kp::MakeDemoCard(card));
        const QString mountInfo = m_env.Path("mountinfo");
        apptest::WriteFile(mountInfo, "20 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n");
        CKovSDRecorderDlg::CardSources sources;
        sources.volumes = std::make_shared<kp::ListVolumeSource>(
            QList<kp::Volume>{{card, card + QLatin1Char('/'), QStringLiteral("vfat"), QStringLiteral("card"), -1}});
        sources.mountInfoPath = mountInfo;

        m_window = std::make_unique<CKovSDRecorderDlg>(sources);
        m_window->OnInitDialog();
        kp::SetAppMainWindow(m_window.get());
        ASSERT_TRUE(WaitFor([&] { return Managed(m_window->winId()); })) << "openbox manages the window";
        m_page = m_window->TabCtrl()->CallLogPageObject();
        ASSERT_GT(m_page->Calls().Count(), 0) << "the card's calls are shown";
    }
    void TearDown() override
    {
        kp::SetAppMainWindow(nullptr);
        m_window.reset();
        delete CSettings::GetInstance();
    }

    // Update Firmware runs `work` in place of the update, under the page's
    // command as the update does.
    void RunAsUpdate(std::function<void()> work)
    {
        m_page->SetCommandHandler(CCallLogDlg::Command::UpdateFirmware, [work](CCallLogDlg&) { work(); });
        m_page->OnUpdateFirmware();
    }

    apptest::XdgEnvironment m_env;
    std::unique_ptr<CKovSDRecorderDlg> m_window;
    CCallLogDlg* m_page = nullptr;
};

// A dialog of the main window: the window manager keeps it above that window
// only, so another program can come in front of it; it asks for no window
// buttons, and a main window minimised with it comes back when the work ends.
TEST_F(DesktopTest, TheProgressWindowIsADialogAboveItsOwnerOnly)
{
    const WId main = m_window->winId();
    RunAsUpdate([&] {
        CProgressWnd progress(QStringLiteral("Task in progress..."));
        ASSERT_TRUE(progress.BeginModal());
        const WId window = progress.Window()->winId();
        ASSERT_TRUE(PumpUntil(progress, [&] { return Managed(window); }));

        EXPECT_EQ(Values(window, "_NET_WM_WINDOW_TYPE").value(0), QStringLiteral("_NET_WM_WINDOW_TYPE_DIALOG"));
        EXPECT_EQ(Numbers(window, "WM_TRANSIENT_FOR"), QList<quint64>{quint64(main)});
        EXPECT_FALSE(Values(window, "_NET_WM_STATE").contains(QStringLiteral("_NET_WM_STATE_ABOVE")));
        const QList<quint64> motif = Numbers(window, "_MOTIF_WM_HINTS");
        ASSERT_GE(motif.size(), 2);
        EXPECT_TRUE(motif[0] & kMotifFunctions);
        EXPECT_EQ(motif[1] & (kMotifMinimize | kMotifMaximize | kMotifClose), 0u) << Hex(WId(motif[1])).toStdString();
        EXPECT_FALSE(
            Values(window, "_NET_WM_ALLOWED_ACTIONS").contains(QStringLiteral("_NET_WM_ACTION_MAXIMIZE_VERT")));
        QList<quint64> stacking = Stacking();
        EXPECT_GT(stacking.indexOf(window), stacking.indexOf(main)) << "above its owner";

        // Another program comes to the front: it covers the progress window.
        if (!QStandardPaths::findExecutable(QStringLiteral("xlogo")).isEmpty()) {
            QProcess other;
            kptest::EndWithTest(other);
            other.start(QStringLiteral("xlogo"), {QStringLiteral("-geometry"), QStringLiteral("300x300+0+0")});
            ASSERT_TRUE(other.waitForStarted());
            WId logo = 0;
            ASSERT_TRUE(PumpUntil(progress, [&] {
                const QStringList found =
                    RunTool(QStringLiteral("xdotool"),
                            {QStringLiteral("search"), QStringLiteral("--class"), QStringLiteral("xlogo")})
                        .split(u'\n', Qt::SkipEmptyParts);
                for (const QString& id : found)
                    if (Managed(WId(id.toULongLong())))
                        logo = WId(id.toULongLong());
                return logo != 0;
            }));
            RunTool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QString::number(logo)});
            EXPECT_TRUE(PumpUntil(
                progress,
                [&] {
                    stacking = Stacking();
                    return stacking.indexOf(logo) > stacking.indexOf(window);
                },
                3000))
                << "another program's window stays under the progress window";
            other.kill();
            other.waitForFinished();
        }

        // Minimised with its progress window (openbox offers it whatever the
        // window asks for): the main window comes back when the work ends.
        RunTool(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), Hex(window)});
        EXPECT_TRUE(PumpUntil(
            progress, [&] { return WindowState(main) == QLatin1String("Iconic"); }, 3000));
        progress.DestroyWindow();
    });
    EXPECT_TRUE(WaitFor([&] { return WindowState(main) == QLatin1String("Normal"); }, 5000));
}

// An update that fails (the server refuses the connection) says so in a
// message box. The box lies above the progress window (or the progress
// window has gone), nothing covers its OK button, and a real click on it
// ends it.
TEST_F(DesktopTest, AFailedUpdatesMessageLiesAboveTheProgressWindowAndTakesARealClick)
{
    // A port nobody listens on.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    apptest::WriteFile(m_env.ConfigFolder(QStringLiteral("Kov Parlex"), true) + QStringLiteral("global.xml"),
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<profile version=\"1\">\n"
                       "    <section name=\"settings\">\n"
                       "        <FirmwareServer>127.0.0.1:" +
                           QByteArray::number(port) +
                           "</FirmwareServer>\n"
                           "        <FirmwareFolder>/downloads/TK310/</FirmwareFolder>\n"
                           "    </section>\n</profile>\n");
    CSettings::GetInstance()->Load();

    struct Seen {
        bool found = false;
        QString text;
        bool enabled = false;
        bool progressShown = false;
        bool aboveProgress = false;
        bool okAtItsPlace = false;
        bool okClicked = false;
    } seen;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (seen.found || !box || !box->isVisible() || !Managed(box->winId()))
            return;
        seen.found = true;
        poll.stop();
        seen.text = box->text();
        seen.enabled = box->isEnabled();
        QWidget* progress = CProgressWnd::ShownModalWindow();
        seen.progressShown = progress != nullptr;
        const QList<quint64> stacking = Stacking();
        seen.aboveProgress = !progress || stacking.indexOf(box->winId()) > stacking.indexOf(progress->winId());
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        ASSERT_NE(ok, nullptr);
        seen.okAtItsPlace = QApplication::widgetAt(GlobalCentre(ok)) == ok;
        QObject::connect(box, &QMessageBox::buttonClicked, box,
                         [&seen, ok](QAbstractButton* button) { seen.okClicked = button == ok; });
        // Through the X server, as the user clicks; the box's own loop
        // delivers it.
        QProcess::startDetached(QStringLiteral("xdotool"),
                                {QStringLiteral("mousemove"), QString::number(GlobalCentre(ok).x()),
                                 QString::number(GlobalCentre(ok).y()), QStringLiteral("click"), QStringLiteral("1")});
        QTimer::singleShot(10000, box, [box] { box->done(QMessageBox::Cancel); }); // a box nobody can click
    });
    poll.start();
    // The program's own update: its module, from the build tree.
    kp::ProgramModule module(QString::fromLatin1(kp::kFirmwareModuleFile), QStringLiteral(KP_TEST_MODULES_DIR));
    m_page->SetCommandHandler(CCallLogDlg::Command::UpdateFirmware, [&module](CCallLogDlg& page) {
        kp::RunFirmwareUpdateCommand(page, page.Session(), module);
    });
    m_page->OnUpdateFirmware();

    ASSERT_TRUE(seen.found) << "a message box was shown";
    // The fixed message, then its reason on a line of its own.
    EXPECT_TRUE(seen.text.startsWith(QStringLiteral("Unable to download firmware\n\n"))) << seen.text.toStdString();
    EXPECT_TRUE(seen.enabled);
    EXPECT_TRUE(seen.aboveProgress) << (seen.progressShown ? "under the progress window" : "");
    EXPECT_TRUE(seen.okAtItsPlace) << "something covers the OK button";
    EXPECT_TRUE(seen.okClicked) << "the click reached the box";
    EXPECT_TRUE(m_window->isEnabled());
}

// Clicks given to the main window while the work holds the thread wait in
// the X server's queue; they are dropped when the work ends, not carried out
// then. Alt+F4 on the main window during the work cancels the progress
// window and closes the main window once the work has returned.
TEST_F(DesktopTest, ClicksAndAltF4OnTheBusyMainWindowWaitForTheEndOfTheWork)
{
    apptest::RecordingSeams seams; // an Import that slipped through opens no real chooser
    QWidget* import = m_page->GetDlgItem(CCallLogDlg::IDC_IMPORT);
    QSignalSpy importClicked(qobject_cast<QPushButton*>(import), &QPushButton::clicked);
    const WId main = m_window->winId();

    // Clicks while the work lets nothing through, up to its end.
    RunAsUpdate([&] {
        CProgressWnd progress(QStringLiteral("Task in progress..."));
        ASSERT_TRUE(progress.BeginModal());
        ASSERT_TRUE(PumpUntil(progress, [&] { return Managed(progress.Window()->winId()); }));
        Click(GlobalCentre(import));
        Click(GlobalCentre(import));
        QThread::msleep(300);
        progress.DestroyWindow();
    });
    for (int pass = 0; pass < 10; ++pass) {
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
    EXPECT_EQ(importClicked.count(), 0) << "the clicks were carried out after the work";
    EXPECT_TRUE(import->isEnabled());

    // Alt+F4 on the main window while the work runs.
    bool cancelled = false;
    bool openAtTheEnd = false;
    RunAsUpdate([&] {
        CProgressWnd progress(QStringLiteral("Task in progress..."));
        ASSERT_TRUE(progress.BeginModal());
        ASSERT_TRUE(PumpUntil(progress, [&] { return Managed(progress.Window()->winId()); }));
        RunTool(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), Hex(main)});
        // The key goes to the window openbox holds active, which follows the
        // X focus only once openbox has seen the change: under load that can
        // be after the X server's focus has moved.
        ASSERT_TRUE(PumpUntil(
            progress,
            [&] {
                return RunTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}).trimmed().toULongLong() ==
                    quint64(main) &&
                    Numbers(0, "_NET_ACTIVE_WINDOW").value(0) == quint64(main);
            },
            10000))
            << "the main window took the focus";
        RunTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("alt+F4")});
        cancelled = PumpUntil(
            progress, [&] { return progress.IsCancelled(); }, 10000);
        // The rest of the work, still writing to the card.
        PumpUntil(
            progress, [] { return false; }, 300);
        openAtTheEnd = m_window->isVisible();
        progress.DestroyWindow();
    });
    EXPECT_TRUE(cancelled) << "Alt+F4 cancelled the progress window";
    EXPECT_TRUE(openAtTheEnd) << "the window stayed while the work ran";
    EXPECT_TRUE(WaitFor([&] { return !m_window->isVisible(); }, 5000)) << "closed once the work had returned";
    EXPECT_EQ(importClicked.count(), 0);
}

} // namespace
