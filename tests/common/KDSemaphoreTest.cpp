#include "Common/KDSemaphore.h"

#include "Common/LogFile.h"
#include "common/TestEnv.h"
#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

using namespace std::chrono_literals;

namespace {

// A lock that is never released must fail its test, not hang it: waits for the
// lock run on a helper thread that the test awaits for a few seconds at most.
constexpr auto kLimit = 5s;

// A helper thread the test joins with a time limit. One still running at the
// limit (or at the end of a test that stopped early) is left behind, so
// everything its body uses must be its own (held by shared_ptr), never the
// test's locals. A waiter left behind may still write time-out lines into
// later tests' logs: after such a failure, read the first one.
class BoundedThread {
public:
    explicit BoundedThread(std::function<void()> body)
    {
        std::packaged_task<void()> task(std::move(body));
        m_done = task.get_future();
        m_thread = std::thread(std::move(task));
    }
    ~BoundedThread() { JoinWithin(0ms); }
    BoundedThread(const BoundedThread&) = delete;
    BoundedThread& operator=(const BoundedThread&) = delete;

    // True when the body has ended within `limit`.
    bool JoinWithin(std::chrono::milliseconds limit)
    {
        if (!m_thread.joinable())
            return m_finished;
        m_finished = m_done.wait_for(limit) == std::future_status::ready;
        if (m_finished)
            m_thread.join();
        else
            m_thread.detach();
        return m_finished;
    }

private:
    std::thread m_thread;
    std::future<void> m_done;
    bool m_finished = false;
};

class KDSemaphoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        theLogFile.SetFolder(m_dir.path() + u'/');
        theLogFile.SetLevel(2);
        theLogFile.SetSizeLimit(1 << 30);
    }
    void TearDown() override
    {
        theLogFile.SetLevel(0);
        theLogFile.SetFolder(QString());
    }

    QStringList Messages() const
    {
        QStringList out;
        for (const QString& line : kptest::ReadLogLines(m_dir.filePath(QStringLiteral("KovParlex_Log.log"))))
            out << kptest::Message(line);
        return out;
    }
    QStringList MessagesAfterCreation() const { return Messages().mid(1); }

    static QString Hex(std::uint32_t id) { return QString::number(id, 16).toUpper(); }

    QTemporaryDir m_dir;
};

TEST_F(KDSemaphoreTest, CreationAndDestructionAreTraced)
{
    {
        CKDLoggedSemaphore sem(QStringLiteral("SETTINGS"));
        KDSEM_LOCK(sem);
        KDSEM_UNLOCK(sem); // the holder's own unlock writes nothing
    }
    EXPECT_EQ(Messages(),
              QStringList({QStringLiteral("Created unnamed semaphore <SETTINGS>"),
                           QStringLiteral("Closed handle for semaphore <SETTINGS>")}));
}

