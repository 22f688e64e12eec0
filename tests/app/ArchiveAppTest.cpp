// The archive in the running program's main window, on the offscreen
// platform: Archive Calls from the call list's menu under the progress
// window, its Cancel, and the setting that archives an attached card in the
// background.
#include "app/AppTestSupport.h"
#include "app/TestCardSources.h"
#include "support/ArchiveTestSupport.h"

#include "archive/ArchiveVerify.h"

#include "app/ArchiveHooks.h"
#include "app/KovSDRecorderDlg.h"
#include "app/KovTabCtrl.h"
#include "archive/ArchiveSummary.h"
#include "archive/page/ArchiveCommand.h"
#include "archive/page/ArchivePage.h"
#include "archive/WriterLock.h"
#include "calllog/page/CallDetailsCtrl.h"
#include "calllog/page/CallLogDlg.h"
#include "DemoCard.h"
#include "platform/MountWatcher.h"
#include "platform/Resources.h"
#include "settings/Settings.h"
#include "ui/AppMainWindow.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using apptest::WaitFor;
using namespace archivetest;

namespace {

// Drives a real main window against a mount table held in an ordinary file, so a card appears when
// that file is rewritten, not when hardware changes. The fixture sets up private folders and
// recorded message boxes, and the tests write a card, build the window and start archiving by menu
// action, button or setting. Foreground runs spin their own event loop inside the triggering call,
// so timers set beforehand watch or steer them; background runs are awaited through their finished
// signal. Results are checked three ways: message text, page contents and the archive's database.
// The text below takes its three counts in order: new, already archived, missing.
const QString kSummary =
    QStringLiteral("Archived %1 new calls, %2 were already archived; %3 recordings missing on the card");

// A test that wants the card present from the start writes the card, then the mounts, then makes
// the window; one that wants it to arrive later makes the window first.
class ArchiveAppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These are only paths: the card folder stays absent until a test fills it, and the
        // archive folder until a test or a run creates it. The archive path keeps its trailing
        // slash, as the tests compare it and search messages for it in this form.
        m_mountInfo = m_env.Path("mountinfo");
        m_card = m_env.Path("card");
        m_archive = m_env.Path("data") + QStringLiteral("/Keldane/Kov Parlex/Archive/");
        WriteMounts(false);
    }
    void TearDown() override
    {
        // The global pointer is cleared before the window it points to is destroyed. The settings
        // go after the window, so they still exist while its destructor runs. The seams and the
        // private folders are fixture members and outlive both.
        kp::SetAppMainWindow(nullptr);
        m_window.reset();
        delete CSettings::GetInstance();
    }

    // The system's mounts: the root, and the card when it is in.
    void WriteMounts(bool cardIn)
    {
        // Lines follow the layout of /proc/self/mountinfo: in the first, 20 is the mount's id, 1
        // its parent, 8:1 the device, then the root and the mount point. The card's line names 20
        // as its parent, so it hangs below the root mount.
        QByteArray text = "20 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n";
        if (cardIn)
            text += "100 20 0:100 / " + QFile::encodeName(m_card) + " rw,relatime shared:2 - tmpfs tmpfs rw\n";
        apptest::WriteFile(m_mountInfo, text);
    }

    // The mount table must already be written. The hooks object is found among the window's
    // children and belongs to it, so m_hooks is valid only as long as m_window.
    void MakeWindow()
    {
        m_window = std::make_unique<CKovSDRecorderDlg>(apptest::FakeCardSources(m_mountInfo));
        kp::SetAppMainWindow(m_window.get());
        m_window->OnInitDialog();
        m_hooks = m_window->findChild<CArchiveHooks*>();
        ASSERT_NE(m_hooks, nullptr);
    }

    CCallLogDlg& Page() const { return *m_window->TabCtrl()->CallLogPageObject(); }

    // Each select call adds its row to the selection, so the old one has to be cleared first. An
    // empty list therefore leaves nothing selected, which archiving takes as every call.
    void Select(const QList<int>& rows)
    {
        Page().List().clearSelection();
        for (const int row : rows)
            Page().List().selectionModel()->select(Page().List().model()->index(row, 0),
                                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // The progress window while it shows, else null.
    static QWidget* ProgressWindow()
    {
        // The window is recognised by its visible state and a button named cancelButton, so one
        // that is hidden but not yet deleted counts as gone.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->isVisible() && top->findChild<QPushButton*>(QStringLiteral("cancelButton")))
                return top;
        }
        return nullptr;
    }

    // Declared first, so the environment variables point into the temporary folder before any
    // other member is built, and are restored after the others are destroyed.
    apptest::XdgEnvironment m_env;
    apptest::RecordingSeams m_seams;
    QString m_mountInfo;
    QString m_card;
    QString m_archive;
    std::unique_ptr<CKovSDRecorderDlg> m_window;
    CArchiveHooks* m_hooks = nullptr;
};

