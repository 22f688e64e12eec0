// kovparlex-archive on archives that cannot be written: a read-only bind
// mount (listed, checked and exported from, not added to) and a small tmpfs
// that fills up during archiving (the calls that fit are kept, each with its
// recording, and the message says why it stopped). Each case runs in a mount
// namespace of its own (unshare -m), so it needs root; it skips without.
#include "support/ArchiveTestSupport.h"
#include "support/RunProgram.h"

#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace archivetest;

namespace {

// The test's C++ side makes a card and afterwards reads files and output; mounting and running the
// program happen in one shell script per test, because the mounts exist only in that script's
// namespace.
class ArchiveMounts : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp and the test's body does not run. When every test that ran
        // was skipped, kptest::ExitCode turns the result into the exit code for skipped.
        if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
            GTEST_SKIP() << "mounting needs root and unshare (util-linux)";
        ASSERT_TRUE(m_temp.isValid());
        // Starting from the system's environment keeps PATH, which the script needs to find sh,
        // mount and the other tools.
        m_env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
            m_env.insert(QLatin1String(name), m_temp.filePath(QLatin1String(name)));
        m_env.insert(QStringLiteral("TOOL"), QStringLiteral(KP_ARCHIVE_TOOL));
        m_env.insert(QStringLiteral("T"), m_temp.path());
    }

    // Runs `script` (sh) in a mount namespace of its own, with $TOOL and $T.
    kptest::ProgramRun InNamespace(const QString& script) const
    {
        // Private propagation keeps the script's mounts from reaching the host. They vanish with
        // the namespace when its last process ends, so m_temp can be removed without an umount.
        // The exit code is that of the script.
        return kptest::RunProgram(QStringLiteral("unshare"),
                                  {QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"),
                                   QStringLiteral("sh"), QStringLiteral("-c"), script},
                                  m_env);
    }

    QTemporaryDir m_temp;
    QProcessEnvironment m_env;
};

TEST_F(ArchiveMounts, AReadOnlyArchiveIsListedCheckedAndBackedUpButNotAddedTo)
{
    Card card(m_temp.filePath(QStringLiteral("card")));
    card.AddRecordedCalls(20);
    ASSERT_TRUE(card.Write());
    // The steps joined by && prepare the mount, and exit 99 tells their failure from one of the
    // program's. The bind mount is made first and then remounted read-only, which leaves $T/a
    // itself writable. Each later command is followed by echo with its exit code, since the
    // script's own code would tell only about the last command; the semicolons let the rest run
    // after a failure.
    const kptest::ProgramRun run =
        InNamespace(QStringLiteral("mkdir -p $T/ro && \"$TOOL\" --archive-dir $T/a add $T/card >/dev/null && "
                                   "mount --bind $T/a $T/ro && mount -o remount,bind,ro $T/ro || exit 99; "
                                   "\"$TOOL\" --archive-dir $T/ro list > $T/list.csv; echo list=$?; "
                                   "\"$TOOL\" --archive-dir $T/ro verify --data; echo verify=$?; "
                                   "\"$TOOL\" --archive-dir $T/ro backup $T/backup; echo backup=$?; "
                                   "\"$TOOL\" --archive-dir $T/ro add $T/card; echo add=$?"));
    // Without the mount the checks below would say nothing about a read-only archive, so the test
    // stops here.
    ASSERT_NE(run.exitCode, 99) << run.err.constData();
    const QString out = QString::fromUtf8(run.out);
    EXPECT_TRUE(out.contains(QLatin1String("list=0"))) << qPrintable(out) << run.err.constData();
    EXPECT_TRUE(out.contains(QLatin1String("verify=0"))) << qPrintable(out) << run.err.constData();
    EXPECT_TRUE(out.contains(QLatin1String("backup=0"))) << qPrintable(out) << run.err.constData();
    // The card was already archived in full, yet add must still fail here: a read-only archive is
    // refused and not reported as having nothing new.
    EXPECT_TRUE(out.contains(QLatin1String("add=1"))) << qPrintable(out);
    EXPECT_TRUE(run.err.contains("read-only")) << run.err.constData();
    // 20 calls and the header line.
    EXPECT_EQ(ReadBytes(m_temp.filePath(QStringLiteral("list.csv"))).count('\n'), 21);
    // The backup goes to $T/backup, outside the read-only mount, and must hold one stored file for
    // each of the 20 recordings.
    EXPECT_EQ(StoredFiles(m_temp.filePath(QStringLiteral("backup"))).size(), 20);
}

TEST_F(ArchiveMounts, AFullDiskKeepsTheCallsThatFitAndSaysWhy)
{
    Card card(m_temp.filePath(QStringLiteral("card")));
    // The card has to be larger than the file system: 60 times 16 * 1024 is 983040, while 320k is
    // 327680, so fewer than 20 recordings fit beside the archive's other files.
    card.AddRecordedCalls(60, 16 * 1024);
    ASSERT_TRUE(card.Write());
    const kptest::ProgramRun run =
        InNamespace(QStringLiteral("mkdir -p $T/small && mount -t tmpfs -o size=320k tmpfs $T/small || exit 99; "
                                   "\"$TOOL\" --archive-dir $T/small/a add $T/card; echo add=$?; "
                                   "\"$TOOL\" --archive-dir $T/small/a verify --data; echo verify=$?; "
                                   "echo rows=$(\"$TOOL\" --archive-dir $T/small/a list | wc -l)"));
    ASSERT_NE(run.exitCode, 99) << run.err.constData();
    const QString out = QString::fromUtf8(run.out);
    // Exit code 1 although some calls were archived: a script must learn that the card was not
    // taken in full.
    EXPECT_TRUE(out.contains(QLatin1String("add=1"))) << qPrintable(out);
    EXPECT_TRUE(run.err.contains("No space left on device")) << run.err.constData();
    // Run on the disk that is still full, this shows that the interrupted add left no call whose
    // recording is missing or damaged.
    EXPECT_TRUE(out.contains(QLatin1String("verify=0"))) << qPrintable(out) << run.err.constData();
    // The count is looked for in the error output here, whereas a complete add prints it to
    // standard output.
    const QRegularExpressionMatch archived =
        QRegularExpression(QStringLiteral("Archived (\\d+) new calls")).match(QString::fromUtf8(run.err));
    const QRegularExpressionMatch rows = QRegularExpression(QStringLiteral("rows=(\\d+)")).match(out);
    // Without a match captured(1) is empty and toInt gives 0, which would make the comparisons
    // below fail with a misleading message.
    ASSERT_TRUE(archived.hasMatch() && rows.hasMatch()) << run.err.constData() << qPrintable(out);
    const int added = archived.captured(1).toInt();
    EXPECT_GT(added, 0) << "the calls that fit are kept";
    // All 60 would mean that the disk never filled up and the test proved nothing.
    EXPECT_LT(added, 60);
    // If the message says 12 calls, the listing must have 13 lines, so the message and the archive
    // agree.
    EXPECT_EQ(rows.captured(1).toInt(), added + 1) << "one header line, then the calls the message counts";
}

} // namespace
