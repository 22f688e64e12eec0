// Real copies of the program meeting through the single-instance check: a
// newer copy closes the running copy's window, or only its pop-up. The
// program runs on the offscreen platform with private XDG folders.
#include "app/AppTestSupport.h"

#include "app/KovSDRecorderDlg.h"
#include "platform/InstanceChecker.h"
#include "support/EndWithTest.h"

#include <QProcess>

#include <csignal>
#include <memory>

using apptest::WaitFor;

namespace {

// A copy of the program (the real one or the reporting harness) and what it
// printed.
class Copy {
public:
    Copy(const QString& program, const QStringList& args,
         const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
    {
        m_process.setProgram(program);
        m_process.setArguments(args);
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        kptest::EndWithTest(m_process);
        m_process.start();
    }
    ~Copy()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    bool Said(const QByteArray& line)
    {
        while (m_process.canReadLine())
            m_lines << m_process.readLine().trimmed();
        return m_lines.contains(line);
    }
    bool WaitToSay(const QByteArray& line, int ms = 15000)
    {
        return WaitFor([&] { return Said(line) || m_process.state() == QProcess::NotRunning; }, ms) && Said(line);
    }
    bool WaitToEnd(int ms = 15000)
    {
        return WaitFor([&] { return m_process.state() == QProcess::NotRunning; }, ms);
    }
    bool Running() const { return m_process.state() == QProcess::Running; }
    int ExitCode() const { return m_process.exitCode(); }
    QProcess::ExitStatus ExitStatus() const { return m_process.exitStatus(); }
    void Terminate() { m_process.terminate(); }

private:
    QProcess m_process;
    QList<QByteArray> m_lines;
};

const QString kProgram = QStringLiteral(KP_PROGRAM);
const QString kHarness = QStringLiteral(KP_APP_HARNESS);

class ProcessTest : public ::testing::Test {
protected:
    // Whether a copy's record exists now.
    static bool Registered() { return kp::CInstanceChecker(CKovSDRecorderDlg::kInstanceName).FindPreviousInstance(); }
    static bool WaitForRecord() { return WaitFor(Registered); }
    // Closes the registered copy as a newer copy would.
    static void CloseRegisteredCopy()
    {
        kp::CInstanceChecker(CKovSDRecorderDlg::kInstanceName).ClosePreviousInstance(15000);
    }

