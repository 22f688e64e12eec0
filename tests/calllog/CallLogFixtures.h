#pragma once
// Call log fixtures shared by the call log tests (the records themselves
// come from support/CallRecords.h).

#include "calllog/CallRecord.h"
#include "support/CallRecords.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <future>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kptest {

inline bool WriteRaw(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline QByteArray ReadRaw(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs `work` on a thread of its own and waits at most `limit` for it. Work
// that takes longer fails the test; `release` is then called every 10 ms to
// unblock it (for instance by opening the pipe it waits on), so that the test
// ends rather than hangs. Work that stays blocked for 10 s more ends the
// program. Returns whether the work finished in time.
inline bool FinishesWithin(std::chrono::milliseconds limit, const std::function<void()>& work,
                           const std::function<void()>& release)
{
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread worker([&] {
        work();
        done.set_value();
    });
    const bool inTime = finished.wait_for(limit) == std::future_status::ready;
    if (!inTime) {
        ADD_FAILURE() << "still blocked after " << limit.count() << " ms";
        for (int i = 0; i < 1000 && finished.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready; ++i)
            release();
        if (finished.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            std::fputs("the blocked work cannot be released\n", stderr);
            std::abort();
        }
    }
    worker.join();
    return inTime;
}

// Lets a reader that waits on the pipe at `path` (in open() or read()) go
// on: a writer comes and goes, and the reader sees the end of the data.
inline void ReleasePipeReader(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
}

} // namespace kptest
