// Delete Calls on real cards: a small tmpfs (the kernel's ENOSPC), a FAT
// image through the FUSE FAT driver (which says EPERM when full, makes up
// short names and inode numbers) and an exFAT image through exfat-fuse. The
// program moves itself into a private mount namespace before anything else
// starts; where mounting is not allowed or a driver is missing, the cases
// are skipped.
#include "calllog/CallFileOps.h"
#include "calllog/CallList.h"
#include "calllog/CallLogFile.h"

#include "support/CallRecords.h"
#include "support/EndWithTest.h"
#include "support/SkippedExitCode.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool g_privateMounts = false;

enum class Medium { Tmpfs, FuseFat, ExfatFuse };

const char* nameOf(Medium medium)
{
    switch (medium) {
    case Medium::Tmpfs:
        return "tmpfs";
    case Medium::FuseFat:
        return "fusefat";
    case Medium::ExfatFuse:
        return "exfat-fuse";
    }
    return "";
}

bool run(const QString& program, const QStringList& args, QString* output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    kptest::EndWithTest(process);
    process.start(program, args);
    const bool ok =
        process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    return ok;
}

bool have(const char* program)
{
    return !QStandardPaths::findExecutable(QLatin1String(program)).isEmpty() ||
        QFileInfo::exists(QStringLiteral("/usr/sbin/") + QLatin1String(program)) ||
        QFileInfo::exists(QStringLiteral("/sbin/") + QLatin1String(program));
}

bool putFileAt(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
}

// A card of about 1 MiB mounted at a fresh folder, for as long as it lives.
class Card {
public:
    // `log` is the card's CallLog.dat as the recorder wrote it: on FAT it
    // goes onto the image before the mount, so that its short name is the
    // recorder's CALLLOG.DAT (the FUSE driver names the files it creates
    // "~1").
    Card(Medium medium, const QByteArray& log) : m_medium(medium)
    {
        m_point = m_dir.path() + QStringLiteral("/card");
        m_image = m_dir.path() + QStringLiteral("/card.img");
        QDir().mkpath(m_point);
        switch (medium) {
        case Medium::Tmpfs:
            m_mounted = ::mount("kptest", QFile::encodeName(m_point).constData(), "tmpfs", 0, "size=1m") == 0;
            if (!m_mounted)
                m_why = QString::fromLocal8Bit(std::strerror(errno));
            break;
        case Medium::FuseFat:
            if (!have("mkfs.vfat") || !have("fusefat")) {
                m_why = QStringLiteral("needs mkfs.vfat (dosfstools) and fusefat");
                return;
            }
            if (!have("mcopy")) {
                m_why = QStringLiteral("needs mcopy (mtools)");
                return;
            }
            if (!putFileAt(m_dir.path() + QStringLiteral("/CallLog.dat"), log) ||
                !run(QStringLiteral("mkfs.vfat"), {QStringLiteral("-C"), m_image, QStringLiteral("1024")}) ||
                !run(QStringLiteral("mcopy"),
                     {QStringLiteral("-i"), m_image, m_dir.path() + QStringLiteral("/CallLog.dat"),
                      QStringLiteral("::CallLog.dat")})) {
                m_why = QStringLiteral("the image could not be made");
                return;
            }
            m_mounted =
                run(QStringLiteral("fusefat"), {QStringLiteral("-o"), QStringLiteral("rw+"), m_image, m_point}, &m_why);
            if (m_mounted)
                m_root = m_point + u'/';
            return;
        case Medium::ExfatFuse: {
            if (!have("mkfs.exfat") || !have("mount.exfat-fuse") || !have("losetup")) {
                m_why = QStringLiteral("needs mkfs.exfat (exfatprogs), exfat-fuse and losetup");
                return;
            }
            QFile image(m_image);
            if (!image.open(QIODevice::WriteOnly) || !image.resize(2 << 20))
                return;
            image.close();
            QString loop;
            // exfat-fuse wants a block device: a loop device over the image.
            if (!run(QStringLiteral("mkfs.exfat"), {QStringLiteral("-b"), QStringLiteral("4096"), m_image}) ||
                !run(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), m_image}, &loop)) {
                m_why = QStringLiteral("no exFAT image on a loop device");
                return;
            }
            m_loop = loop.trimmed();
            m_mounted = run(QStringLiteral("mount.exfat-fuse"), {m_loop, m_point}, &m_why);
            break;
        }
        }
        if (m_mounted) {
            m_root = m_point + u'/';
            m_mounted = putFileAt(m_root + QStringLiteral("CallLog.dat"), log);
        }
    }
    ~Card()
    {
        Unmount();
        if (!m_loop.isEmpty())
            run(QStringLiteral("losetup"), {QStringLiteral("-d"), m_loop});
    }
    void Unmount()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_point).constData(), m_medium == Medium::Tmpfs ? MNT_DETACH : 0);
        m_mounted = false;
    }

    bool Mounted() const { return m_mounted; }
    QString Why() const { return m_why; }
    const QString& Root() const { return m_root; }
    const QString& Image() const { return m_image; }

