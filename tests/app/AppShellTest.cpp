// Start-up and shut-down of the program, its main window and the tab control,
// on the offscreen platform with private XDG folders.
#include "app/AppTestSupport.h"
#include "app/TestCardSources.h"

#include "app/KovSDRecorderApp.h"
#include "app/KovSDRecorderDlg.h"
#include "app/KovTabCtrl.h"
#include "archive/page/ArchivePage.h"
#include "calllog/page/CallLogDlg.h"
#include "Common/LogFile.h"
#include "DemoCard.h"
#include "platform/MountWatcher.h"
#include "platform/Resources.h"
#include "settings/Settings.h"
#include "ui/AppMainWindow.h"
#include "ui/BlockingOperation.h"
#include "ui/DialogUnits.h"
#include "ui/Pictures.h"
#include "ui/ProgressWnd.h"

#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <optional>
#include <thread>

using apptest::FakeCardSources;
using apptest::WaitFor;

namespace {

// Each name serves twice, as the window title a test expects and as the folder name that the
// configuration and log paths are built from.
const QString kProduct = QStringLiteral("Kov Parlex");
const QString kBrandedProduct = QStringLiteral("Sample Call Manager");

// A mountinfo file the test writes and the window's watcher reads on Refresh.
class FakeMounts {
public:
    // Writes a table with nothing but the root mount, so the file exists before a window is built
    // on its path.
    explicit FakeMounts(const QString& path) : m_path(path) { Write(); }

    // Each mount gets a new kernel mount id, as a real mount does.
    void Add(const QString& mountPoint)
    {
        // The id is part of what tells two mounts of one folder apart. In the title test the card
        // gets 100, is removed, the other volume gets 101, and the card comes back as 102 and not
        // as its old self.
        m_mounts.append({mountPoint, m_nextId++});
        Write();
    }
    void Remove(const QString& mountPoint)
    {
        // Matches on the exact string given to Add. A path that is not in the list leaves the list
        // as it was, and the file is written again with the same content.
        m_mounts.removeIf([&](const auto& m) { return m.first == mountPoint; });
        Write();
    }
    const QString& Path() const { return m_path; }

private:
    // Rebuilds the whole file from m_mounts after a change, so the list and the file cannot drift
    // apart. Writing alone tells the window nothing; the tests call the watcher's Refresh
    // afterwards.
    void Write()
    {
        // The root mount heads the table with id 20, and the added mounts below name 20 as their
        // parent.
        QByteArray text = "20 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n";
        for (const auto& [mountPoint, id] : m_mounts) {
            // The id doubles as the minor device number, so mounts differ in device too. A first
            // Add of /tmp/x/card gives "100 20 0:100 / /tmp/x/card rw,relatime shared:2 - tmpfs
            // tmpfs rw".
            text += QByteArray::number(id) + " 20 0:" + QByteArray::number(id) + " / " + QFile::encodeName(mountPoint) +
                " rw,relatime shared:2 - tmpfs tmpfs rw\n";
        }
        apptest::WriteFile(m_path, text);
    }

