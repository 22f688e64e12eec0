// The update against real small file systems: a card too small for the
// package, a card lazily unmounted in the middle of the copy (the bare mount
// point stays behind), and a temporary folder on a small disk fed by a
// server that never stops sending. The program moves itself into a private
// mount namespace before anything else starts, so that its mounts stay its
// own; where that is not allowed (no privilege), the tests are skipped.
#include "firmware/FirmwareInstaller.h"
#include "firmware/FtpFirmwareUpdater.h"

#include "firmware/FtpServer.h"
#include "firmware/PackageBuilder.h"
#include "firmware/RecordingProgress.h"
#include "support/SkippedExitCode.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <sched.h>
#include <sys/mount.h>

namespace {

using namespace std::chrono_literals;

bool g_privateMounts = false;

constexpr kp::FirmwareVersion kVersion{4, 0, 1};
const std::string kTop = "TK310_V4.0.1_KOV/";

// Does not compress, so sizes on disk are what they seem.
QByteArray noise(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    return bytes;
}

class FirmwareMounts : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!g_privateMounts)
            GTEST_SKIP() << "no private mount namespace (needs CAP_SYS_ADMIN)";
        ASSERT_TRUE(m_dir.isValid());
        temp = m_dir.path() + QStringLiteral("/temp/");
        card = m_dir.path() + QStringLiteral("/media/KOVCARD/");
        ASSERT_TRUE(QDir().mkpath(temp) && QDir().mkpath(card));
    }
    void TearDown() override
    {
        for (const QString& point : m_mounts)
            ::umount2(QFile::encodeName(point).constData(), MNT_DETACH);
    }

    void Mount(const QString& point, const char* size)
    {
        const QByteArray options = QByteArray("size=") + size;
        ASSERT_EQ(::mount("kptest", QFile::encodeName(point).constData(), "tmpfs", 0, options.constData()), 0)
            << std::strerror(errno);
        m_mounts << point;
    }

    QStringList Files(const QString& folder) const
    {
        return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    kp::InstallOutcome Install(const std::vector<kptest::PackageEntry>& entries)
    {
        const QString package = temp + kp::FirmwarePackageName(kVersion);
        EXPECT_TRUE(kptest::WritePackage(package, entries));
        return kp::InstallFirmwarePackage(package, temp, kVersion, kp::FirmwareCard::At(card),
                                          kp::FirmwareProgressReport(&progress, QStringLiteral("Scanning...")));
    }

    QTemporaryDir m_dir;
    QStringList m_mounts;
    QString temp;
    QString card;
    kptest::RecordingProgress progress;
};

TEST_F(FirmwareMounts, PackageLargerThanTheCardIsNotCopied)
{
    Mount(card, "8m");
    QFile log(card + QStringLiteral("CallLog.dat"));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.write(QByteArray(128, '\1'));
    log.close();

    // 10 MiB of files for an 8 MiB card: the copy would fail part-way.
    std::vector<kptest::PackageEntry> entries;
    for (int i = 0; i < 10; ++i)
        entries.push_back({kTop + "IMAGE" + std::to_string(i) + ".BIN", noise(1 << 20, i)});
    EXPECT_EQ(Install(entries), kp::InstallOutcome::Failed);
    EXPECT_EQ(Files(card).join(u' ').toStdString(), "CallLog.dat") << "nothing copied, nothing half-copied";
    EXPECT_TRUE(Files(temp).isEmpty());
}

TEST_F(FirmwareMounts, CardUnmountedDuringTheCopy)
{
    Mount(card, "64m");
    std::vector<kptest::PackageEntry> entries;
    for (int i = 0; i < 40; ++i)
        entries.push_back({kTop + "voice/p" + std::to_string(i) + ".wav", noise(4096, i)});
    bool pulled = false;
    progress.onPos = [&](int position) {
        if (pulled || progress.statuses.size() != 1 + 40 + 1 || position == 0)
            return;
        // A lazy unmount: the card is gone, its bare mount point stays.
        pulled = ::umount2(QFile::encodeName(card).constData(), MNT_DETACH) == 0;
        m_mounts.clear();
    };
    EXPECT_EQ(Install(entries), kp::InstallOutcome::Failed);
    ASSERT_TRUE(pulled);
    EXPECT_TRUE(Files(card).isEmpty()) << "nothing written into the bare mount point on the computer's disk";
    EXPECT_TRUE(Files(temp).isEmpty());
}

TEST_F(FirmwareMounts, EndlessDownloadLeavesTheTemporaryDiskItsReserve)
{
    Mount(temp, "16m");
    QTemporaryDir serverRoot;
    ASSERT_TRUE(QDir().mkpath(serverRoot.path() + QStringLiteral("/downloads/TK310")));
    ASSERT_TRUE(kptest::WritePackage(serverRoot.path() + QStringLiteral("/downloads/TK310/TK310_V4.0.1_KOV.zip"),
                                     {{kTop + "A.BIN", "a"}}));
    kptest::FtpServer::Options endless{serverRoot.path()};
    endless.behaviour = QStringLiteral("endless-data");
    kptest::FtpServer server(endless);
    ASSERT_TRUE(server.IsRunning());

    const QByteArray savedTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temp));
    kp::FtpFirmwareUpdater updater;
    kp::FirmwareLimits limits;
    limits.deadline = 20s; // ends the test should the disk limit fail
    updater.SetLimits(limits);
    qint64 leastFree = QStorageInfo(temp).bytesAvailable();
    progress.onPump = [&] { leastFree = std::min(leastFree, QStorageInfo(temp).bytesAvailable()); };

    const auto outcome = updater.Run(
        {server.Host(), QStringLiteral("/downloads/TK310/"), server.Settings().user, server.Settings().password}, card,
        &progress, QStringLiteral("Scanning..."));
    qputenv("TMPDIR", savedTmp);
    EXPECT_EQ(outcome, kp::FtpFirmwareUpdater::Outcome::DownloadFailed);
    EXPECT_GE(leastFree, kp::FirmwareLimits::kSpaceReserve);
    EXPECT_TRUE(Files(temp).isEmpty());
    EXPECT_TRUE(Files(card).isEmpty());
}

} // namespace

int main(int argc, char** argv)
{
    if (kptest::SkipRequested())
        return KP_TEST_SKIPPED_EXIT_CODE;
    // Must happen while the process has a single thread.
    g_privateMounts = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
