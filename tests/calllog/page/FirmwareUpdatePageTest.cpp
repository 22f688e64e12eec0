// Update Firmware on the Call Log page: the real update against a real FTP
// server on 127.0.0.1, under the real progress window, with the page as the
// application's main window.
#include "calllog/page/PageFixture.h"

#include "calllog/page/FirmwareUpdateCommand.h"
#include "Common/LogFile.h"
#include "firmware/api/FirmwareModule.h"
#include "firmware/FtpFirmwareUpdater.h"
#include "firmware/FtpServer.h"
#include "firmware/PackageBuilder.h"
#include "platform/ProgramModule.h"
#include "settings/Settings.h"
#include "ui/AppMainWindow.h"
#include "ui/ProgressWnd.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>

namespace {

using namespace std::chrono_literals;

// What the page's user sees at one moment of the update.
struct Moment {
    bool buttonEnabled = true;
    bool pageEnabled = true;
    // Taken at the moment: the window is gone once the update ends.
    bool progressShown = false;
    bool progressEnabled = false;
    QString title;
    QString status;
    bool cancelEnabled = true;
    int position = -1;
};

// The progress window on screen, if any: a window of its own (owned by the
// main window, so not a top-level widget) holding a progress bar.
QWidget* shownProgressWindow()
{
    for (QWidget* w : QApplication::allWidgets()) {
        if (w->isWindow() && w->isVisible() && w->findChild<QProgressBar*>(QString(), Qt::FindDirectChildrenOnly))
            return w;
    }
    return nullptr;
}

struct Message : RecordingSeams::Box {
    // At the time the box is shown.
    bool pageEnabled;
    bool progressShown;
};

class MessageSeams : public RecordingSeams {
public:
    QMessageBox::StandardButton ShowMessage(QWidget* owner, const QString& caption, const QString& text,
                                            QMessageBox::Icon icon, QMessageBox::StandardButtons buttons) override
    {
        shown.push_back(
            {{owner, caption, text, icon, buttons}, page && page->isEnabled(), shownProgressWindow() != nullptr});
        return QMessageBox::Ok;
    }
    QWidget* page = nullptr;
    std::vector<Message> shown;
};

class FirmwarePageTest : public PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        ASSERT_TRUE(m_serverRoot.isValid() && m_tmp.isValid());
        m_packages = m_serverRoot.path() + QStringLiteral("/downloads/TK310/");
        ASSERT_TRUE(QDir().mkpath(m_packages));
        m_savedTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
        kp::SetSeamsForTests(&m_messages);
        m_updater.SetLimits(ShortLimits());

