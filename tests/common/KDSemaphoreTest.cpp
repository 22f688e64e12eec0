#include "Common/KDSemaphore.h"

#include "Common/LogFile.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;

namespace {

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
    EXPECT_EQ(Messages(), QStringList({QStringLiteral("Created unnamed semaphore <SETTINGS>"),
                                       QStringLiteral("Closed handle for semaphore <SETTINGS>")}));
}

TEST_F(KDSemaphoreTest, UnlockWithoutLockNamesAnEmptyOwnerAndLeavesTheLockFree)
{
    CKDLoggedSemaphore sem(QStringLiteral("S"));
    sem.SetWaitPeriod(20ms);
    sem.Unlock(QStringLiteral("/src/app/Caller.cpp"), 17);
    sem.Unlock(QStringLiteral("Caller.cpp"), 18); // a second one: still free, not counted up
    EXPECT_EQ(MessagesAfterCreation(),
              QStringList({QStringLiteral("Unlocking semaphore <S> from [Caller.cpp(17)], locked by thread 0 [(0)]"),
                           QStringLiteral("Unlocking semaphore <S> from [Caller.cpp(18)], locked by thread 0 [(0)]")}));

    // Free, and only one holder at a time after the doubled release.
    sem.Lock(QStringLiteral("a.cpp"), 1);
    std::atomic<bool> acquired{false};
    std::thread other([&] {
        sem.Lock(QStringLiteral("b.cpp"), 2);
        acquired = true;
        sem.Unlock(QStringLiteral("b.cpp"), 3);
    });
    // Wait until the other thread has timed out once: it is blocked.
    for (int i = 0; i < 500 && MessagesAfterCreation().size() < 3; ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(acquired);
    sem.Unlock(QStringLiteral("a.cpp"), 4);
    other.join();
    EXPECT_TRUE(acquired);
}

TEST_F(KDSemaphoreTest, UnlockFromAnotherThreadIsTracedAndReleases)
{
    CKDLoggedSemaphore sem(QStringLiteral("SETTINGS"));
    sem.SetWaitPeriod(2000ms);
    std::uint32_t holder = 0;
    std::thread t([&] {
        holder = kp::CurrentThreadId();
        sem.Lock(QStringLiteral("/work/src/settings/Settings.cpp"), 120);
    });
    t.join();
    const std::uint32_t self = kp::CurrentThreadId();
    ASSERT_NE(holder, self);
    sem.Unlock(QStringLiteral("Other"), 7); // a name without a separator is shown whole
    EXPECT_EQ(MessagesAfterCreation(),
              QStringList({QStringLiteral("Unlocking semaphore <SETTINGS> from [Other(7)], locked by thread %1 "
                                          "[Settings.cpp(120)]")
                               .arg(Hex(holder))}));
    sem.Lock(QStringLiteral("x.cpp"), 1); // released: returns at once
    sem.Unlock(QStringLiteral("x.cpp"), 2);
    EXPECT_EQ(MessagesAfterCreation().size(), 1);
}

TEST_F(KDSemaphoreTest, WaiterTracesTheHolderEveryPeriodUntilItGetsTheLock)
{
    CKDLoggedSemaphore sem(QStringLiteral("SETTINGS"));
    sem.SetWaitPeriod(30ms);
    const int holdLine = __LINE__ + 1;
    KDSEM_LOCK(sem);
    const std::uint32_t holder = kp::CurrentThreadId();

    std::atomic<bool> acquired{false};
    int waitLine = 0;
    std::thread waiter([&] {
        waitLine = __LINE__ + 1;
        KDSEM_LOCK(sem);
        acquired = true;
        KDSEM_UNLOCK(sem);
    });
    // Hold the lock until three time-out lines are in the log.
    for (int i = 0; i < 1000 && MessagesAfterCreation().size() < 3; ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(acquired);
    KDSEM_UNLOCK(sem);
    waiter.join();
    EXPECT_TRUE(acquired);

    const QStringList lines = MessagesAfterCreation();
    ASSERT_GE(lines.size(), 3);
    const QString expected = QStringLiteral("Semaphore <SETTINGS> timeout from [KDSemaphoreTest.cpp(%1)] as thread %2 "
                                            "[KDSemaphoreTest.cpp(%3)] has it")
                                 .arg(waitLine)
                                 .arg(Hex(holder))
                                 .arg(holdLine);
    for (const QString& line : lines)
        EXPECT_EQ(line, expected);
}

TEST_F(KDSemaphoreTest, OnlyOneHolderAtATime)
{
    theLogFile.SetLevel(0);
    CKDLoggedSemaphore sem(QStringLiteral("S"));
    int counter = 0; // deliberately not atomic: the lock must protect it
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    auto work = [&] {
        for (int i = 0; i < 2000; ++i) {
            KDSEM_LOCK(sem);
            if (inside.fetch_add(1) != 0)
                overlap = true;
            ++counter;
            inside.fetch_sub(1);
            KDSEM_UNLOCK(sem);
        }
    };
    std::thread a(work), b(work), c(work);
    a.join();
    b.join();
    c.join();
    EXPECT_FALSE(overlap);
    EXPECT_EQ(counter, 6000);
}

} // namespace
