// A real tmpfs mounted and unmounted while the mount watcher watches,
// followed by the card locator. It needs the right to mount, and CTest shows
// it as skipped where that is missing.
//
// The real mount happens in a private mount namespace, so the host never sees
// it: the test program runs itself again under `unshare -m --propagation
// private` with KP_LOCATOR_MOUNT_NAMESPACE set, and only in that run the
// namespace test exists. The watcher must be in the same namespace as the
// mount, since the kernel marks mountinfo only for changes in its own.
#include "card/CardLocator.h"
#include "platform/MountWatcher.h"

#include "card/LocatorTestUtil.h"
#include "support/EndWithTest.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

using kp::Volume;
using kp::test::MountPoints;

namespace {

constexpr char kNamespaceFlag[] = "KP_LOCATOR_MOUNT_NAMESPACE";

QList<Volume> Flatten(const QSignalSpy& spy)
{
    QList<Volume> all;
    for (const QList<QVariant>& args : spy)
        all += args.at(0).value<QList<Volume>>();
    return all;
}

} // namespace

// Runs in the private namespace only.
class MountNamespaceTest : public ::testing::Test {
public:
    void TestBody() override;
};

void MountNamespaceTest::TestBody()
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString staging = dir.filePath("staging");
    const QString cardPoint = dir.filePath("REC CARD"); // the kernel escapes the space
    ASSERT_TRUE(QDir().mkpath(staging));
    ASSERT_TRUE(QDir().mkpath(cardPoint));
    // Whatever happens, nothing stays mounted on the folders to be removed.
    struct Unmount {
        QStringList points;
        ~Unmount()
        {
            for (const QString& p : points)
                ::umount2(QFile::encodeName(p).constData(), MNT_DETACH);
        }
    } unmount{{cardPoint, staging}};

    kp::MountWatcher watcher;
    ASSERT_TRUE(watcher.IsWatching());
    QString driveRoot;
    kp::CardLocator locator([&] { return driveRoot; });
    locator.Watch(&watcher);
    QObject::connect(&locator, &kp::CardLocator::cardFound, [&](const QString& root) { driveRoot = root; });
    QSignalSpy arrived(&watcher, &kp::MountWatcher::volumesArrived);
    QSignalSpy removed(&watcher, &kp::MountWatcher::volumesRemoved);
    QSignalSpy gone(&locator, &kp::CardLocator::cardInUseRemoved);

    // An empty tmpfs arrives: seen, but it is no card.
    if (::mount("kp-card", QFile::encodeName(staging).constData(), "tmpfs", 0, "size=1m") != 0) {
        const int err = errno;
        if (err == EPERM || err == EACCES)
            GTEST_SKIP() << "mounting is not allowed here: " << std::strerror(err);
        FAIL() << "mount tmpfs: " << std::strerror(err);
    }
    ASSERT_TRUE(kp::test::WaitUntil([&] { return MountPoints(Flatten(arrived)).contains(staging); }));
    ASSERT_TRUE(kp::test::WaitUntil([&] { return locator.RunningWorkers() == 0; }));
    EXPECT_TRUE(driveRoot.isEmpty());
    EXPECT_EQ(Flatten(arrived).last().fsType, "tmpfs");

    // Put a call log on it and show it at a second place: that arrival is a card.
    ASSERT_TRUE(kp::test::WriteFile(staging + "/CallLog.dat", QByteArray(128, '\0')));
    ASSERT_EQ(::mount(QFile::encodeName(staging).constData(), QFile::encodeName(cardPoint).constData(), nullptr,
                      MS_BIND, nullptr),
              0)
        << std::strerror(errno);
    ASSERT_TRUE(kp::test::WaitUntil([&] { return driveRoot == cardPoint + "/"; }));
    EXPECT_EQ(kp::StartupScan(kp::MountInfoVolumeSource()), cardPoint + "/") << "the first in mount point order";

    // Moving the card elsewhere (same mount) takes it away from the root in
    // use and brings it to the new place.
    const QString movedPoint = dir.filePath("MOVED");
    ASSERT_TRUE(QDir().mkpath(movedPoint));
    unmount.points.prepend(movedPoint);
    ASSERT_EQ(::mount(QFile::encodeName(cardPoint).constData(), QFile::encodeName(movedPoint).constData(), nullptr,
                      MS_MOVE, nullptr),
              0)
        << std::strerror(errno);
    ASSERT_TRUE(kp::test::WaitUntil([&] { return gone.count() == 1 && driveRoot == movedPoint + "/"; }));
    EXPECT_TRUE(MountPoints(Flatten(removed)).contains(cardPoint));
    gone.clear();
    ASSERT_EQ(::mount(QFile::encodeName(movedPoint).constData(), QFile::encodeName(cardPoint).constData(), nullptr,
                      MS_MOVE, nullptr),
              0)
        << std::strerror(errno);
    ASSERT_TRUE(kp::test::WaitUntil([&] { return gone.count() == 1 && driveRoot == cardPoint + "/"; }));
    gone.clear();
    removed.clear();

    // Unmounting another volume leaves the card in use alone.
    ASSERT_EQ(::umount(QFile::encodeName(staging).constData()), 0) << std::strerror(errno);
    ASSERT_TRUE(kp::test::WaitUntil([&] { return MountPoints(Flatten(removed)).contains(staging); }));
    EXPECT_EQ(gone.count(), 0);

    // Unmounting the card in use is reported.
    ASSERT_EQ(::umount(QFile::encodeName(cardPoint).constData()), 0) << std::strerror(errno);
    ASSERT_TRUE(kp::test::WaitUntil([&] { return gone.count() == 1; }));
    EXPECT_TRUE(MountPoints(Flatten(removed)).contains(cardPoint));
    EXPECT_FALSE(MountPoints(watcher.CurrentVolumes()).contains(cardPoint));
}

// Registered only in the run inside the namespace.
static const bool kNamespaceTestRegistered = [] {
    if (std::getenv(kNamespaceFlag) != nullptr) {
        ::testing::RegisterTest("MountNamespace", "WatcherAndLocatorFollowARealTmpfs", nullptr, nullptr, __FILE__,
                                __LINE__, []() -> ::testing::Test* { return new MountNamespaceTest; });
    }
    return true;
}();

TEST(MountWatcher, SeesARealTmpfsMountAndUnmountInAPrivateNamespace)
{
    if (std::getenv(kNamespaceFlag) != nullptr)
        GTEST_SKIP() << "already inside the namespace";
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting needs root";
    const QString unshare = QStandardPaths::findExecutable("unshare");
    if (unshare.isEmpty())
        GTEST_SKIP() << "unshare (util-linux) is not installed";

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kNamespaceFlag, "1");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    kptest::EndWithTest(child);
    child.start(
        unshare,
        {"-m", "--propagation", "private", QCoreApplication::applicationFilePath(), "--gtest_filter=MountNamespace.*"});
    ASSERT_TRUE(child.waitForStarted(10000));
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(child.readAll());

    if (output.contains("unshare failed"))
        GTEST_SKIP() << "no private mount namespace here: " << output.toStdString();
    if (output.contains("[  SKIPPED ]"))
        GTEST_SKIP() << output.toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}