TEST_F(ArchiveAppTest, ArchiveCallsRunsUnderTheProgressWindowAndEndsWithTheSummary)
{
    ASSERT_TRUE(kp::MakeDemoCard(m_card));
    WriteMounts(true);
    MakeWindow();
    const int calls = Page().Calls().Count();
    // The first run archives two calls; more than two are needed so that the second still finds
    // something new.
    ASSERT_GT(calls, 2);
    QMenu* menu = m_hooks->ContextMenu();
    EXPECT_TRUE(m_hooks->ArchiveCallsAction()->isEnabled());
    EXPECT_EQ(m_hooks->ArchiveCallsAction()->text(), QStringLiteral("Archive Calls"));
    EXPECT_FALSE(m_hooks->ArchiveNewCallsAction()->isChecked());
    EXPECT_TRUE(menu->actions().contains(m_hooks->ArchiveCallsAction()));

    // Another program is writing: the run waits, saying so, with the main
    // window disabled, and goes on when the archive is free.
    QDir().mkpath(m_archive);
    kp::archive::WriterLock other(kp::archive::LockPath(m_archive));
    ASSERT_EQ(other.Acquire(0), kp::archive::WriterLock::Result::Acquired);
    QString statusWhileWaiting;
    bool mainWindowEnabled = true;
    QTimer watch;
    // Fires inside the event loop that the archive action runs, the only place from which the lock
    // can be released while the action waits. Once a status has been noted, later ticks return
    // early, so the lock is released once.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget* progress = ProgressWindow();
        if (!progress || !statusWhileWaiting.isEmpty())
            return;
        const QString status = progress->findChild<QLabel*>(QStringLiteral("statusText"))->text();
        if (status.startsWith(QStringLiteral("Waiting"))) {
            statusWhileWaiting = status;
            mainWindowEnabled = m_window->isEnabled();
            other.Release();
        }
    });
    watch.start(10);

    Select({0, 1});
    // Returns only when the run is over and its message box answered, so the checks below need no
    // waiting.
    m_hooks->ArchiveCallsAction()->trigger();
    watch.stop();
    EXPECT_EQ(statusWhileWaiting, kp::LoadResString(kp::ids::IDS_WAITING_FOR_ARCHIVE));
    EXPECT_FALSE(mainWindowEnabled);
    EXPECT_TRUE(m_window->isEnabled()) << "the main window is given back";
    EXPECT_EQ(ProgressWindow(), nullptr);
    ASSERT_EQ(m_seams.messages.size(), 1);
    EXPECT_EQ(m_seams.messages[0].owner, &Page());
    EXPECT_EQ(m_seams.messages[0].caption, QStringLiteral("Kov Parlex"));
    EXPECT_EQ(m_seams.messages[0].icon, QMessageBox::Information);
    EXPECT_EQ(m_seams.messages[0].text, kSummary.arg(2).arg(0).arg(0));
    EXPECT_EQ(RawDatabase(m_archive).Count(), 2);

    // Nothing selected: every call.
    Page().List().clearSelection();
    m_hooks->ArchiveCallsAction()->trigger();
    ASSERT_EQ(m_seams.messages.size(), 2);
    // With ten calls on the card, this run would report 8 new and the 2 from the first run as
    // already archived.
    EXPECT_EQ(m_seams.messages[1].text, kSummary.arg(calls - 2).arg(2).arg(0));
    EXPECT_EQ(ArchiveProblems(m_archive), QStringList());
}

TEST_F(ArchiveAppTest, CancelStopsTheRunAndKeepsTheCallsDone)
{
    Card card(m_card);
    // Enough calls that the 5 ms timer can see progress and press Cancel before the last one is
    // done; with a handful the run could finish first and the upper bound below would fail.
    constexpr int kCalls = 400;
    card.AddRecordedCalls(kCalls, 64 * 1024);
    ASSERT_TRUE(card.Write());
    WriteMounts(true);
    MakeWindow();
    ASSERT_EQ(Page().Calls().Count(), kCalls);

    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget* progress = ProgressWindow();
        // Cancel waits until the bar has left 0, because the test expects at least one call to be
        // kept. Pressing at once could stop the run with nothing archived.
        if (progress && progress->findChild<QProgressBar*>(QStringLiteral("progressBar"))->value() > 0)
            QTest::mouseClick(progress->findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
    });
    watch.start(5);
    Page().List().clearSelection(); // every call
    m_hooks->OnArchiveCalls();
    watch.stop();

    ASSERT_EQ(m_seams.messages.size(), 1);
    const QString text = m_seams.messages[0].text;
    EXPECT_TRUE(text.startsWith(kp::LoadResString(kp::ids::IDS_ARCHIVE_CANCELLED))) << qPrintable(text);
    // Where the cancel lands varies, so the count is taken from the database and the message is
    // held to it. If 37 calls were stored, the text must end with 37 new, 0 already archived and 0
    // missing.
    const int archived = RawDatabase(m_archive).Count();
    EXPECT_GT(archived, 0);
    EXPECT_LT(archived, kCalls);
    EXPECT_TRUE(text.endsWith(kSummary.arg(archived).arg(0).arg(0))) << qPrintable(text);
    EXPECT_EQ(ArchiveProblems(m_archive), QStringList());
    EXPECT_TRUE(m_window->isEnabled());
}

