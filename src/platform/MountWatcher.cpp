#include "platform/MountWatcher.h"

#include <QFile>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

namespace kp {

MountWatcher::MountWatcher(QObject* parent) : MountWatcher(MountInfoVolumeSource::DefaultPath(), parent) { }

MountWatcher::MountWatcher(const QString& mountInfoPath, QObject* parent) : QObject(parent), m_source(mountInfoPath)
{
    // Open before the first read, so that no change between the two is lost:
    // the file remembers the mount table's state as of its opening.
    m_fd = ::open(QFile::encodeName(mountInfoPath).constData(), O_RDONLY | O_CLOEXEC);
    m_current = m_source.Volumes();
    if (m_fd >= 0) {
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Exception, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &MountWatcher::Refresh);
    }
}

MountWatcher::~MountWatcher()
{
    delete m_notifier; // before the descriptor it watches goes
    if (m_fd >= 0)
        ::close(m_fd);
}

bool MountWatcher::IsWatching() const
{
    return m_notifier != nullptr;
}

void MountWatcher::Refresh()
{
    // Reading through a fresh handle; the mark lives on m_fd and the poll that
    // reported it has already cleared it.
    QList<Volume> now;
    if (!m_source.ReadVolumes(&now))
        return; // a failed read is no news; never report every volume as gone
    const VolumeDiff diff = DiffVolumes(m_current, now);
    m_current = std::move(now);
    if (!diff.removed.isEmpty())
        emit volumesRemoved(diff.removed);
    if (!diff.arrived.isEmpty())
        emit volumesArrived(diff.arrived);
}

} // namespace kp
