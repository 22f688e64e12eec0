// The single-instance check across real processes: the lock, the record,
// the close request with its answer, and what a crash leaves behind.
#include "platform/InstanceChecker.h"
#include "support/EndWithTest.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using kp::CInstanceChecker;

namespace {

const QString kName = QStringLiteral("{6db34e70-3bb0-4cb4-8d1f-e662d97776c1}");

// How long a close request may wait for its answer here: far beyond the
// running copy's work, but a copy that never answers fails the test.
constexpr int kCloseLimitMs = 10000;

// A holder process and the lines it printed so far.
class Holder {
public:
    explicit Holder(const QStringList& args)
    {
        m_process.setProgram(QStringLiteral(KP_INSTANCE_HOLDER));
        m_process.setArguments(args);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        kptest::EndWithTest(m_process);
        m_process.start();
    }
    ~Holder()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Waits up to `ms` for the line; false when it did not come.
    bool WaitForLine(const QByteArray& line, int ms = 10000)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            while (m_process.canReadLine())
                m_lines << m_process.readLine().trimmed();
            if (m_lines.contains(line))
                return true;
            const qint64 left = ms - timer.elapsed();
            if (left <= 0 || m_process.state() == QProcess::NotRunning)
                return false;
            m_process.waitForReadyRead(static_cast<int>(left));
        }
    }
    bool HasSaid(const QByteArray& line) { return WaitForLine(line, 0); }

    void Crash()
    {
        ::kill(static_cast<pid_t>(m_process.processId()), SIGKILL);
        m_process.waitForFinished(5000);
    }
    // Waits up to `ms` for the process to end; true when it has ended.
    bool Finish(int ms = 10000)
    {
        if (m_process.state() != QProcess::NotRunning)
            m_process.waitForFinished(ms);
        return m_process.state() == QProcess::NotRunning;
    }
    QProcess& Process() { return m_process; }

private:
    QProcess m_process;
    QList<QByteArray> m_lines;
};

class InstanceCheckerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_runtime.isValid());
        m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    }
    void TearDown() override
    {
        if (m_oldRuntime.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
    }

    QTemporaryDir m_runtime; // created 0700, as a runtime folder is
    QTemporaryDir m_scratch;
    QByteArray m_oldRuntime;
};

TEST_F(InstanceCheckerTest, RecordLivesFromRegistrationToDestruction)
{
    auto first = std::make_unique<CInstanceChecker>(kName);
    EXPECT_FALSE(first->FindPreviousInstance());
    first->LockStartup();
    EXPECT_TRUE(first->HoldsStartupLock());
    EXPECT_TRUE(first->RegisterRunningInstance());
    EXPECT_FALSE(first->HoldsStartupLock()) << "registration releases the start-up lock";
    EXPECT_EQ(QFileInfo(first->RecordPath()).fileName(), kName + QStringLiteral("_CInstanceChecker_MMF"));
    EXPECT_TRUE(QFileInfo(first->RecordPath()).path() == m_runtime.path());

    CInstanceChecker second(kName);
    EXPECT_TRUE(second.FindPreviousInstance());
    ASSERT_TRUE(second.TryLockStartup());
    EXPECT_FALSE(second.RegisterRunningInstance()) << "a running copy's record blocks registration";
    EXPECT_TRUE(second.HoldsStartupLock()) << "an unregistered copy keeps the lock";

    first.reset();
    EXPECT_FALSE(second.FindPreviousInstance()) << "destroying the checker withdraws the record";
    EXPECT_TRUE(second.RegisterRunningInstance());
}

