#pragma once
// Follows mounts and unmounts, standing in for the system's volume arrival
// and removal broadcasts.
//
// The kernel marks /proc/self/mountinfo with POLLPRI (and POLLERR) whenever
// the mount table of this process's mount namespace changes. The watcher
// keeps that file open and waits for the mark through a QSocketNotifier of
// type Exception, so it costs nothing while nothing happens. On each mark it
// reads the volumes again, compares them with the set it saw last, and emits
// the difference: removals first, then arrivals, each signal only when its
// list is not empty. Signals are emitted on the thread that owns the watcher
// (its event loop runs the notifier), normally the main thread.
//
// Only changes in the watcher's own mount namespace are seen.

#include "platform/VolumeSource.h"

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace kp {

class MountWatcher : public QObject {
    Q_OBJECT
public:
    // Watches /proc/self/mountinfo.
    explicit MountWatcher(QObject* parent = nullptr);
    // Watches the given mountinfo file. A file that the kernel never marks
    // (an ordinary file in a test) is read only when Refresh is called.
    explicit MountWatcher(const QString& mountInfoPath, QObject* parent = nullptr);
    ~MountWatcher() override;

    // True when the file could be opened and the kernel's mark is awaited.
    bool IsWatching() const;

    // The volume set seen last (at construction or the last refresh).
    const QList<Volume>& CurrentVolumes() const { return m_current; }

public slots:
    // Reads the volumes now and emits what changed since the last look.
    void Refresh();

signals:
    void volumesRemoved(const QList<kp::Volume>& volumes);
    void volumesArrived(const QList<kp::Volume>& volumes);

private:
    MountInfoVolumeSource m_source;
    QList<Volume> m_current;
    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace kp