TEST_F(KDSemaphoreTest, UnlockWithoutLockNamesAnEmptyOwnerAndLeavesTheLockFree)
{
    auto sem = std::make_shared<CKDLoggedSemaphore>(QStringLiteral("S"));
    sem->SetWaitPeriod(20ms);
    sem->Unlock(QStringLiteral("/src/app/Caller.cpp"), 17);
    sem->Unlock(QStringLiteral("Caller.cpp"), 18); // a second one: still free, not counted up
    EXPECT_EQ(MessagesAfterCreation(),
              QStringList({QStringLiteral("Unlocking semaphore <S> from [Caller.cpp(17)], locked by thread 0 [(0)]"),
                           QStringLiteral("Unlocking semaphore <S> from [Caller.cpp(18)], locked by thread 0 [(0)]")}));

    // Free, and only one holder at a time after the doubled release.
    BoundedThread first([sem] { sem->Lock(QStringLiteral("a.cpp"), 1); });
    ASSERT_TRUE(first.JoinWithin(kLimit)) << "the lock is free";
    auto acquired = std::make_shared<std::atomic<bool>>(false);
    BoundedThread other([sem, acquired] {
        sem->Lock(QStringLiteral("b.cpp"), 2);
        *acquired = true;
        sem->Unlock(QStringLiteral("b.cpp"), 3);
    });
    // Wait until the other thread has timed out once: it is blocked.
    for (int i = 0; i < 500 && MessagesAfterCreation().size() < 3; ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(*acquired);
    sem->Unlock(QStringLiteral("a.cpp"), 4);
    EXPECT_TRUE(other.JoinWithin(kLimit)) << "the waiter got the lock once it was released";
    EXPECT_TRUE(*acquired);
}

TEST_F(KDSemaphoreTest, UnlockFromAnotherThreadIsTracedAndReleases)
{
    auto sem = std::make_shared<CKDLoggedSemaphore>(QStringLiteral("SETTINGS"));
    sem->SetWaitPeriod(2000ms);
    auto holder = std::make_shared<std::atomic<std::uint32_t>>(0);
    BoundedThread t([sem, holder] {
        *holder = kp::CurrentThreadId();
        sem->Lock(QStringLiteral("/work/src/settings/Settings.cpp"), 120);
    });
    ASSERT_TRUE(t.JoinWithin(kLimit)) << "the lock is free";
    const std::uint32_t self = kp::CurrentThreadId();
    ASSERT_NE(*holder, self);
    sem->Unlock(QStringLiteral("Other"), 7); // a name without a separator is shown whole
    EXPECT_EQ(MessagesAfterCreation(),
              QStringList({QStringLiteral("Unlocking semaphore <SETTINGS> from [Other(7)], locked by thread %1 "
                                          "[Settings.cpp(120)]")
                               .arg(Hex(*holder))}));
    BoundedThread again([sem] {
        sem->Lock(QStringLiteral("x.cpp"), 1); // released: returns at once
        sem->Unlock(QStringLiteral("x.cpp"), 2);
    });
    EXPECT_TRUE(again.JoinWithin(kLimit)) << "the lock released by another thread is free again";
    EXPECT_EQ(MessagesAfterCreation().size(), 1);
}

TEST_F(KDSemaphoreTest, WaiterTracesTheHolderEveryPeriodUntilItGetsTheLock)
{
    auto sem = std::make_shared<CKDLoggedSemaphore>(QStringLiteral("SETTINGS"));
    sem->SetWaitPeriod(30ms);
    const int holdLine = __LINE__ + 1;
    KDSEM_LOCK(*sem);
    const std::uint32_t holder = kp::CurrentThreadId();

    auto acquired = std::make_shared<std::atomic<bool>>(false);
    const int waitLine = __LINE__ + 2;
    BoundedThread waiter([sem, acquired] {
        KDSEM_LOCK(*sem);
        *acquired = true;
        KDSEM_UNLOCK(*sem);
    });
    // Hold the lock until three time-out lines are in the log.
    for (int i = 0; i < 1000 && MessagesAfterCreation().size() < 3; ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(*acquired);
    KDSEM_UNLOCK(*sem);
    EXPECT_TRUE(waiter.JoinWithin(kLimit)) << "the waiter got the lock once it was released";
    EXPECT_TRUE(*acquired);

    const QStringList lines = MessagesAfterCreation();
    ASSERT_GE(lines.size(), 3);
    const QString expected = QStringLiteral("Semaphore <SETTINGS> timeout from [KDSemaphoreTest.cpp(%1)] as thread %2 "
                                            "[KDSemaphoreTest.cpp(%3)] has it")
                                 .arg(waitLine)
                                 .arg(Hex(holder))
                                 .arg(holdLine);
    for (const QString& line : lines) {
        EXPECT_EQ(line, expected);
    }
}

TEST_F(KDSemaphoreTest, OnlyOneHolderAtATime)
{
    theLogFile.SetLevel(0);
    struct Shared {
        CKDLoggedSemaphore sem{QStringLiteral("S")};
        int counter = 0; // deliberately not atomic: the lock must protect it
        std::atomic<int> inside{0};
        std::atomic<bool> overlap{false};
    };
    auto shared = std::make_shared<Shared>();
    auto work = [shared] {
        for (int i = 0; i < 2000; ++i) {
            KDSEM_LOCK(shared->sem);
            if (shared->inside.fetch_add(1) != 0)
                shared->overlap = true;
            ++shared->counter;
            shared->inside.fetch_sub(1);
            KDSEM_UNLOCK(shared->sem);
        }
    };
    BoundedThread a(work), b(work), c(work);
    ASSERT_TRUE(a.JoinWithin(kLimit) && b.JoinWithin(kLimit) && c.JoinWithin(kLimit)) << "a thread never got the lock";
    EXPECT_FALSE(shared->overlap);
    EXPECT_EQ(shared->counter, 6000);
}

} // namespace