    apptest::XdgEnvironment m_env;
};

TEST_F(ProcessTest, NewerCopyClosesTheRunningWindowAndTakesItsPlace)
{
    Copy first(kProgram, {});
    ASSERT_TRUE(WaitForRecord()) << "the first copy registers once its window exists";

    Copy second(kHarness, {QStringLiteral("window")});
    ASSERT_TRUE(second.WaitToSay("shown Kov Parlex"));
    ASSERT_TRUE(first.WaitToEnd()) << "the first copy's window was closed";
    EXPECT_EQ(first.ExitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.ExitCode(), 0);
    EXPECT_TRUE(second.Running());
    EXPECT_TRUE(WaitForRecord()) << "the newer copy registered in the old one's place";

    // A third start replaces the second in the same way.
    Copy third(kProgram, {});
    ASSERT_TRUE(second.WaitToSay("closed"));
    ASSERT_TRUE(second.WaitToEnd());
    EXPECT_EQ(second.ExitCode(), 0);
    EXPECT_TRUE(third.Running());
    ASSERT_TRUE(WaitForRecord());

    CloseRegisteredCopy();
    ASSERT_TRUE(third.WaitToEnd());
    EXPECT_EQ(third.ExitCode(), 0);
    EXPECT_FALSE(Registered());
    // Every copy saved its configuration on the way out.
    EXPECT_TRUE(QFile::exists(m_env.ConfigFolder(QStringLiteral("Kov Parlex"), false) + QStringLiteral("config.xml")));
}

TEST_F(ProcessTest, TerminationSignalEndsTheProgramThroughItsNormalShutDown)
{
    const QString config = m_env.ConfigFolder(QStringLiteral("Kov Parlex"), false) + QStringLiteral("config.xml");
    Copy copy(kProgram, {});
    ASSERT_TRUE(WaitForRecord());
    ASSERT_FALSE(QFile::exists(config));

    copy.Terminate(); // SIGTERM, as at logout
    ASSERT_TRUE(copy.WaitToEnd());
    EXPECT_EQ(copy.ExitStatus(), QProcess::NormalExit);
    EXPECT_EQ(copy.ExitCode(), 0);
    EXPECT_TRUE(QFile::exists(config)) << "the configuration was saved on the way out";
    EXPECT_FALSE(Registered());
}

TEST_F(ProcessTest, NewerCopyClosesOnlyTheRunningCopysPopUp)
{
    Copy first(kHarness, {QStringLiteral("messagebox")});
    ASSERT_TRUE(first.WaitToSay("messagebox-open"));
    ASSERT_TRUE(Registered());

    Copy second(kHarness, {QStringLiteral("window")});
    ASSERT_TRUE(first.WaitToSay("messagebox-closed"));
    ASSERT_TRUE(second.WaitToSay("shown Kov Parlex"));
    EXPECT_TRUE(first.Running());
    EXPECT_FALSE(first.Said("closed")) << "only the pop-up was closed";
    EXPECT_TRUE(second.Running());

    // The first copy is still the registered one; the second, finding its
    // record, did not register and keeps the start-up lock.
    kp::CInstanceChecker probe(CKovSDRecorderDlg::kInstanceName);
    EXPECT_FALSE(probe.TryLockStartup());
    CloseRegisteredCopy();
    ASSERT_TRUE(first.WaitToEnd());
    EXPECT_EQ(first.ExitCode(), 0);
    EXPECT_TRUE(second.Running());
    second.Terminate();
    ASSERT_TRUE(second.WaitToEnd());
    EXPECT_TRUE(probe.TryLockStartup()) << "the lock went with the process";
}

TEST_F(ProcessTest, NewerCopyClosesTheRunningWindowEvenWithTheFolderChooserOpen)
{
    // The chooser is no modal pop-up: the newer copy closes the running
    // copy's window, which takes the chooser with it, and takes its place.
    Copy first(kHarness, {QStringLiteral("chooser")});
    ASSERT_TRUE(first.WaitToSay("chooser-open"));
    ASSERT_TRUE(Registered());

    Copy second(kHarness, {QStringLiteral("window")});
    ASSERT_TRUE(first.WaitToSay("chooser-closed"));
    ASSERT_TRUE(first.WaitToSay("closed"));
    ASSERT_TRUE(first.WaitToEnd());
    EXPECT_EQ(first.ExitCode(), 0);
    ASSERT_TRUE(second.WaitToSay("shown Kov Parlex"));
    EXPECT_TRUE(WaitForRecord()) << "the newer copy registered in its place";
    second.Terminate();
    ASSERT_TRUE(second.WaitToEnd());
}

// A newer copy started, or a termination signal sent, while the running copy
// updates the recorder: the update's window goes (cancelled), the update
// runs to its end, and only then does the running copy close. A newer copy
// waits for that and then takes its place.
TEST_F(ProcessTest, ACloseRequestDuringAnUpdateWaitsForItsEnd)
{
    const QString config = m_env.ConfigFolder(QStringLiteral("Kov Parlex"), false) + QStringLiteral("config.xml");
    for (const bool newerCopy : {true, false}) {
        SCOPED_TRACE(newerCopy ? "a newer copy" : "a termination signal");
        QFile::remove(config);
        Copy first(kHarness, {QStringLiteral("update")});
        ASSERT_TRUE(first.WaitToSay("update-started"));
        ASSERT_TRUE(WaitForRecord());

        std::unique_ptr<Copy> second;
        if (newerCopy)
            second = std::make_unique<Copy>(kHarness, QStringList{QStringLiteral("window")});
        else
            first.Terminate();
        ASSERT_TRUE(first.WaitToSay("update-cancelled")) << "the request cancelled the update's window";
        // The copy onto the card goes on for 1.5 s after the cancel; a newer
        // copy that did not wait would show its window meanwhile. (Asked once
        // the update has ended, the answer would race with the newer copy's
        // own start.)
        if (second) {
            EXPECT_FALSE(second->WaitToSay("shown Kov Parlex", 500)) << "the newer copy waits for the update's end";
        }
        ASSERT_TRUE(first.WaitToSay("update-ended window-open")) << "the window stayed while the update ran";
        // Its news would wait, unseen, for a click, and keep the copy alive.
        ASSERT_TRUE(first.WaitToSay("update-message-skipped")) << "no message box on the way out";

        ASSERT_TRUE(first.WaitToSay("closed"));
        ASSERT_TRUE(first.WaitToEnd());
        EXPECT_EQ(first.ExitStatus(), QProcess::NormalExit);
        EXPECT_EQ(first.ExitCode(), 0);
        EXPECT_TRUE(QFile::exists(config)) << "the configuration was saved on the way out";
        if (second) {
            ASSERT_TRUE(second->WaitToSay("shown Kov Parlex"));
            EXPECT_TRUE(WaitForRecord()) << "the newer copy registered in its place";
            second->Terminate();
            ASSERT_TRUE(second->WaitToEnd());
        }
    }
}

TEST_F(ProcessTest, BrandingLibraryIsFoundThroughTheLibrarySearch)
{
    const QFileInfo library(QStringLiteral(KP_BRANDING_SAMPLE));
    apptest::WriteFile(m_env.ConfigFolder(QStringLiteral("Kov Parlex"), true) + QStringLiteral("branding.xml"),
                       apptest::SettingsXml(QStringLiteral("ResourceFile"), library.fileName()));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_LIBRARY_PATH"), library.path());

    Copy branded(kHarness, {QStringLiteral("window")}, env);
    ASSERT_TRUE(branded.WaitToSay("shown Sample Call Manager"));
    ASSERT_TRUE(WaitForRecord());
    CloseRegisteredCopy();
    ASSERT_TRUE(branded.WaitToEnd());
    EXPECT_EQ(branded.ExitCode(), 0);
    EXPECT_TRUE(
        QFile::exists(m_env.LogFolder(QStringLiteral("Sample Call Manager")) + QStringLiteral("KovParlex_Log.log")));
}

} // namespace
