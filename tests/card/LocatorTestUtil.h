#pragma once
// Small helpers shared by the locator tests.

#include "platform/VolumeSource.h"
#include "support/QStringPrinter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTest>

#include <functional>

namespace kp::test {

// Runs the event loop until `done` holds or `ms` pass; returns `done()`.
inline bool WaitUntil(const std::function<bool()>& done, int ms = 5000)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(5);
    }
    return true;
}

// The mount points of `volumes`, in their order.
inline QStringList MountPoints(const QList<Volume>& volumes)
{
    QStringList out;
    for (const Volume& v : volumes)
        out << v.mountPoint;
    return out;
}

inline bool WriteFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

} // namespace kp::test