TEST_F(ArchiveAppTest, TheSettingArchivesAnAttachedCardWithoutBlockingTheWindow)
{
    // The card's files exist from here on, but the mount table from SetUp does not list them, so
    // the window starts without a card.
    ASSERT_TRUE(kp::MakeDemoCard(m_card));
    MakeWindow();
    EXPECT_FALSE(m_hooks->ContextMenu()->actions().isEmpty());
    EXPECT_FALSE(m_hooks->ArchiveCallsAction()->isEnabled()) << "no card, no calls";

    // Turned on: saved at once; with no card there is nothing to archive.
    m_hooks->ArchiveNewCallsAction()->setChecked(true);
    EXPECT_TRUE(CSettings::GetInstance()->GetArchiveNewCalls());
    const QByteArray config =
        apptest::ReadFile(m_env.ConfigFolder(QStringLiteral("Kov Parlex"), false) + QStringLiteral("config.xml"));
    EXPECT_TRUE(config.contains("<ArchiveNewCalls>1</ArchiveNewCalls>")) << config.constData();
    EXPECT_EQ(m_hooks->Background(), nullptr);

    // The Archive page is in view, empty.
    m_window->show();
    QTest::mouseClick(m_window->TabCtrl()->TabStrip(), Qt::LeftButton, {},
                      m_window->TabCtrl()->TabStrip()->tabRect(CKovTabCtrl::kArchivePage).center());
    kp::ArchivePage* archivePage = m_window->TabCtrl()->ArchivePageObject();
    ASSERT_TRUE(archivePage->isVisible());
    EXPECT_EQ(archivePage->Model().rowCount(), 0);

    // The card arrives: its calls are archived while the window goes on.
    WriteMounts(true);
    // Makes the watcher take in the rewritten mount table now.
    m_window->Watcher()->Refresh();
    ASSERT_TRUE(WaitFor([&] { return m_hooks->Background() != nullptr; }));
    // A spy records only what is emitted after it is attached, so it is set up as soon as the
    // background object exists.
    QSignalSpy finished(m_hooks->Background(), &kp::BackgroundArchiving::finished);
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    // A zero interval fires whenever the event loop has no other events to handle, so the count
    // stays 0 if the run blocks the loop.
    tick.start(0);
    ASSERT_TRUE(finished.wait(30000));
    tick.stop();
    EXPECT_GT(ticks, 0) << "the event loop ran meanwhile";
    const auto summary = finished.at(0).at(0).value<kp::archive::ArchiveSummary>();
    EXPECT_EQ(summary.outcome, kp::archive::ArchiveSummary::Outcome::Done);
    EXPECT_EQ(summary.added, Page().Calls().Count());
    EXPECT_TRUE(m_seams.messages.isEmpty()) << "a quiet run stays quiet";
    EXPECT_EQ(RawDatabase(m_archive).Count(), Page().Calls().Count());
    EXPECT_EQ(archivePage->Model().rowCount(), Page().Calls().Count()) << "the page in view shows them";
    EXPECT_EQ(archivePage->StatusLabel()->text(), kp::archive::SummaryText(summary))
        << "the status line tells the quiet run's outcome";

    // Turned off: the element goes from the file.
    m_hooks->ArchiveNewCallsAction()->setChecked(false);
    EXPECT_FALSE(
        apptest::ReadFile(m_env.ConfigFolder(QStringLiteral("Kov Parlex"), false) + QStringLiteral("config.xml"))
            .contains("ArchiveNewCalls"));
}