    QString m_path;
    QList<std::pair<QString, int>> m_mounts;
    // Counts up and is not wound back by Remove. Starting at 100 keeps it clear of the root's 20.
    int m_nextId = 100;
};

// Reads the texts from left to right off the strip itself, so a comparison with a list checks the
// order and the number of tabs as well as their names.
QStringList TabTexts(const CKovSDRecorderDlg& dialog)
{
    QStringList texts;
    for (int i = 0; i < dialog.TabCtrl()->TabStrip()->count(); ++i)
        texts << dialog.TabCtrl()->TabStrip()->tabText(i);
    return texts;
}

// What the main window looked like during a run.
struct Seen {
    // Stays false when start-up ends before the window's modal run. The other members then still
    // hold their defaults and say nothing about a window.
    bool ran = false;
    QString title;
    QStringList tabs;
    bool callLogVisible = false;
    bool registered = false;
    // Holds the pixel at 10, 10 of the icon asked for at 64 by 64, not the one in the middle.
    QColor iconCentre;
};

// Gives a test its own folders, recorded message boxes and mount table. The log file object, the
// resource module, the picture cache and the settings object belong to the whole process and
// outlive a test, so SetUp and TearDown put them back by hand; anything else of that kind that a
// test changes must be restored as well.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The missing-library test takes a level of 0 after the run as proof that no log was set
        // up, which holds only if the level was 0 before it.
        theLogFile.SetLevel(0);
        m_mounts = std::make_unique<FakeMounts>(m_env.Path("mountinfo"));
    }
    void TearDown() override
    {
        // Runs before the fixture's members are destroyed, so m_env is still in force while the
        // shared objects are reset and the settings object is deleted.
        kp::ResourceModule::ResetForTests();
        kp::ClearPictureCache();
        theLogFile.SetLevel(0);
        delete CSettings::GetInstance();
    }

    // Runs the whole program once; the main window is closed as soon as it
    // has been looked at.
    int RunProgram(Seen* seen)
    {
        // Local to this call, so both Run and the destructor have finished by the time a test
        // looks at the files and the instance record.
        CKovSDRecorderApp app;
        app.SetCardSources(FakeCardSources(m_mounts->Path()));
        // Takes the place of the program's own modal run. If start-up fails first, the callback is
        // not called and seen keeps its defaults.
        app.SetRunModal([seen](CKovSDRecorderDlg& dialog) {
            seen->ran = true;
            // Queued before DoModal because DoModal does not return until the window closes; the
            // timer fires inside its event loop, with the window up. Naming the dialog as context
            // drops the call if the dialog is gone by then.
            QTimer::singleShot(0, &dialog, [&dialog, seen] {
                seen->title = dialog.windowTitle();
                seen->tabs = TabTexts(dialog);
                seen->callLogVisible = dialog.TabCtrl()->Page(CKovTabCtrl::kCallLogPage)->isVisible();
                // Asks through a separate checker, the way a second copy of the program would.
                seen->registered = kp::CInstanceChecker(CKovSDRecorderDlg::kInstanceName).FindPreviousInstance();
                // The icon follows once the window is shown.
                QTimer::singleShot(0, &dialog, [&dialog, seen] {
                    seen->iconCentre = dialog.windowIcon().pixmap(64, 64).toImage().pixelColor(10, 10);
                    // Ends DoModal and lets Run go on to its shut-down. It has to stay behind the
                    // last reading, in the inner timer, or the icon would not be looked at while
                    // the window is open.
                    dialog.accept();
                });
            });
            return dialog.DoModal();
        });
        return app.Run();
    }

    // Builds the path without creating anything. The false picks the folder where the program
    // saves its own config.xml; true picks the other one, where the tests put branding.xml and
    // expect no config.xml to appear. The folder string must end in a separator, since the file
    // name is simply appended.
    QString UserConfig(const QString& product = kProduct) const
    {
        return m_env.ConfigFolder(product, false) + QStringLiteral("config.xml");
    }
    // Writes below the plain product name even for the branded runs: the branded name comes out of
    // the library, which the program can load only after reading this file.
    void WriteBranding(const QString& resourceFile)
    {
        apptest::WriteFile(m_env.ConfigFolder(kProduct, true) + QStringLiteral("branding.xml"),
                           apptest::SettingsXml(QStringLiteral("ResourceFile"), resourceFile));
    }

    // Declared first and so destroyed last, as the mount table's file lies in its folders.
    apptest::XdgEnvironment m_env;
    // Stands in for the user: message boxes land in its list and fileToOpen answers the file
    // chooser, so a test does not hang on a dialog.
    apptest::RecordingSeams m_seams;
    // Made in SetUp because its path comes from m_env. It must exist before RunProgram or
    // MakeWindow, which read the path through this pointer.
    std::unique_ptr<FakeMounts> m_mounts;
};

// Start-up ------------------------------------------------------------------

TEST_F(ShellTest, StartsWithoutAnyConfigurationAndSavesItAtExit)
{
    for (const bool emptyBrandingFile : {false, true}) {
        SCOPED_TRACE(emptyBrandingFile ? "branding.xml with an empty ResourceFile" : "no configuration at all");
        // A fresh set of folders for this round, used in place of m_env. Sharing one set would let
        // the second round find the config.xml that the first one saved.
        apptest::XdgEnvironment env;
        // Replaces SetUp's table with one in this round's folders. It lists only the root, so the
        // run finds no card and the title stays bare.
        m_mounts = std::make_unique<FakeMounts>(env.Path("mountinfo"));
        if (emptyBrandingFile)
            apptest::WriteFile(env.ConfigFolder(kProduct, true) + QStringLiteral("branding.xml"),
                               apptest::SettingsXml(QStringLiteral("ResourceFile"), QString()));

        Seen seen;
        EXPECT_EQ(RunProgram(&seen), 0);
        EXPECT_TRUE(m_seams.messages.isEmpty());
        // The checks below read what the callback filled in, so they make sense only if it ran.
        ASSERT_TRUE(seen.ran);
        EXPECT_EQ(seen.title, kProduct) << "no card: the bare product name";
        EXPECT_EQ(seen.tabs,
                  (QStringList{QStringLiteral("Call Log"), QStringLiteral("About"), QStringLiteral("Archive")}));
        EXPECT_TRUE(seen.callLogVisible);
        EXPECT_TRUE(seen.registered) << "the running copy's record exists while its window runs";
        EXPECT_FALSE(kp::CInstanceChecker(CKovSDRecorderDlg::kInstanceName).FindPreviousInstance());
        // An empty ResourceFile has to count as no branding at all: neither an error box nor a
        // loaded library.
        EXPECT_FALSE(kp::ResourceModule::IsLoaded());

        // The log: level 1, in the log folder, with the two banner lines.
        EXPECT_EQ(theLogFile.Level(), 1);
        const QByteArray log = apptest::ReadFile(env.LogFolder(kProduct) + QStringLiteral("KovParlex_Log.log"));
        // The log holds UTF-16, so its bytes are read as 16-bit units and the length is halved:
        // 200 bytes make 100 units. Reading it as UTF-8 would leave zero bytes between the letters
        // and the searches below would fail.
        const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(log.constData()), log.size() / 2);
        EXPECT_TRUE(text.contains(QStringLiteral("Keldane - Kov Parlex - Version "))) << qPrintable(text);
        EXPECT_TRUE(text.contains(QStringLiteral("Running on: ")));

        // Shut-down wrote this program's config.xml with the default calls
        // folder, and created no other configuration file.
        const QByteArray config = apptest::ReadFile(env.ConfigFolder(kProduct, false) + QStringLiteral("config.xml"));
        EXPECT_TRUE(config.contains("<Path>" + QFile::encodeName(env.Path("Documents")) + "/My Calls/</Path>"))
            << config.constData();
        EXPECT_FALSE(QFile::exists(env.ConfigFolder(kProduct, true) + QStringLiteral("config.xml")));
        EXPECT_FALSE(
            QFile::exists(env.ConfigFolder(QStringLiteral("Kov Desktop"), false) + QStringLiteral("config.xml")));
        // Without this the second round would start at the level 1 left by the first, and its own
        // check of the level would prove nothing.
        theLogFile.SetLevel(0);
    }
}

