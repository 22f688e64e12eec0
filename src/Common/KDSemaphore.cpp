#include "Common/KDSemaphore.h"

#include "Common/LogFile.h"

CKDLoggedSemaphore::CKDLoggedSemaphore(QString name) : m_name(std::move(name))
{
    // The lock is a count and a condition of this process: creating it cannot fail.
    LOG_TRACE("Created %s semaphore <%s>", "unnamed", m_name);
}

CKDLoggedSemaphore::~CKDLoggedSemaphore()
{
    LOG_TRACE("Closed handle for semaphore <%s>", m_name);
}

void CKDLoggedSemaphore::SetWaitPeriod(std::chrono::milliseconds period)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_waitPeriod = period;
}

void CKDLoggedSemaphore::Lock(const QString& file, int line)
{
    const std::uint32_t self = kp::CurrentThreadId();
    std::unique_lock<std::mutex> guard(m_mutex);
    for (;;) {
        if (m_released.wait_for(guard, m_waitPeriod, [this] { return m_free; })) {
            m_free = false;
            m_owner = Owner{self, file, line};
            return;
        }
        // Copy the holder while the record cannot change, then log without the mutex.
        const Owner holder = m_owner;
        guard.unlock();
        LOG_TRACE("Semaphore <%s> timeout from [%s(%d)] as thread %X [%s(%d)] has it", m_name, kp::SourceBaseName(file),
                  line, holder.thread, kp::SourceBaseName(holder.file), holder.line);
        guard.lock();
    }
}

void CKDLoggedSemaphore::Unlock(const QString& file, int line)
{
    const std::uint32_t self = kp::CurrentThreadId();
    Owner holder;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        holder = m_owner;
    }
    // Written while the caller still holds the lock, as the record shows it.
    if (holder.thread != self)
        LOG_TRACE("Unlocking semaphore <%s> from [%s(%d)], locked by thread %X [%s(%d)]", m_name,
                  kp::SourceBaseName(file), line, holder.thread, kp::SourceBaseName(holder.file), holder.line);
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_owner = Owner{};
        m_free = true; // releasing a free lock leaves it free
    }
    m_released.notify_one();
}
