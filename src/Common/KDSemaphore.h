#pragma once
// A lock for the threads of this process that remembers who holds it and
// reports its use to the log (trace level): a waiter names the holder's
// thread, file and line every wait period, so a wait that lasts too long can
// be traced to its cause. Any thread may release it. Not recursive.
//
//   KDSEM_LOCK(*m_pSemaphore);
//   ...
//   KDSEM_UNLOCK(*m_pSemaphore);

#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class CKDLoggedSemaphore {
public:
    static constexpr std::chrono::milliseconds kDefaultWaitPeriod{30000};

    explicit CKDLoggedSemaphore(QString name);
    virtual ~CKDLoggedSemaphore();
    CKDLoggedSemaphore(const CKDLoggedSemaphore&) = delete;
    CKDLoggedSemaphore& operator=(const CKDLoggedSemaphore&) = delete;

    // Returns once the caller holds the lock; never gives up. `file` and
    // `line` are the caller's source location.
    void Lock(const QString& file, int line);
    void Unlock(const QString& file, int line);

    // How long one wait lasts before its time-out line (tests shorten it).
    void SetWaitPeriod(std::chrono::milliseconds period);

private:
    struct Owner {
        std::uint32_t thread = 0;
        QString file;
        int line = 0;
    };

    const QString m_name;
    // Guards the count and the owner record together; never held while
    // waiting for the lock's owner to leave or while writing to the log.
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_free = true;
    Owner m_owner;
    std::chrono::milliseconds m_waitPeriod = kDefaultWaitPeriod;
};

#define KDSEM_LOCK(semaphore) (semaphore).Lock(QStringLiteral(__FILE__), __LINE__)
#define KDSEM_UNLOCK(semaphore) (semaphore).Unlock(QStringLiteral(__FILE__), __LINE__)