TEST_F(ShellTest, MissingBrandingLibraryStopsBeforeLogConfigurationAndWindow)
{
    const QByteArray ownConfig = apptest::SettingsXml(QStringLiteral("Path"), QStringLiteral("/calls/kept/"));
    apptest::WriteFile(UserConfig(), ownConfig);
    // Kept besides the content, because saving the same bytes again would pass a comparison of
    // content alone.
    const QDateTime modified = QFileInfo(UserConfig()).lastModified();
    WriteBranding(QStringLiteral("libkovparlex-no-such-branding.so"));
    // Probed while the error shows: once the run is over the lock is gone
    // whatever happened.
    std::optional<bool> lockFreeWhileShown;
    // Runs while the error box counts as shown. The optional tells three cases apart: the
    // comparison with true further down fails both when the lock was taken and when no box came
    // up, which leaves it unset.
    m_seams.whileShown = [&](const apptest::RecordingSeams::Message&) {
        lockFreeWhileShown = kp::CInstanceChecker(CKovSDRecorderDlg::kInstanceName).TryLockStartup();
    };

    Seen seen;
    EXPECT_NE(RunProgram(&seen), 0);

    // Must stop the test on failure, as front() may not be called on an empty list.
    ASSERT_EQ(m_seams.messages.size(), 1);
    const auto& box = m_seams.messages.front();
    // The error comes before there is a main window that could own the box.
    EXPECT_EQ(box.owner, nullptr);
    EXPECT_EQ(box.caption, QStringLiteral("Initialization error"));
    EXPECT_EQ(box.text,
              QStringLiteral("Unable to locate the resources file\n\n(libkovparlex-no-such-branding.so)\n\n"
                             "in the system path. Unable to continue."));
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));

    EXPECT_FALSE(seen.ran) << "no window after the start-up error";
    EXPECT_EQ(theLogFile.Level(), 0) << "no log set up";
    // A folder that does not exist counts as empty here too, so the check holds whether or not
    // anything created "state".
    EXPECT_TRUE(QDir(m_env.Path("state")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot)) << "no log folder";
    EXPECT_EQ(apptest::ReadFile(UserConfig()), ownConfig) << "the configuration is left untouched";
    EXPECT_EQ(QFileInfo(UserConfig()).lastModified(), modified);
    EXPECT_FALSE(QFile::exists(m_env.ConfigFolder(kProduct, true) + QStringLiteral("config.xml")));
    EXPECT_EQ(lockFreeWhileShown, true) << "the start-up lock is not taken before the error";
    kp::CInstanceChecker checker(CKovSDRecorderDlg::kInstanceName);
    EXPECT_TRUE(checker.TryLockStartup()) << "nor left behind";
}

TEST_F(ShellTest, SampleBrandingLibraryBrandsTitleTabsIconAndFolders)
{
    WriteBranding(QStringLiteral(KP_BRANDING_SAMPLE));

    Seen seen;
    EXPECT_EQ(RunProgram(&seen), 0);
    EXPECT_TRUE(m_seams.messages.isEmpty());
    ASSERT_TRUE(seen.ran);
    EXPECT_EQ(seen.title, kBrandedProduct);
    EXPECT_EQ(seen.tabs,
              (QStringList{QStringLiteral("Recorded Calls"), QStringLiteral("About This Edition"),
                           QStringLiteral("Archive")}));
    EXPECT_EQ(seen.iconCentre, QColor(0x1f, 0x8a, 0x4c)) << "the branded window icon";

    // The branded product name names the log and configuration folders.
    EXPECT_TRUE(QFile::exists(m_env.LogFolder(kBrandedProduct) + QStringLiteral("KovParlex_Log.log")));
    EXPECT_TRUE(QFile::exists(UserConfig(kBrandedProduct)));
    // Shows the order of start-up: the library is loaded before the configuration folder is
    // chosen. The other way round, a file would turn up under the plain name.
    EXPECT_FALSE(QFile::exists(UserConfig()));
}

TEST_F(ShellTest, BrandingFileLaidOutByHandStillLoadsTheLibrary)
{
    // The library's name on a line of its own, indented, as an editor or a
    // person writes it.
    apptest::WriteFile(m_env.ConfigFolder(kProduct, true) + QStringLiteral("branding.xml"),
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<profile version=\"1\">\r\n"
                       "\t<section name=\"settings\">\r\n\t\t<ResourceFile>\r\n\t\t\t" KP_BRANDING_SAMPLE
                       "\r\n\t\t</ResourceFile>\r\n\t</section>\r\n</profile>\r\n");
    // The element's text begins with a line break and three tabs and ends with a line break and
    // two. The run reaches the branded title only if that white space is dropped before the
    // library is looked up.
    Seen seen;
    EXPECT_EQ(RunProgram(&seen), 0);
    // Reports the text of a start-up error as the failure, which shows the library name the
    // program tried.
    for (const auto& message : m_seams.messages)
        ADD_FAILURE() << qPrintable(message.text);
    EXPECT_EQ(seen.title, kBrandedProduct);
}

