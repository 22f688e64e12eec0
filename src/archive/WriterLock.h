#pragma once
// The archive's one writer at a time, across processes (the program and the
// command-line tool) and within one: an exclusive flock() on the archive's
// lock file, held while recordings are added or removed. The kernel drops it
// when its holder dies, so a killed writer never blocks the next.

#include <QString>

#include <functional>

namespace kp::archive {

class WriterLock {
public:
    enum class Result { Acquired, Busy, Cancelled, Failed };

    // How often a waiting writer tries again.
    static constexpr int kRetryMs = 100;

    explicit WriterLock(QString lockFilePath);
    ~WriterLock();
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

    // Takes the lock. While another writer holds it, `waiting` is called once
    // and the lock is tried again until `timeoutMs` have passed (negative:
    // no limit) or `cancelled` says so. Failed (with *error set) when the
    // lock file cannot be opened.
    Result Acquire(int timeoutMs, const std::function<bool()>& cancelled = {},
                   const std::function<void()>& waiting = {}, QString* error = nullptr);
    void Release();

private:
    QString m_path;
    int m_fd = -1;
};

} // namespace kp::archive