TEST_F(InstanceCheckerTest, LockIsExclusiveAndReleasedOnDestruction)
{
    auto holder = std::make_unique<CInstanceChecker>(kName);
    holder->LockStartup();
    CInstanceChecker other(kName);
    EXPECT_FALSE(other.TryLockStartup());
    CInstanceChecker otherName(QStringLiteral("another-instance"));
    EXPECT_TRUE(otherName.TryLockStartup()) << "locks of other names are independent";
    holder.reset();
    EXPECT_TRUE(other.TryLockStartup());

    struct stat st { };
    ASSERT_EQ(::stat(QFile::encodeName(other.LockFilePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << "the lock file is the user's alone";
}

TEST_F(InstanceCheckerTest, NewerCopyWaitsForTheLockUntilTheRunningCopyRegisters)
{
    CInstanceChecker running(kName);
    running.LockStartup();

    Holder newer({QStringLiteral("second")});
    EXPECT_FALSE(newer.WaitForLine("locked", 300)) << "the newer copy must wait while the lock is held";

    // Registering releases the lock; the newer copy then finds the record. It
    // asks this copy to close, which this thread can only answer once it runs
    // its event loop; without a handler the answer is immediate.
    ASSERT_TRUE(running.RegisterRunningInstance());
    ASSERT_TRUE(newer.WaitForLine("found"));
    QElapsedTimer timer;
    timer.start();
    while (!newer.HasSaid("close-answered") && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(newer.HasSaid("close-answered"));
    ASSERT_TRUE(newer.Finish());
    EXPECT_EQ(newer.Process().exitCode(), 0);
}

TEST_F(InstanceCheckerTest, CloseIsAnsweredOnlyAfterTheRunningCopyHasClosed)
{
    const QString marker = m_scratch.filePath(QStringLiteral("closed.txt"));
    Holder running({QStringLiteral("register"), QStringLiteral("400"), marker});
    ASSERT_TRUE(running.WaitForLine("registered"));

    CInstanceChecker newer(kName);
    newer.LockStartup();
    ASSERT_TRUE(newer.FindPreviousInstance());
    newer.ClosePreviousInstance(kCloseLimitMs);
    EXPECT_TRUE(QFile::exists(marker)) << "the answer came before the running copy had closed, or none came";
    EXPECT_FALSE(newer.FindPreviousInstance()) << "a copy on its way out withdraws its record before answering";
    ASSERT_TRUE(running.Finish());
    EXPECT_EQ(running.Process().exitCode(), 0);
    EXPECT_FALSE(newer.FindPreviousInstance());
    EXPECT_TRUE(newer.RegisterRunningInstance());
}

// A client of the record, written as another program would write one.
class RawClient {
public:
    explicit RawClient(const QString& path)
    {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(path);
        std::memcpy(address.sun_path, native.constData(), std::size_t(native.size()));
        m_connected = ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient() { ::close(m_fd); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool Connected() const { return m_connected; }
    void Send(const QByteArray& bytes) { ::send(m_fd, bytes.constData(), std::size_t(bytes.size()), MSG_NOSIGNAL); }
    // What the record sends until a whole line, the end of the connection,
    // or `ms` pass, serving the record (in this process) meanwhile; `closed`
    // tells whether the record closed the connection.
    QByteArray Receive(int ms, bool& closed)
    {
        QByteArray received;
        closed = false;
        const QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired() && !closed && !received.contains('\n')) {
            QCoreApplication::processEvents();
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0)
                continue;
            char buffer[256];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n > 0)
                received.append(buffer, n);
            else
                closed = true;
        }
        return received;
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};

// The record is the user's socket alone. Lines that are not a close request
// are ignored, a line longer than any request ends the connection, and the
// record goes on serving the next copy.
TEST_F(InstanceCheckerTest, TheRecordServesOnlyItsRequestsAndDropsWhatIsNotOurs)
{
    CInstanceChecker running(kName);
    running.LockStartup();
    ASSERT_TRUE(running.RegisterRunningInstance());
    int closeRequests = 0;
    running.SetCloseHandler([&](CInstanceChecker::CloseAnswer answer) {
        ++closeRequests;
        answer(false); // a pop-up closed; the copy goes on running
    });
    struct stat st { };
    ASSERT_EQ(::lstat(QFile::encodeName(running.RecordPath()).constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    bool closed = false;
    {
        RawClient stranger(running.RecordPath());
        ASSERT_TRUE(stranger.Connected());
        stranger.Send(QByteArray(200, 'x'));
        EXPECT_TRUE(stranger.Receive(kCloseLimitMs, closed).isEmpty());
        EXPECT_TRUE(closed) << "an overlong line ends the connection";
    }
    {
        RawClient gone(running.RecordPath()); // asks and leaves before the answer
        ASSERT_TRUE(gone.Connected());
        gone.Send("close\n");
    }
    {
        RawClient newer(running.RecordPath());
        ASSERT_TRUE(newer.Connected());
        newer.Send("hello\nclos");
        newer.Send("e\n");
        EXPECT_EQ(newer.Receive(kCloseLimitMs, closed).left(7), "closed\n");
    }
    EXPECT_GE(closeRequests, 1);
    EXPECT_TRUE(CInstanceChecker(kName).FindPreviousInstance()) << "the record still serves";
}

TEST_F(InstanceCheckerTest, CrashLeavesNeitherLockNorRecordBehind)
{
    {
        Holder locked({QStringLiteral("lock")});
        ASSERT_TRUE(locked.WaitForLine("locked"));
        CInstanceChecker probe(kName);
        EXPECT_FALSE(probe.TryLockStartup());
        locked.Crash();
        EXPECT_TRUE(probe.TryLockStartup()) << "the kernel releases the lock of a dead process";
    }
    {
        Holder registered({QStringLiteral("register"), QStringLiteral("0"), m_scratch.filePath("x")});
        ASSERT_TRUE(registered.WaitForLine("registered"));
        CInstanceChecker probe(kName);
        ASSERT_TRUE(probe.FindPreviousInstance());
        registered.Crash();
        EXPECT_TRUE(QFileInfo::exists(probe.RecordPath())) << "the socket file outlives the crash";
        EXPECT_FALSE(probe.FindPreviousInstance()) << "a dead copy's record counts as absent";
        probe.ClosePreviousInstance(kCloseLimitMs); // returns at once
        probe.LockStartup();
        EXPECT_TRUE(probe.RegisterRunningInstance()) << "the stale record is replaced";
        EXPECT_TRUE(CInstanceChecker(kName).FindPreviousInstance());
    }
}

TEST_F(InstanceCheckerTest, WithoutRuntimeFolderUsesAPrivateFolderUnderTemp)
{
    QTemporaryDir tmp;
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));

    const QString folder = CInstanceChecker::RuntimeFolder();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_TRUE(folder.startsWith(tmp.path()));
    EXPECT_EQ(QFileInfo(folder).permissions() &
                  (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther |
                   QFile::ExeOther),
              QFileDevice::Permissions());
    {
        CInstanceChecker checker(kName);
        checker.LockStartup();
        EXPECT_TRUE(checker.RegisterRunningInstance());
        EXPECT_TRUE(checker.RecordPath().startsWith(folder));
    }

    // A folder of that name that others can enter is not trusted.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    EXPECT_TRUE(CInstanceChecker::RuntimeFolder().isEmpty());
    CInstanceChecker refused(kName);
    EXPECT_FALSE(refused.TryLockStartup());
    EXPECT_FALSE(refused.RegisterRunningInstance());

    // So is a runtime folder that is open to others: the private one is used.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
    QTemporaryDir open;
    ::chmod(QFile::encodeName(open.path()).constData(), 0777);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(open.path()));
    EXPECT_EQ(CInstanceChecker::RuntimeFolder(), folder);

    if (oldTmp.isEmpty())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", oldTmp);
}

TEST_F(InstanceCheckerTest, FailedRegistrationWritesTheTraceLine)
{
    QStringList lines;
    QStringList files;
    CInstanceChecker::SetTraceSink([&](const char* file, int, const QString& text) {
        lines << text;
        files << QString::fromUtf8(file);
    });
    // A directory where the socket should go cannot be replaced by it.
    CInstanceChecker checker(kName);
    ASSERT_TRUE(QDir().mkpath(checker.RecordPath() + QStringLiteral("/occupied")));
    checker.LockStartup();
    EXPECT_FALSE(checker.RegisterRunningInstance());
    EXPECT_TRUE(checker.HoldsStartupLock());
    CInstanceChecker::SetTraceSink(nullptr);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(files.front().endsWith(QStringLiteral("InstanceChecker.cpp")));
    EXPECT_EQ(lines.front(),
              QStringLiteral("Failed to create the MMF even though this is the first instance, you "
                             "might want to consider overriding GetMMFFilename()\n"));
}

} // namespace