// Main window ---------------------------------------------------------------

class MainWindowTest : public ShellTest {
protected:
    // Takes the two steps of start-up in a row: the constructor scans the mount table,
    // OnInitDialog sets the window up and shows it. Mounts added before the call are therefore
    // found by the scan; later ones need a Refresh. No modal loop runs, so the test has to pump
    // events itself. The caller owns the window and lets it go before TearDown deletes the
    // settings.
    std::unique_ptr<CKovSDRecorderDlg> MakeWindow()
    {
        auto dialog = std::make_unique<CKovSDRecorderDlg>(FakeCardSources(m_mounts->Path()));
        dialog->OnInitDialog();
        return dialog;
    }
    // Makes the folder only; the window does not see it as a card until it is added to m_mounts.
    // The path comes back without a trailing slash, unlike the drive root the program reports.
    QString MakeCard(const QString& name)
    {
        const QString folder = m_env.Path(name);
        // An ASSERT would not compile here, as it returns without a value and this method returns
        // a string.
        EXPECT_TRUE(kp::MakeDemoCard(folder));
        return folder;
    }
};

TEST_F(MainWindowTest, TemplateSizeFlagsAndTabControlMargins)
{
    auto dialog = MakeWindow();
    // The template's size in the desktop's font, on this (small) screen no
    // larger than the screen leaves room for with the window's frame.
    const QSize templateSize =
        kp::DialogUnits().Size(549, 333).boundedTo(QGuiApplication::primaryScreen()->availableSize() - QSize(16, 48));
    // boundedTo takes the smaller value for width and height separately. With 800 by 600 available
    // the limit is 784 by 552, so a template of 900 by 500 would become 784 by 500.
    EXPECT_EQ(dialog->size(), templateSize);
    EXPECT_EQ(dialog->minimumSize(), templateSize);
    const Qt::WindowFlags flags = dialog->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowContextHelpButtonHint));
    EXPECT_FALSE(dialog->isSizeGripEnabled());

    CKovTabCtrl* tabs = dialog->TabCtrl();
    // Starts at the current size, grows, then shrinks back, so the layout is checked in both
    // directions.
    for (const QSize size : {dialog->size(), QSize(1400, 900), templateSize}) {
        dialog->resize(size);
        QCoreApplication::processEvents();
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        // Ten pixels on each side: a window of 1400 by 900 gives a tab control of 1380 by 880 at
        // 10, 10.
        EXPECT_EQ(tabs->geometry(), dialog->rect().adjusted(10, 10, -10, -10));
        // The page rectangle: below tab item 0, one pixel in from the right,
        // two from the bottom.
        const QRect item = tabs->TabStrip()->tabRect(0).translated(tabs->TabStrip()->pos());
        // With a control of 1380 by 880 and tab item 0 at left 2 and bottom 24, the page starts at
        // 2, 26 and is 1380 - 2 - 1 = 1377 wide and 880 - 25 - 2 = 853 high. It covers columns 2
        // to 1378 and rows 26 to 878.
        const QRect expected(item.left(), item.bottom() + 2, tabs->width() - item.left() - 1,
                             tabs->height() - (item.bottom() + 1) - 2);
        EXPECT_EQ(tabs->PageRect(), expected);
        EXPECT_EQ(tabs->Page(tabs->CurrentPage())->geometry(), expected);
    }

    dialog->showMaximized();
    // The change of state may arrive later as an event, so it is waited for and not read at once.
    EXPECT_TRUE(WaitFor([&] { return dialog->isMaximized(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(tabs->geometry(), dialog->rect().adjusted(10, 10, -10, -10));
    dialog->showNormal();
    QCoreApplication::processEvents();
    EXPECT_EQ(tabs->geometry(), dialog->rect().adjusted(10, 10, -10, -10));
    EXPECT_EQ(tabs->Page(tabs->CurrentPage())->geometry(), tabs->PageRect());
}

TEST_F(MainWindowTest, TheWindowScalesWithTheDesktopsFont)
{
    // The application font is shared by the whole process. It is remembered here and set back at
    // the end so that later tests measure with the usual one.
    const QFont desktop = QApplication::font();
    // What the screen leaves for the window once the window manager has framed it.
    const QSize screen = QGuiApplication::primaryScreen()->availableSize() - QSize(16, 48);
    QSize atDesktopFont;
    {
        // The inner scope deletes this window before the font changes; only its size is kept for
        // comparison.
        auto dialog = MakeWindow();
        atDesktopFont = dialog->size();
    }
    const struct {
        int points;
        bool fitsTheScreen;
    } fonts[] = {{6, true}, {24, false}};
    for (const auto& f : fonts) {
        SCOPED_TRACE(f.points);
        QFont font = desktop;
        font.setPointSize(f.points);
        // Has to come before MakeWindow, since the size is worked out from the font while the
        // window is built.
        QApplication::setFont(font);
        auto dialog = MakeWindow();
        const QSize templateSize = kp::DialogUnits(font).Size(549, 333);
        CCallLogDlg* page = dialog->TabCtrl()->CallLogPageObject();
        EXPECT_EQ(page->font(), font) << "the pages take the desktop's font";
        if (f.fitsTheScreen) {
            EXPECT_EQ(dialog->size(), templateSize);
            EXPECT_LT(dialog->width(), atDesktopFont.width());
            EXPECT_LT(dialog->height(), atDesktopFont.height());
        } else {
            // A font too large for the screen: the window fits the screen,
            // and the buttons stay on it, below the list.
            EXPECT_EQ(dialog->size(), templateSize.boundedTo(screen));
            const QRect button = page->GetDlgItem(CCallLogDlg::IDC_IMPORT)->geometry();
            EXPECT_LE(button.bottom(), page->height());
            EXPECT_LT(page->GetDlgItem(CCallLogDlg::IDC_CALL_LIST)->geometry().bottom(), button.top());
        }
        // The minimum follows the size after the cut to the screen. A minimum at the full template
        // size would force the window past the screen's edge at 24 points.
        EXPECT_EQ(dialog->minimumSize(), dialog->size());
    }
    QApplication::setFont(desktop);
}

// Escape is no way to end the program by accident; Ctrl+Q and the window's
// close button are.
TEST_F(MainWindowTest, EscapeLeavesTheWindowOpenCtrlQClosesIt)
{
    m_mounts->Add(MakeCard(QStringLiteral("card")));
    auto dialog = MakeWindow();
    // Keyboard focus needs an active window, and the offscreen platform has no user to activate
    // it.
    QApplication::setActiveWindow(dialog.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    CCallLogDlg* page = dialog->TabCtrl()->CallLogPageObject();
    // Three different kinds of control, since a key that a control does not use travels up to the
    // dialog, where QDialog by default answers Escape by rejecting.
    for (QWidget* focus : {page->GetDlgItem(CCallLogDlg::IDC_CALL_LIST), page->GetDlgItem(CCallLogDlg::IDC_IMPORT),
                           static_cast<QWidget*>(dialog->TabCtrl()->TabStrip())}) {
        SCOPED_TRACE(focus->objectName().toStdString());
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_Escape);
        QCoreApplication::processEvents();
        EXPECT_TRUE(dialog->isVisible());
        // QDialog's Rejected is 0 as well, so this line excludes an accept, while the visibility
        // check above excludes a rejection.
        EXPECT_EQ(dialog->result(), 0) << "neither accepted nor rejected";
    }
    QTest::keyClick(page->GetDlgItem(CCallLogDlg::IDC_CALL_LIST), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(dialog->isVisible());
}

// A request to close the main window while Update Firmware runs (the window
// manager's close button or Alt+F4, a termination signal, a newer copy of the
// program) cancels the progress window and waits: the window closes once the
// update has returned, and a newer copy hears of it only then.
TEST_F(MainWindowTest, ACloseRequestDuringAnUpdateIsCarriedOutWhenItHasFinished)
{
    enum class Request { WindowManager, TerminationSignal, NewerCopy };
    const struct {
        const char* what;
        Request request;
    } requests[] = {
        {"the window manager", Request::WindowManager},
        {"a termination signal", Request::TerminationSignal},
        {"a newer copy", Request::NewerCopy},
    };
    for (const auto& r : requests) {
        SCOPED_TRACE(r.what);
        auto dialog = MakeWindow();
        // Points at this round's window, so it is cleared at the end of the round, before the
        // dialog is deleted.
        kp::SetAppMainWindow(dialog.get());
        CCallLogDlg* page = dialog->TabCtrl()->CallLogPageObject();
        // Atomic because the newer copy's thread writes them while the test's thread reads.
        std::atomic<bool> answered{false};
        std::atomic<bool> savedBeforeTheAnswer{false};
        // A file left by an earlier round would make the check for a save before the answer pass
        // by itself.
        QFile::remove(UserConfig());
        // Declared outside the handler because the thread outlives it: the thread gets its answer
        // only after the update has returned, and is joined after that.
        std::thread newerCopy;
        // These four flags start at the value that fails the checks below, so a handler that does
        // not run, or leaves early at its ASSERT, cannot pass unnoticed.
        bool cancelled = false;
        bool openAtTheEnd = false;
        bool answeredAtTheEnd = true;
        bool closePendingAfterTheWork = false;
        // Stands in for the real update and runs inside OnUpdateFirmware, on the test's thread. An
        // ASSERT in here leaves just this handler, not the test.
        page->SetCommandHandler(CCallLogDlg::Command::UpdateFirmware, [&](CCallLogDlg&) {
            CProgressWnd progress(QStringLiteral("Task in progress..."));
            ASSERT_TRUE(progress.BeginModal());
            // Only queued here; it fires when the loop below pumps messages, so the request
            // arrives in the middle of the work.
            QTimer::singleShot(0, dialog.get(), [&] {
                switch (r.request) {
                case Request::WindowManager:
                    dialog->close();
                    break;
                case Request::TerminationSignal:
                    QApplication::closeAllWindows();
                    break;
                case Request::NewerCopy:
                    // Needs a thread of its own: ClosePreviousInstance blocks until it is
                    // answered, and the answer depends on this thread carrying on with the update
                    // and its events. The configuration path is worked out before the thread
                    // starts and handed over as a copy.
                    newerCopy = std::thread([&, config = UserConfig()] {
                        kp::CInstanceChecker(CKovSDRecorderDlg::kInstanceName).ClosePreviousInstance(15000);
                        // Looked up as soon as the wait ends and stored before answered is set, so
                        // it shows what the newer copy would find on going on.
                        savedBeforeTheAnswer = QFile::exists(config);
                        answered = true;
                    });
                    break;
                }
            });
            QElapsedTimer running;
            running.start();
            // The ten-second limit ends the loop if the request does not get through, and the
            // failure then shows in cancelled instead of a hang.
            while (!progress.IsCancelled() && running.elapsed() < 10000) {
                // Spreads the limit over 0 to 100: 2500 ms shows 25.
                progress.SetProgressPos(int(running.elapsed() / 100));
                progress.PumpPendingMessages();
                QThread::msleep(2);
            }
            cancelled = progress.IsCancelled();
            // The rest of the work, still writing to the card.
            for (int step = 0; step < 20; ++step) {
                // Twenty steps of 5 ms keep events flowing for at least 100 ms after the cancel. A
                // window that closed, or an answer that went out, too early would do so here.
                progress.PumpPendingMessages();
                QThread::msleep(5);
            }
            // Both readings belong before DestroyWindow, while the update still counts as running.
            openAtTheEnd = dialog->isVisible();
            answeredAtTheEnd = answered;
            progress.DestroyWindow();
            // What the work would tell now is not shown: the program ends.
            closePendingAfterTheWork = kp::BlockingOperation::IsClosePending();
        });
        // Comes back only after the handler has finished, so the flags it set can be read without
        // waiting.
        page->OnUpdateFirmware();
        EXPECT_TRUE(cancelled) << "the request cancelled the progress window";
        EXPECT_TRUE(openAtTheEnd) << "the window stayed while the update ran";
        EXPECT_FALSE(answeredAtTheEnd);
        // The close is carried out after the update has returned, so events must be pumped until
        // the window is gone.
        EXPECT_TRUE(WaitFor([&] { return !dialog->isVisible(); })) << "closed once the update returned";
        EXPECT_TRUE(closePendingAfterTheWork);
        EXPECT_FALSE(kp::BlockingOperation::IsClosePending()) << "carried out";
        EXPECT_EQ(dialog->ConfigurationHandedOver(), r.request == Request::NewerCopy);
        // Just the newer-copy round starts a thread. It must be joined before its object goes out
        // of scope, as destroying a joinable std::thread ends the process.
        if (newerCopy.joinable()) {
            newerCopy.join();
            EXPECT_TRUE(answered);
            EXPECT_TRUE(savedBeforeTheAnswer) << "the newer copy goes on only after this one saved";
            EXPECT_FALSE(kp::CInstanceChecker(CKovSDRecorderDlg::kInstanceName).FindPreviousInstance())
                << "this copy withdrew its record before answering";
        }
        kp::SetAppMainWindow(nullptr);
    }
}

TEST_F(MainWindowTest, PagesFollowTheStripsCurrentTab)
{
    auto dialog = MakeWindow();
    CKovTabCtrl* tabs = dialog->TabCtrl();
    QTabBar* strip = tabs->TabStrip();
    QWidget* callLog = tabs->Page(CKovTabCtrl::kCallLogPage);
    // This check and the next must stay ahead of the Page call for the About page below, because
    // asking for that page makes it.
    EXPECT_TRUE(tabs->findChildren<CAboutDlg*>().isEmpty())
        << "the About page is made when first asked for, not at start";
    EXPECT_TRUE(tabs->findChildren<kp::ArchivePage*>().isEmpty())
        << "the Archive page (and the archive's database) wait for their tab's first click";
    QWidget* about = tabs->Page(CKovTabCtrl::kAboutPage);
    ASSERT_EQ(tabs->CurrentPage(), 0);
    EXPECT_TRUE(callLog->isVisible());
    EXPECT_FALSE(about->isVisible());

    // A right click selects nothing and switches nothing.
    QTest::mouseClick(strip, Qt::RightButton, {}, strip->tabRect(1).center());
    EXPECT_EQ(tabs->CurrentPage(), 0);

    QTest::mouseClick(strip, Qt::LeftButton, {}, strip->tabRect(1).center());
    EXPECT_EQ(tabs->CurrentPage(), 1);
    EXPECT_TRUE(about->isVisible());
    EXPECT_FALSE(callLog->isVisible());
    EXPECT_EQ(about->geometry(), tabs->PageRect());

    // Clicking the current tab again leaves the page where it is.
    about->setGeometry(5, 5, 50, 50);
    // The odd geometry set above is a marker: laying the page out again on this click would
    // overwrite it with the page rectangle.
    QTest::mouseClick(strip, Qt::LeftButton, {}, strip->tabRect(1).center());
    EXPECT_EQ(about->geometry(), QRect(5, 5, 50, 50));
    about->setGeometry(tabs->PageRect());

    // The keyboard moves the strip's selection and the page with it.
    strip->setFocus();
    QTest::keyClick(strip, Qt::Key_Left);
    EXPECT_EQ(strip->currentIndex(), 0);
    EXPECT_EQ(tabs->CurrentPage(), 0);
    EXPECT_FALSE(about->isVisible());
    EXPECT_TRUE(callLog->isVisible());

    // The Archive tab's first click makes its page, in the page rectangle.
    QTest::mouseClick(strip, Qt::LeftButton, {}, strip->tabRect(CKovTabCtrl::kArchivePage).center());
    EXPECT_EQ(tabs->CurrentPage(), CKovTabCtrl::kArchivePage);
    const QList<kp::ArchivePage*> archive = tabs->findChildren<kp::ArchivePage*>();
    // Exactly one page was made, and front() needs the list not to be empty.
    ASSERT_EQ(archive.size(), 1);
    EXPECT_EQ(tabs->ArchivePageObject(), archive.front());
    EXPECT_TRUE(archive.front()->isVisible());
    EXPECT_EQ(archive.front()->geometry(), tabs->PageRect());

    // A left click on tab 0 switches back.
    QTest::mouseClick(strip, Qt::LeftButton, {}, strip->tabRect(0).center());
    EXPECT_EQ(tabs->CurrentPage(), 0);
    EXPECT_TRUE(callLog->isVisible());
    EXPECT_FALSE(about->isVisible());
    EXPECT_FALSE(archive.front()->isVisible());
}

TEST_F(MainWindowTest, ATabClickGivesTheKeyboardFocusToThePagesControl)
{
    // As a dialog page does: the control focused last on the page, else its
    // first, so that the arrow keys move in the list straight away.
    m_mounts->Add(MakeCard(QStringLiteral("card")));
    auto dialog = MakeWindow();
    QApplication::setActiveWindow(dialog.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    QTabBar* strip = dialog->TabCtrl()->TabStrip();
    CCallLogDlg* page = dialog->TabCtrl()->CallLogPageObject();
    QWidget* list = page->GetDlgItem(CCallLogDlg::IDC_CALL_LIST);
    // Makes sure there is a row below the first for the Down key to reach.
    ASSERT_GT(page->Calls().Count(), 2);

    QTest::mouseClick(strip, Qt::LeftButton, {}, strip->tabRect(1).center());
    ASSERT_EQ(dialog->TabCtrl()->CurrentPage(), 1);
    QTest::mouseClick(strip, Qt::LeftButton, {}, strip->tabRect(0).center());
    ASSERT_EQ(dialog->TabCtrl()->CurrentPage(), 0);
    EXPECT_EQ(QApplication::focusWidget(), list) << qPrintable(QApplication::focusWidget()->objectName());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    // Rows count from 0, so Down from the first row selects row 1.
    EXPECT_EQ(page->SelectedRows(), QList<int>{1}) << "the arrow key moved in the list";

    // The control focused last comes back, not the first one.
    QWidget* import = page->GetDlgItem(CCallLogDlg::IDC_IMPORT);
    import->setFocus(Qt::TabFocusReason);
    // Going to the other tab and back again now has to bring back Import, which tells the last
    // focused control from the first one; the round above could not.
    QTest::mouseClick(strip, Qt::LeftButton, {}, strip->tabRect(1).center());
    QTest::mouseClick(strip, Qt::LeftButton, {}, strip->tabRect(0).center());
    EXPECT_EQ(QApplication::focusWidget(), import) << qPrintable(QApplication::focusWidget()->objectName());
}

TEST_F(MainWindowTest, ClosingDeletesThePagesAndTracesOnce)
{
    theLogFile.SetFolder(m_env.Path("log") + QStringLiteral("/"));
    QDir().mkpath(m_env.Path("log"));
    theLogFile.SetLevel(2);
    auto dialog = MakeWindow();
    // The QPointers turn null when their pages are deleted. Asking for page 1 also makes the About
    // page, which would otherwise not exist to be deleted.
    QPointer<QWidget> callLog = dialog->TabCtrl()->Page(0);
    QPointer<QWidget> about = dialog->TabCtrl()->Page(1);
    dialog.reset();
    // Turned off before the file is read, so nothing more is added to it.
    theLogFile.SetLevel(0);
    EXPECT_TRUE(callLog.isNull());
    EXPECT_TRUE(about.isNull());

    const QByteArray log = apptest::ReadFile(m_env.Path("log/KovParlex_Log.log"));
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(log.constData()), log.size() / 2);
    EXPECT_EQ(text.count(QStringLiteral("Destroying tab control items.")), 1) << qPrintable(text);
    // Log lines end in a carriage return and a line feed. The check on the start of the line stops
    // at the bracket and so leaves open what follows it.
    const QStringList lines = text.split(QStringLiteral("\r\n")).filter(QStringLiteral("Destroying"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.front().startsWith(QStringLiteral("KovTabCtrl.cpp("))) << qPrintable(lines.front());
}

TEST_F(MainWindowTest, TitleFollowsTheCardFromTheStartupScanArrivalsAndRemovals)
{
    const QString card = MakeCard(QStringLiteral("card"));
    const QString other = m_env.Path("usb-stick"); // a volume without a call log
    QDir().mkpath(other);
    // The program reports the drive root with a trailing slash: a card at /tmp/x/card gives the
    // title "Kov Parlex ( /tmp/x/card/ )".
    const QString cardRoot = card + QLatin1Char('/');
    const QString cardTitle = kProduct + QStringLiteral(" ( ") + cardRoot + QStringLiteral(" )");

    {
        // Present at start: the startup scan finds it before the window shows.
        m_mounts->Add(card);
        auto dialog = MakeWindow();
        EXPECT_EQ(CSettings::GetInstance()->GetDrive(), cardRoot);
        EXPECT_EQ(dialog->windowTitle(), cardTitle);
        EXPECT_GT(dialog->TabCtrl()->CallLogPageObject()->Calls().Count(), 0) << "the page loads at set-up";
        // No Refresh follows, so this window is closed without hearing of the removal. The next
        // one starts from a table without the card.
        m_mounts->Remove(card);
    }

    auto dialog = MakeWindow();
    EXPECT_EQ(dialog->windowTitle(), kProduct);
    // The settings object is shared by both windows and held the card's root a moment ago, so it
    // must have been emptied since.
    EXPECT_TRUE(CSettings::GetInstance()->GetDrive().isEmpty());

    // A volume without a call log changes nothing.
    m_mounts->Add(other);
    dialog->Watcher()->Refresh();
    // The unchanged title means something only once the arrival has been dealt with: first the
    // workers finish, then the events they may have queued are delivered.
    EXPECT_TRUE(WaitFor([&] { return dialog->Locator()->RunningWorkers() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog->windowTitle(), kProduct);

    // The card arrives: an arrival worker finds its call log and reports it.
    m_mounts->Add(card);
    dialog->Watcher()->Refresh();
    EXPECT_TRUE(WaitFor([&] { return dialog->windowTitle() == cardTitle; })) << qPrintable(dialog->windowTitle());
    EXPECT_EQ(CSettings::GetInstance()->GetDrive(), cardRoot);
    CCallLogDlg* page = dialog->TabCtrl()->CallLogPageObject();
    EXPECT_GT(page->Calls().Count(), 0) << "the Call Log page loaded the card's log";

    // Another volume goes: the card stays.
    m_mounts->Remove(other);
    dialog->Watcher()->Refresh();
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog->windowTitle(), cardTitle);

    // The card goes: no drive root, bare title.
    m_mounts->Remove(card);
    dialog->Watcher()->Refresh();
    EXPECT_TRUE(WaitFor([&] { return dialog->windowTitle() == kProduct; }));
    EXPECT_TRUE(CSettings::GetInstance()->GetDrive().isEmpty());
    EXPECT_EQ(page->Calls().Count(), 0) << "no calls shown without their card";
}

TEST_F(MainWindowTest, MountChangesBetweenTheScanAndTheSetUpAreReported)
{
    // Start-up scans in the window's constructor and sets the window up only
    // after waiting for a running copy to close; a card that comes or goes in
    // between must still be reported.
    const QString card = MakeCard(QStringLiteral("card"));
    const QString cardRoot = card + QLatin1Char('/');
    const QString cardTitle = kProduct + QStringLiteral(" ( ") + cardRoot + QStringLiteral(" )");

    {
        // Built directly and not through MakeWindow, which would leave no gap between the scan and
        // the set-up.
        CKovSDRecorderDlg dialog(FakeCardSources(m_mounts->Path()));
        m_mounts->Add(card); // inserted while the copy waits
        dialog.OnInitDialog();
        dialog.Watcher()->Refresh(); // the kernel's mark, in a real mount table
        EXPECT_TRUE(WaitFor([&] { return dialog.windowTitle() == cardTitle; })) << qPrintable(dialog.windowTitle());
    }
    {
        CKovSDRecorderDlg dialog(FakeCardSources(m_mounts->Path()));
        // The card is still in the table from the block above. Without this check a card that was
        // not found at all would also give the bare title expected below.
        ASSERT_EQ(CSettings::GetInstance()->GetDrive(), cardRoot);
        m_mounts->Remove(card); // pulled while the copy waits
        dialog.OnInitDialog();
        dialog.Watcher()->Refresh();
        EXPECT_TRUE(WaitFor([&] { return dialog.windowTitle() == kProduct; })) << qPrintable(dialog.windowTitle());
        EXPECT_TRUE(CSettings::GetInstance()->GetDrive().isEmpty());
    }
}

TEST_F(MainWindowTest, ImportShowsTheImportedFolderInTheTitle)
{
    m_mounts->Add(MakeCard(QStringLiteral("card")));
    auto dialog = MakeWindow();
    // Not added to the mounts, so the title can come to show this folder only through the import.
    const QString backup = MakeCard(QStringLiteral("Backup")) + QLatin1Char('/');
    // Must be set before the click, as the import asks for the file while the click is being
    // handled.
    m_seams.fileToOpen = backup + QStringLiteral("CallLog.dat");

    CCallLogDlg* page = dialog->TabCtrl()->CallLogPageObject();
    QTest::mouseClick(page->GetDlgItem(CCallLogDlg::IDC_IMPORT), Qt::LeftButton);
    // The drive root becomes the folder of the chosen file, slash included, in place of the
    // mounted card found at start.
    EXPECT_EQ(CSettings::GetInstance()->GetDrive(), backup);
    EXPECT_EQ(dialog->windowTitle(), kProduct + QStringLiteral(" ( ") + backup + QStringLiteral(" )"));
    EXPECT_EQ(page->Calls().LoadedPath(), backup + QStringLiteral("CallLog.dat"));
}

} // namespace