TEST_F(ArchiveAppTest, ABackgroundRunThatCannotWriteTheArchiveSaysSo)
{
    ASSERT_TRUE(kp::MakeDemoCard(m_card));
    // A plain file stands where the archive path needs a folder, so nothing can be created below
    // it. Unlike permission bits, this also stops a root user.
    ASSERT_TRUE(WriteBytes(m_env.Path("data") + QStringLiteral("/Keldane"), "in the way"));
    WriteMounts(true);
    MakeWindow();
    m_hooks->ArchiveNewCallsAction()->setChecked(true);
    // The card is already mounted, so ticking the setting starts a run before setChecked returns.
    ASSERT_NE(m_hooks->Background(), nullptr);
    QSignalSpy finished(m_hooks->Background(), &kp::BackgroundArchiving::finished);
    ASSERT_TRUE(finished.wait(30000));
    ASSERT_EQ(m_seams.messages.size(), 1);
    EXPECT_EQ(m_seams.messages[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(m_seams.messages[0].text.contains(m_archive)) << qPrintable(m_seams.messages[0].text);
}

TEST_F(ArchiveAppTest, TheCallListsMenuOffersTheCommands)
{
    ASSERT_TRUE(kp::MakeDemoCard(m_card));
    WriteMounts(true);
    MakeWindow();
    m_window->show();
    QWidget* viewport = Page().List().viewport();
    const QPoint onRow = Page().List().visualRect(Page().List().model()->index(2, 3)).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, onRow, viewport->mapToGlobal(onRow));
    // The event is handled before sendEvent returns, and the menu has to be still open then to be
    // found as the active popup. A menu run with exec would hold the test here.
    QApplication::sendEvent(viewport, &event);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    for (const QAction* action : menu->actions())
        texts << action->text();
    // The empty string is the action without text between the command and the two settings, as a
    // separator has.
    EXPECT_EQ(texts,
              (QStringList{QStringLiteral("Archive Calls"), QString(),
                           QStringLiteral("Archive New Calls When the Card Is Attached"),
                           QStringLiteral("Back Up the Archive After Each Archiving")}));
    menu->close();

    // Backing up after each run asks for its folder; without one it stays off.
    QAction* backUp = m_hooks->BackUpAction();
    // No folder has been given to the seam yet, so the folder browser answers as if cancelled and
    // the action unticks itself.
    backUp->setChecked(true);
    EXPECT_FALSE(backUp->isChecked());
    EXPECT_FALSE(CSettings::GetInstance()->GetArchiveBackup());
    const QString backup = m_env.Path("second disk") + QLatin1Char('/');
    m_seams.folderToChoose = backup;
    backUp->setChecked(true);
    EXPECT_TRUE(CSettings::GetInstance()->GetArchiveBackup());
    EXPECT_EQ(CSettings::GetInstance()->GetArchiveBackupFolder(), backup);
    m_hooks->ArchiveCallsAction()->trigger();
    // The backup is verified straight after the trigger, so it has to be complete before the
    // foreground run returns.
    EXPECT_EQ(kp::archive::VerifyArchive(backup, true).outcome, kp::archive::VerifyResult::Outcome::Whole)
        << "the run was backed up";
}

} // namespace

namespace {

TEST_F(ArchiveAppTest, TheArchiveTabOpensTheArchiveOnlyWhenShownAndArchivesTheCardFromThere)
{
    ASSERT_TRUE(kp::MakeDemoCard(m_card));
    WriteMounts(true);
    MakeWindow();
    CKovTabCtrl* tabs = m_window->TabCtrl();
    ASSERT_EQ(tabs->TabStrip()->count(), 3);
    EXPECT_EQ(tabs->TabStrip()->tabText(CKovTabCtrl::kArchivePage), QStringLiteral("Archive"));
    kp::ArchivePage* page = tabs->ArchivePageObject();
    EXPECT_FALSE(page->isVisible());
    // The card is mounted and the window built by now, so this shows that neither creates the
    // archive folder.
    EXPECT_FALSE(QFileInfo::exists(m_archive)) << "nothing looked at the archive yet";

    // A click on the third tab, as the user does.
    m_window->show();
    QTest::mouseClick(tabs->TabStrip(), Qt::LeftButton, {},
                      tabs->TabStrip()->tabRect(CKovTabCtrl::kArchivePage).center());
    ASSERT_TRUE(page->isVisible());
    EXPECT_EQ(page->Model().rowCount(), 0);
    EXPECT_EQ(page->StatusLabel()->text(), kp::LoadResString(kp::ids::IDS_ARCHIVE_NONE_YET));
    ASSERT_TRUE(page->ArchiveCallsButton()->isEnabled()) << "the card's calls can be archived";

    // Like the menu action, the click returns after the run has ended. No rows are selected in the
    // call list, so every call on the card is expected in the summary.
    page->ArchiveCallsButton()->click();
    ASSERT_EQ(m_seams.messages.size(), 1);
    EXPECT_EQ(m_seams.messages[0].text, kSummary.arg(Page().Calls().Count()).arg(0).arg(0));
    EXPECT_EQ(page->Model().rowCount(), Page().Calls().Count()) << "the page shows what was archived";
    EXPECT_EQ(page->StatusLabel()->text(), m_seams.messages[0].text) << "the status line tells the last outcome";
}

} // namespace
