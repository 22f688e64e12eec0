// The main window follows a real card: a tmpfs mounted and unmounted while
// the window runs. The test program moves itself into a private mount
// namespace before anything else starts, so that its mounts stay its own;
// where that is not allowed (no privilege), the test is skipped.
#include "app/AppTestSupport.h"
#include "support/SkippedExitCode.h"

#include "app/KovSDRecorderDlg.h"
#include "platform/MountWatcher.h"
#include "settings/Settings.h"

#include <QApplication>

#include <cerrno>
#include <cstring>

#include <sched.h>
#include <sys/mount.h>

using apptest::WaitFor;

namespace {

bool g_privateMounts = false;

TEST(RealMountTest, TitleFollowsAMountedAndUnmountedCard)
{
    if (!g_privateMounts)
        GTEST_SKIP() << "no private mount namespace (needs CAP_SYS_ADMIN)";

    apptest::XdgEnvironment env;
    const QString card = env.Path("media/KOVCARD");
    QDir().mkpath(card);
    {
        CKovSDRecorderDlg::CardSources sources;
        kp::ArrivalTiming timing;
        timing.interval = std::chrono::milliseconds(10);
        sources.arrivalTiming = timing;
        CKovSDRecorderDlg dialog(sources);
        EXPECT_TRUE(dialog.OnInitDialog()) << "the watch on this process's mounts is set up";
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Kov Parlex"));

        const QByteArray target = QFile::encodeName(card);
        ASSERT_EQ(::mount("kovcard", target.constData(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
        // Written before the event loop runs again, so before the arrival is seen.
        apptest::WriteFile(card + QStringLiteral("/CallLog.dat"), QByteArray());

        const QString cardTitle = QStringLiteral("Kov Parlex ( ") + card + QStringLiteral("/ )");
        EXPECT_TRUE(WaitFor([&] { return dialog.windowTitle() == cardTitle; })) << qPrintable(dialog.windowTitle());
        EXPECT_EQ(CSettings::GetInstance()->GetDrive(), card + QLatin1Char('/'));

        ASSERT_EQ(::umount2(target.constData(), MNT_DETACH), 0);
        EXPECT_TRUE(WaitFor([&] { return dialog.windowTitle() == QStringLiteral("Kov Parlex"); }))
            << qPrintable(dialog.windowTitle());
        EXPECT_TRUE(CSettings::GetInstance()->GetDrive().isEmpty());
    }
    delete CSettings::GetInstance();
}

} // namespace

int main(int argc, char** argv)
{
    // Must happen while the process has a single thread.
    g_privateMounts = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return kptest::ExitCode(RUN_ALL_TESTS());
}