        MakePage();
        ASSERT_TRUE(m_page->Load(WriteLog(m_card, ThreeCalls())));
        m_session.SetDriveRoot(m_card);
        m_page->SetCommandHandler(CCallLogDlg::Command::UpdateFirmware, [this](CCallLogDlg& page) {
            kp::RunFirmwareUpdateCommand(page, page.Session(), m_updater);
        });
        m_messages.page = m_page.get();
        kp::SetAppMainWindow(m_page.get());
    }
    void TearDown() override
    {
        kp::SetAppMainWindow(nullptr);
        qputenv("TMPDIR", m_savedTmp);
        PageTest::TearDown();
    }

    static kp::FirmwareLimits ShortLimits()
    {
        kp::FirmwareLimits limits;
        limits.connectTimeout = 2s;
        limits.lowSpeedTime = 1s;
        return limits;
    }

    // The firmware server settings, as the machine-wide global.xml holds
    // them.
    void UseServer(const kptest::FtpServer& server, const QString& password)
    {
        const QString folder =
            qEnvironmentVariable("XDG_CONFIG_DIRS") + QStringLiteral("/Keldane/Kov Parlex/Configuration");
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile global(folder + QStringLiteral("/global.xml"));
        ASSERT_TRUE(global.open(QIODevice::WriteOnly | QIODevice::Truncate));
        global.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<profile version=\"1\">\n"
                                    "    <section name=\"settings\">\n"
                                    "        <FirmwareServer>%1</FirmwareServer>\n"
                                    "        <FirmwareFolder>/downloads/TK310/</FirmwareFolder>\n"
                                    "        <FirmwareUser>%2</FirmwareUser>\n"
                                    "        <FirmwarePassword>%3</FirmwarePassword>\n"
                                    "    </section>\n</profile>\n")
                         .arg(server.Host(), server.Settings().user, password)
                         .toUtf8());
        global.close();
        CSettings::GetInstance()->Load();
    }

    void AddPackage(const QString& version, int extra = 0)
    {
        const std::string top = "TK310_V" + version.toStdString() + "_KOV/";
        QByteArray padding(extra, Qt::Uninitialized);
        quint32 x = 7;
        for (char& c : padding) {
            x = x * 1664525u + 1013904223u;
            c = static_cast<char>(x >> 24);
        }
        ASSERT_TRUE(kptest::WritePackage(m_packages + QStringLiteral("TK310_V%1_KOV.zip").arg(version),
                                         {{top + "FIRMWARE.BIN", version.toUtf8()}, {top + "pad.bin", padding}}));
    }

    // True once the package is arriving in the update's private folder.
    bool Downloading() const
    {
        QDirIterator it(m_tmp.path(), {QStringLiteral("*.zip")}, QDir::Files, QDirIterator::Subdirectories);
        return it.hasNext() && QFileInfo(it.next()).size() > 0;
    }

    // Presses Update Firmware; `during` runs every 20 ms while the update
    // pumps the events.
    void PressUpdate(const std::function<void()>& during = {})
    {
        QTimer timer;
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            Moment m;
            m.buttonEnabled = m_page->GetDlgItem(CCallLogDlg::IDC_UPDATE_FIRMWARE)->isEnabled();
            m.pageEnabled = m_page->isEnabled();
            if (QWidget* window = shownProgressWindow()) {
                m.progressShown = true;
                m.progressEnabled = window->isEnabled();
                m.title = window->windowTitle();
                m.status = window->findChild<QLabel*>()->text();
                m.position = window->findChild<QProgressBar*>()->value();
                for (QPushButton* b : window->findChildren<QPushButton*>())
                    m.cancelEnabled = b->isEnabled();
            }
            m_moments.push_back(m);
            if (during)
                during();
        });
        timer.start();
        QTest::mouseClick(m_page->GetDlgItem(CCallLogDlg::IDC_UPDATE_FIRMWARE), Qt::LeftButton);
        timer.stop();
    }

    // After the update: everything is the user's again; Update Firmware only
    // while the card is still there.
    void ExpectGivenBack(bool cardStillThere = true)
    {
        EXPECT_TRUE(m_page->isEnabled());
        EXPECT_EQ(m_page->GetDlgItem(CCallLogDlg::IDC_UPDATE_FIRMWARE)->isEnabled(), cardStillThere);
        QCoreApplication::processEvents();
        EXPECT_EQ(shownProgressWindow(), nullptr);
        EXPECT_TRUE(QDir(m_tmp.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
    }

    // The update told the user one thing, in a box the page owns, once the
    // progress window had gone and the page was enabled again.
    void ExpectToldOnce(const QString& text, QMessageBox::Icon icon)
    {
        ASSERT_EQ(m_messages.shown.size(), 1u);
        const Message& m = m_messages.shown.front();
        EXPECT_EQ(m.owner, m_page.get());
        EXPECT_EQ(m.caption, QStringLiteral("KovParlex"));
        EXPECT_EQ(m.text, text);
        EXPECT_EQ(m.icon, icon);
        EXPECT_EQ(m.buttons, QMessageBox::Ok);
        EXPECT_FALSE(m.progressShown) << "nothing covers the message";
        EXPECT_TRUE(m.pageEnabled);
    }

    QByteArray CardFirmware() const
    {
        QFile f(m_card + QStringLiteral("FIRMWARE.BIN"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir m_serverRoot;
    QTemporaryDir m_tmp;
    QByteArray m_savedTmp;
    QString m_packages;
    MessageSeams m_messages;
    kp::FtpFirmwareUpdater m_updater;
    std::vector<Moment> m_moments;
};

TEST_F(FirmwarePageTest, UpdateRunsUnderTheModalProgressWindow)
{
    AddPackage(QStringLiteral("1.2.10"));
    AddPackage(QStringLiteral("1.10.2"), 3 << 20);
    kptest::FtpServer::Options slow{m_serverRoot.path()};
    slow.bytesPerSecond = 4 << 20;
    kptest::FtpServer server(slow);
    ASSERT_TRUE(server.IsRunning());
    UseServer(server, server.Settings().password);

    int nestedPresses = 0;
    PressUpdate([&] {
        // A second press while the update runs starts nothing.
        if (nestedPresses++ == 3)
            m_page->OnUpdateFirmware();
    });

    EXPECT_EQ(CardFirmware(), "1.10.2");
    // The update pumps events once before its window turns modal; ticks of
    // that pass see the page still enabled. From the first tick that sees
    // the modal window on, the page stays disabled until the end.
    const auto modal = std::find_if(m_moments.begin(), m_moments.end(),
                                    [](const Moment& m) { return m.progressShown && !m.pageEnabled; });
    ASSERT_NE(modal, m_moments.end()) << "no tick saw the modal progress window";
    ASSERT_GE(m_moments.end() - modal, 5) << "the update should take a while at this rate";
    bool cancelOffered = false;
    for (auto m = m_moments.begin(); m != m_moments.end(); ++m) {
        EXPECT_FALSE(m->buttonEnabled);
        if (m < modal)
            continue;
        EXPECT_FALSE(m->pageEnabled);
        if (!m->progressShown)
            continue;
        EXPECT_EQ(m->title, QStringLiteral("Task in progress..."));
        EXPECT_EQ(m->status, QStringLiteral("Scanning..."));
        EXPECT_TRUE(m->progressEnabled);
        cancelOffered = cancelOffered || m->cancelEnabled;
    }
    EXPECT_TRUE(cancelOffered) << "Cancel is offered while the package downloads";

    // The outcome is told once the window has gone.
    ExpectToldOnce(QStringLiteral("Firmware 1.10.2 is now on the card.\n\nThe card can be put back in the recorder."),
                   QMessageBox::Information);
    ExpectGivenBack();
}

// Escape, or a close of the progress window (which a request to end the
// program makes), stops the download at once: no message, the card untouched.
TEST_F(FirmwarePageTest, CancelStopsTheDownload)
{
    AddPackage(QStringLiteral("2.0.0"), 3 << 20);
    kptest::FtpServer::Options slow{m_serverRoot.path()};
    slow.bytesPerSecond = 2 << 20;
    kptest::FtpServer server(slow);
    ASSERT_TRUE(server.IsRunning());
    UseServer(server, server.Settings().password);

    for (const bool byEscape : {true, false}) {
        SCOPED_TRACE(byEscape ? "Escape" : "window closed");
        m_moments.clear();
        bool cancelled = false;
        int ticksAfterCancel = 0;
        PressUpdate([&] {
            if (cancelled) {
                ++ticksAfterCancel;
                return;
            }
            if (!Downloading())
                return;
            if (QWidget* window = shownProgressWindow()) {
                if (byEscape)
                    QTest::keyClick(window, Qt::Key_Escape);
                else
                    window->close();
                cancelled = true;
                EXPECT_EQ(shownProgressWindow(), nullptr);
            }
        });
        ASSERT_TRUE(cancelled);
        EXPECT_LE(ticksAfterCancel, 1) << "the download stops at once";
        EXPECT_TRUE(CardFirmware().isEmpty());
        EXPECT_TRUE(m_messages.shown.empty());
        ExpectGivenBack();
    }
}

// Every way the update can fail: the message of its phase, owned by the page,
// shown once the progress window has gone; then everything is given back and
// no temporary file stays.
TEST_F(FirmwarePageTest, FailuresAreReportedAndEverythingIsGivenBack)
{
    enum class Fault { NoPackage, WrongPassword, ServerDies, ServerStalls, DamagedPackage, CardPulled };
    struct Case {
        const char* what;
        Fault fault;
        const char* message;
        const char* reason; // on a line of its own below the message; null: none
    };
    const Case cases[] = {
        {"no package on the server", Fault::NoPackage, "Firmware not found", nullptr},
        {"wrong password", Fault::WrongPassword, "Unable to download firmware", "refused the login"},
        {"server dies mid-download", Fault::ServerDies, "Failed to download firmware", ""},
        {"server stalls mid-download", Fault::ServerStalls, "Failed to download firmware", ""},
        {"damaged package", Fault::DamagedPackage, "Failed to install firmware", "firmware package"},
        {"card pulled mid-download", Fault::CardPulled, "Failed to install firmware", "card"},
    };
    const QString pulled = m_temp.path() + QStringLiteral("/pulled");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(m_packages).removeRecursively();
        QDir().mkpath(m_packages);
        m_messages.shown.clear();
        m_moments.clear();
        kp::FtpFirmwareUpdater updater;
        updater.SetLimits(ShortLimits());
        m_page->SetCommandHandler(CCallLogDlg::Command::UpdateFirmware, [&](CCallLogDlg& page) {
            kp::RunFirmwareUpdateCommand(page, page.Session(), updater);
        });

        if (c.fault != Fault::NoPackage)
            AddPackage(QStringLiteral("3.1.4"), 3 << 20);
        if (c.fault == Fault::DamagedPackage) {
            QFile package(m_packages + QStringLiteral("TK310_V3.1.4_KOV.zip"));
            ASSERT_TRUE(package.open(QIODevice::ReadWrite));
            package.seek(package.size() / 2);
            package.write(QByteArray(4096, 'X'));
        }
        kptest::FtpServer::Options slow{m_serverRoot.path()};
        slow.bytesPerSecond = 4 << 20;
        kptest::FtpServer server(slow);
        ASSERT_TRUE(server.IsRunning());
        UseServer(server,
                  c.fault == Fault::WrongPassword ? QStringLiteral("not-the-password") : server.Settings().password);

        bool struck = false;
        PressUpdate([&] {
            if (struck || !Downloading())
                return;
            struck = true;
            if (c.fault == Fault::ServerDies) {
                server.Kill();
            } else if (c.fault == Fault::ServerStalls) {
                server.Pause();
            } else if (c.fault == Fault::CardPulled) {
                // The card goes, and the main window hears of it.
                ASSERT_TRUE(QDir().rename(m_card, pulled));
                m_session.SetDriveRoot(QString());
                m_page->Reload(QString());
            } else {
                struck = false;
            }
        });
        server.Resume();

        // The fixed message, then the reason on a line of its own.
        ASSERT_EQ(m_messages.shown.size(), 1u);
        const QString told = m_messages.shown.front().text;
        if (c.reason) {
            EXPECT_TRUE(told.startsWith(QString::fromUtf8(c.message) + QStringLiteral("\n\n"))) << told.toStdString();
            EXPECT_TRUE(told.section(QStringLiteral("\n\n"), 1).contains(QLatin1String(c.reason), Qt::CaseInsensitive))
                << told.toStdString();
            EXPECT_FALSE(told.section(QStringLiteral("\n\n"), 1).trimmed().isEmpty());
            ExpectToldOnce(told, QMessageBox::NoIcon);
        } else {
            ExpectToldOnce(QString::fromUtf8(c.message), QMessageBox::NoIcon);
        }
        EXPECT_TRUE(CardFirmware().isEmpty()) << "the card is untouched";
        if (c.fault == Fault::CardPulled) {
            EXPECT_FALSE(QFileInfo::exists(m_card)) << "the card's folder is not made again";
            EXPECT_TRUE(QDir(pulled).entryList({QStringLiteral("*.BIN")}).isEmpty());
            ExpectGivenBack(false);
            // The card comes back: Update Firmware with it.
            ASSERT_TRUE(QDir().rename(pulled, m_card));
            m_session.SetDriveRoot(m_card);
            m_page->Reload(m_card);
            EXPECT_TRUE(m_page->GetDlgItem(CCallLogDlg::IDC_UPDATE_FIRMWARE)->isEnabled());
        } else {
            ExpectGivenBack();
        }
    }
}

// The program's own command: the update lives in a module loaded at the first
// press, whose log lines go to the program's log.
class FirmwareModuleTest : public FirmwarePageTest {
protected:
    void SetUp() override
    {
        FirmwarePageTest::SetUp();
        ASSERT_TRUE(m_logFolder.isValid());
        theLogFile.SetFolder(m_logFolder.path() + u'/');
        theLogFile.SetLevel(CLogFile::Everything);
    }
    void TearDown() override
    {
        theLogFile.SetLevel(CLogFile::Off);
        theLogFile.SetFolder(QString());
        FirmwarePageTest::TearDown();
    }
    void UseModule(kp::ProgramModule& module)
    {
        m_page->SetCommandHandler(CCallLogDlg::Command::UpdateFirmware, [&module](CCallLogDlg& page) {
            kp::RunFirmwareUpdateCommand(page, page.Session(), module);
        });
    }
    QString Log() const
    {
        QFile file(theLogFile.LogPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = file.readAll();
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    }

    QTemporaryDir m_logFolder;
};

TEST_F(FirmwareModuleTest, TheProgramsModuleUpdatesTheCardAndLogsThroughTheProgramsLog)
{
    AddPackage(QStringLiteral("4.0.1"));
    kptest::FtpServer server({m_serverRoot.path()});
    ASSERT_TRUE(server.IsRunning());
    UseServer(server, server.Settings().password);
    kp::ProgramModule module(QString::fromLatin1(kp::kFirmwareModuleFile), QStringLiteral(KP_TEST_MODULES_DIR));
    UseModule(module);

    PressUpdate();

    EXPECT_EQ(CardFirmware(), "4.0.1");
    ExpectToldOnce(QStringLiteral("Firmware 4.0.1 is now on the card.\n\nThe card can be put back in the recorder."),
                   QMessageBox::Information);
    EXPECT_TRUE(Log().contains(QStringLiteral("Firmware TK310_V4.0.1_KOV: 2 files copied to ")))
        << "the module's line reaches the program's log: " << Log().toStdString();
    ExpectGivenBack();
}

// A module that is missing or is not a library: the user is told as when the
// server cannot be reached, the log says why, and the card is untouched.
TEST_F(FirmwareModuleTest, AModuleThatCannotBeUsedSaysUnableToDownloadFirmwareAndLogsWhy)
{
    AddPackage(QStringLiteral("4.0.1"));
    kptest::FtpServer server({m_serverRoot.path()});
    ASSERT_TRUE(server.IsRunning());
    UseServer(server, server.Settings().password);
    QTemporaryDir modules(m_temp.filePath(QStringLiteral("modules-XXXXXX")));
    ASSERT_TRUE(modules.isValid());
    QFile damaged(modules.filePath(QString::fromLatin1(kp::kFirmwareModuleFile)));

    struct Case {
        const char* what;
        QByteArray contents; // empty: no file
        const char* reason;
    };
    const Case cases[] = {
        {"missing", {}, "is missing"},
        {"not a library",
         "\x7f"
         "ELF but cut short",
         "could not be loaded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_messages.shown.clear();
        damaged.remove();
        if (!c.contents.isEmpty()) {
            ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
            damaged.write(c.contents);
            damaged.close();
        }
        kp::ProgramModule module(QString::fromLatin1(kp::kFirmwareModuleFile), modules.path());
        UseModule(module);

        PressUpdate();

        ExpectToldOnce(QStringLiteral("Unable to download firmware"), QMessageBox::NoIcon);
        EXPECT_TRUE(CardFirmware().isEmpty());
        const QString log = Log();
        EXPECT_TRUE(log.contains(module.Path()) && log.contains(QLatin1String(c.reason)))
            << "the log names the module and why: " << log.toStdString();
        ExpectGivenBack();
    }
}

} // namespace