private:
    Medium m_medium;
    QTemporaryDir m_dir;
    QString m_point;
    QString m_image;
    QString m_root;
    QString m_loop;
    QString m_why;
    bool m_mounted = false;
};

std::vector<CallRecord> makeCalls(int count)
{
    std::vector<CallRecord> calls;
    for (int i = 0; i < count; ++i)
        calls.push_back(kptest::MakeCall(i, "rec" + QByteArray::number(i) + ".wav"));
    return calls;
}

QByteArray logOf(int count)
{
    QByteArray bytes;
    for (const CallRecord& r : makeCalls(count))
        bytes.append(r.storedBytes());
    return bytes;
}

bool putFile(const QString& path, const QByteArray& bytes)
{
    return putFileAt(path, bytes);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes a file until the medium takes no more.
void fill(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const QByteArray chunk(4096, 'f');
    while (::write(fd, chunk.constData(), size_t(chunk.size())) == chunk.size()) { }
    for (int size = 2048; size > 0; size /= 2) {
        while (::write(fd, chunk.constData(), size_t(size)) == size) { }
    }
    ::fsync(fd);
    ::close(fd);
}

class CallLogMounts : public ::testing::TestWithParam<Medium> {
protected:
    void SetUp() override
    {
        if (!g_privateMounts)
            GTEST_SKIP() << "no private mount namespace (needs CAP_SYS_ADMIN)";
    }

    // A card with `count` calls and their recordings, loaded as the page
    // would.
    void MakeCard(int count)
    {
        m_card = std::make_unique<Card>(GetParam(), logOf(count));
        if (!m_card->Mounted())
            GTEST_SKIP() << nameOf(GetParam()) << " cannot be mounted here: " << m_card->Why().toStdString();
        log = m_card->Root() + QStringLiteral("CallLog.dat");
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(putFile(m_card->Root() + QStringLiteral("rec%1.wav").arg(i), "RIFF"));
        ASSERT_TRUE(list.Load(log)) << list.LastError().toStdString();
    }
    QStringList Names() const
    {
        return QDir(m_card->Root()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

    std::unique_ptr<Card> m_card;
    QString log;
    CCallList list;
};

// The log only shrinks, so a card without a free cluster can still shed
// calls: the rewrite happens in place when the temporary log finds no room.
TEST_P(CallLogMounts, DeleteWorksOnAFullCard)
{
    MakeCard(40);
    if (IsSkipped())
        return;
    fill(m_card->Root() + QStringLiteral("filler.bin"));
    const QByteArray before = readFile(log);

    const CallFileOps::DeleteResult result = CallFileOps::DeleteCalls(list, {0, 1, 2}, m_card->Root());
    ASSERT_EQ(result.status, CallFileOps::DeleteResult::Status::Deleted) << result.error.toStdString();
    EXPECT_EQ(list.Count(), 37);
    QByteArray expected;
    for (const CallRecord& r : list.Records())
        expected.append(r.storedBytes());
    const QByteArray after = readFile(log);
    EXPECT_EQ(after.size(), before.size() - 3 * CallRecord::Size);
    // Same calls, whatever their order in the file.
    CCallList reread;
    ASSERT_TRUE(reread.Load(log));
    QByteArray rereadBytes;
    for (const CallRecord& r : reread.Records())
        rereadBytes.append(r.storedBytes());
    EXPECT_EQ(rereadBytes, expected);
    EXPECT_EQ(Names().size(), 1 + 37 + 1)
        << "three recordings gone, no temporary file left: " << Names().join(u' ').toStdString();
}

// The log gets a new inode number while its bytes, size and time stay: the
// FUSE FAT driver numbers files anew once the kernel has dropped them from
// memory (drop_caches does that at once); elsewhere the same bytes are
// written to a new file and renamed over the log, time kept. Where the file
// system keeps inode numbers that is another file; on FAT and exFAT, whose
// drivers make them up, it is the same log. A change of a call to delete,
// size and time kept, is a change everywhere.
TEST_P(CallLogMounts, ALogWithANewInodeNumberIsJudgedByItsContent)
{
    MakeCard(8);
    if (IsSkipped())
        return;
    const QByteArray bytes = readFile(log);
    struct stat old { };
    ASSERT_EQ(::stat(QFile::encodeName(log).constData(), &old), 0);
    // Puts the time of `old` back on `path` unless it kept it (the FUSE FAT
    // driver stores a time it is given a month off, but never changes it).
    const auto keepTime = [&](const QString& path) {
        struct stat now { };
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &now), 0);
        if (now.st_mtim.tv_sec == old.st_mtim.tv_sec && now.st_mtim.tv_nsec == old.st_mtim.tv_nsec)
            return;
        const timespec times[2] = {old.st_atim, old.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    };

    CallLogFile::FileIdentity now;
    ASSERT_TRUE(CallLogFile::Identify(log, &now));
    // A busy machine may keep the file in memory a moment longer: a few
    // tries.
    for (int attempt = 0; attempt < 5 && now.inode == list.LoadedIdentity().inode; ++attempt) {
        QFile drop(QStringLiteral("/proc/sys/vm/drop_caches"));
        if (!drop.open(QIODevice::WriteOnly))
            break;
        ::sync();
        drop.write("2\n");
        drop.close();
        ASSERT_TRUE(CallLogFile::Identify(log, &now));
    }
    if (now.inode == list.LoadedIdentity().inode && GetParam() == Medium::FuseFat)
        GTEST_SKIP() << "the FUSE FAT driver kept its inode number, and a time given to it is stored a month off";
    if (now.inode == list.LoadedIdentity().inode) {
        const QString fresh = m_card->Root() + QStringLiteral("fresh.tmp");
        ASSERT_TRUE(putFile(fresh, bytes));
        keepTime(fresh);
        ASSERT_EQ(::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(log).constData()), 0);
        ASSERT_TRUE(CallLogFile::Identify(log, &now));
    }
    ASSERT_NE(now.inode, list.LoadedIdentity().inode) << "the test needs a new inode number";
    ASSERT_EQ(now.modifiedNs, list.LoadedIdentity().modifiedNs) << "the test keeps the time";
    ASSERT_EQ(readFile(log), bytes);

    const int row = 3;
    const bool inodesKept = GetParam() == Medium::Tmpfs;
    {
        CCallList copy = list;
        const auto result = CallFileOps::DeleteCalls(copy, {row}, m_card->Root());
        EXPECT_EQ(result.status,
                  inodesKept ? CallFileOps::DeleteResult::Status::LogChanged
                             : CallFileOps::DeleteResult::Status::Deleted)
            << result.error.toStdString();
        EXPECT_EQ(readFile(log).size(), bytes.size() - (inodesKept ? 0 : CallRecord::Size));
    }

    // Another program changed the call to delete where it stands, and kept
    // size and time.
    ASSERT_TRUE(list.Load(log));
    ASSERT_EQ(::stat(QFile::encodeName(log).constData(), &old), 0);
    QByteArray changed = readFile(log);
    const QByteArray target = list.Record(row).storedBytes().toByteArray();
    const qsizetype at = changed.indexOf(target);
    ASSERT_GE(at, 0);
    changed[at + CallRecord::OffReserved] = char(changed[at + CallRecord::OffReserved] ^ 0x01);
    {
        QFile file(log);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite) && file.seek(at) && file.write(changed.mid(at, CallRecord::Size)));
    }
    keepTime(log);
    CallLogFile::FileIdentity before;
    ASSERT_TRUE(CallLogFile::Identify(log, &before));
    ASSERT_EQ(before.modifiedNs, list.LoadedIdentity().modifiedNs);
    const int count = list.Count();
    const auto result = CallFileOps::DeleteCalls(list, {row}, m_card->Root());
    EXPECT_EQ(result.status, CallFileOps::DeleteResult::Status::LogChanged);
    EXPECT_EQ(readFile(log), changed) << "nothing rewritten";
    EXPECT_EQ(list.Count(), count);
}

