// The progress window in the running program: the Update Firmware button
// starts long work that shows the window modally over the main window, in the
// order the firmware update uses it.
//
// With KP_PROGRESS_SCREENSHOT=file.png (and a real display, for instance
// xvfb-run with QT_QPA_PLATFORM=xcb) the screen is saved while the window
// shows, to look at.
#include "app/AppTestSupport.h"

#include "app/KovSDRecorderApp.h"
#include "app/KovTabCtrl.h"
#include "calllog/page/CallLogDlg.h"
#include "card/CardLocator.h"
#include "Common/LogFile.h"
#include "DemoCard.h"
#include "platform/Resources.h"
#include "platform/VolumeSource.h"
#include "settings/Settings.h"
#include "ui/AppMainWindow.h"
#include "ui/ProgressWnd.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using apptest::WaitFor;

namespace {

// What the work saw while the progress window was modal.
struct Seen {
    bool ran = false;
    QWidget* owner = nullptr;
    QWidget* mainWindow = nullptr;
    QPoint windowCentre;
    QPoint mainCentre;
    bool mainEnabledWhileModal = true;
    bool importEnabledWhileModal = true;
    int importClicks = 0;
    bool cancelled = false;
    bool windowGoneAfterCancel = false;
    bool mainEnabledAfterCancel = true;
    bool mainEnabledAfterDestroy = false;
};

void SaveScreenIfAsked(QWidget* window)
{
    const QString path = qEnvironmentVariable("KP_PROGRESS_SCREENSHOT");
    if (path.isEmpty())
        return;
    // Give the window system time to map and paint both windows.
    QElapsedTimer shown;
    shown.start();
    while (shown.elapsed() < 1500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    window->screen()->grabWindow(0).save(path);
}

// The firmware update's use of the window: title 109, cancel disabled, range
// 0 to 100, status 1023, pump, modal; then steps until the user presses
// Escape; then destroyed.
void RunLongWork(CCallLogDlg& page, Seen* seen)
{
    seen->ran = true;
    auto* progress = new CProgressWnd(kp::LoadResString(kp::ids::IDS_TASK_IN_PROGRESS));
    progress->EnableCancelButton(false);
    progress->SetProgressRange(0, 100, 1);
    progress->SetStatusText(kp::LoadResString(kp::ids::IDS_SCANNING));
    progress->PumpPendingMessages();
    ASSERT_TRUE(progress->BeginModal());

    QWidget* window = progress->Window();
    QWidget* main = page.window();
    seen->owner = window->parentWidget();
    seen->mainWindow = main;
    seen->windowCentre = window->geometry().center();
    seen->mainCentre = main->geometry().center();
    seen->mainEnabledWhileModal = main->isEnabled();
    auto* import = qobject_cast<QPushButton*>(page.GetDlgItem(CCallLogDlg::IDC_IMPORT));
    seen->importEnabledWhileModal = import->isEnabled();
    QSignalSpy importClicked(import, &QPushButton::clicked);

    for (int step = 0; step <= 60 && !progress->IsCancelled(); step += 5) {
        progress->SetProgressPos(step);
        progress->PumpPendingMessages();
    }
    SaveScreenIfAsked(window);

    // The user tries the main window, then presses Escape.
    const QPoint centre = import->rect().center();
    QCoreApplication::postEvent(import,
                                new QMouseEvent(QEvent::MouseButtonPress, centre, centre, import->mapToGlobal(centre),
                                                Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(import,
                                new QMouseEvent(QEvent::MouseButtonRelease, centre, centre, import->mapToGlobal(centre),
                                                Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    for (int step = 65; step <= 100; step += 5) {
        if (!progress->IsCancelled()) {
            progress->SetProgressPos(step);
            progress->PumpPendingMessages();
        }
    }
    seen->importClicks = static_cast<int>(importClicked.count());
    seen->cancelled = progress->IsCancelled();
    // The work goes on without the window, the main window still disabled.
    QCoreApplication::processEvents();
    seen->windowGoneAfterCancel = progress->Window() == nullptr;
    seen->mainEnabledAfterCancel = main->isEnabled();

    progress->DestroyWindow();
    delete progress;
    seen->mainEnabledAfterDestroy = main->isEnabled();
}

TEST(ProgressOverMainWindow, UpdateFirmwareWorkDisablesTheMainWindowUntilTheWindowIsDestroyed)
{
    theLogFile.SetLevel(0);
    apptest::XdgEnvironment env;
    apptest::RecordingSeams seams;
    const QString card = env.Path("card");
    ASSERT_TRUE(kp::MakeDemoCard(card));
    const QString mountInfo = env.Path("mountinfo");
    apptest::WriteFile(mountInfo,
                       "20 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                       "100 20 0:100 / " +
                           QFile::encodeName(card) + " rw,relatime shared:2 - tmpfs tmpfs rw\n");
    CKovSDRecorderDlg::CardSources sources;
    sources.volumes = std::make_shared<kp::MountInfoVolumeSource>(mountInfo);
    sources.mountInfoPath = mountInfo;

    Seen seen;
    CKovSDRecorderApp app;
    app.SetCardSources(sources);
    app.SetRunModal([&seen](CKovSDRecorderDlg& dialog) {
        CCallLogDlg* page = dialog.TabCtrl()->CallLogPageObject();
        page->SetCommandHandler(CCallLogDlg::Command::UpdateFirmware,
                                [&seen](CCallLogDlg& page) { RunLongWork(page, &seen); });
        QTimer::singleShot(0, &dialog, [&dialog, page] {
            EXPECT_EQ(kp::AppMainWindow(), &dialog);
            QWidget* update = page->GetDlgItem(CCallLogDlg::IDC_UPDATE_FIRMWARE);
            EXPECT_TRUE(WaitFor([&] { return update->isEnabled(); }));
            QTest::mouseClick(update, Qt::LeftButton);
            dialog.accept();
        });
        return dialog.DoModal();
    });
    EXPECT_EQ(app.Run(), 0);
    EXPECT_EQ(kp::AppMainWindow(), nullptr);

    ASSERT_TRUE(seen.ran);
    EXPECT_NE(seen.mainWindow, nullptr);
    EXPECT_EQ(seen.owner, seen.mainWindow);
    EXPECT_EQ(seen.windowCentre, seen.mainCentre);
    EXPECT_FALSE(seen.mainEnabledWhileModal);
    EXPECT_FALSE(seen.importEnabledWhileModal);
    EXPECT_EQ(seen.importClicks, 0);
    EXPECT_TRUE(seen.cancelled);
    EXPECT_TRUE(seen.windowGoneAfterCancel);
    EXPECT_FALSE(seen.mainEnabledAfterCancel);
    EXPECT_TRUE(seen.mainEnabledAfterDestroy);
    delete CSettings::GetInstance();
}

} // namespace