// The recorder may look for the log by its short name: after a Delete the
// FAT directory entry still says CALLLOG.DAT (the FUSE driver names the
// files it creates "~1", and a rename keeps the created file's short name).
TEST_P(CallLogMounts, TheRewrittenLogKeepsItsShortName)
{
    if (GetParam() != Medium::FuseFat)
        GTEST_SKIP() << "only FAT has short names";
    if (!have("mdir"))
        GTEST_SKIP() << "needs mdir (mtools)";
    MakeCard(5);
    if (IsSkipped())
        return;
    ASSERT_EQ(CallFileOps::DeleteCalls(list, {1}, m_card->Root()).status, CallFileOps::DeleteResult::Status::Deleted);
    m_card->Unmount();
    QString listing;
    ASSERT_TRUE(run(QStringLiteral("mdir"), {QStringLiteral("-i"), m_card->Image(), QStringLiteral("::")}, &listing));
    const QStringList lines = listing.split(u'\n').filter(QStringLiteral("CallLog.dat"));
    ASSERT_EQ(lines.size(), 1) << listing.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("CALLLOG  DAT"))) << lines[0].toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cards, CallLogMounts, ::testing::Values(Medium::Tmpfs, Medium::FuseFat, Medium::ExfatFuse),
                         [](const ::testing::TestParamInfo<Medium>& info) {
                             std::string name = nameOf(info.param);
                             std::erase(name, '-');
                             return name;
                         });

} // namespace

int main(int argc, char** argv)
{
    if (kptest::SkipRequested())
        return KP_TEST_SKIPPED_EXIT_CODE;
    // Must happen while the process has a single thread.
    g_privateMounts = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return kptest::ExitCode(RUN_ALL_TESTS());
}
