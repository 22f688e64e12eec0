#include "card/CardLocator.h"

#include "platform/MountWatcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QSemaphore>

#include <sys/stat.h>

#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

namespace kp {

bool ProbePath(const QString& path)
{
    if (path.isEmpty())
        return false;
    struct stat st { };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0;
}

QString StartupScan(const VolumeSource& volumes, const PathProbe& probe)
{
    return StartupScan(volumes.Volumes(), probe);
}

QString StartupScan(const QList<Volume>& volumes, const PathProbe& probe)
{
    for (const Volume& v : volumes) {
        if (IsRemoteFileSystem(v.fsType))
            continue; // a card is local; a dead share would hang the start
        if (probe(v.root + QString::fromUtf16(kCallLogFileName)))
            return v.root;
    }
    return QString();
}

QString ComposeTitle(const QString& productName, const QString& driveRoot)
{
    if (driveRoot.isEmpty())
        return productName;
    return productName + QStringLiteral(" ( ") + driveRoot + QStringLiteral(" )");
}

bool IsAtOrBelow(const QString& path, const QString& mountPoint)
{
    if (path.isEmpty() || mountPoint.isEmpty())
        return false;
    const QString p = QDir::cleanPath(path);
    const QString m = QDir::cleanPath(mountPoint);
    if (m == QStringLiteral("/"))
        return p.startsWith(u'/');
    return p == m || (p.startsWith(m) && p.at(m.size()) == u'/');
}

bool IsCardInUseRemoved(const QList<Volume>& removed, const QString& driveRoot)
{
    if (driveRoot.isEmpty())
        return false;
    for (const Volume& v : removed) {
        if (IsAtOrBelow(driveRoot, v.mountPoint))
            return true;
    }
    return false;
}

bool AwaitCallLog(const QString& driveRoot, const PathProbe& probe, const ArrivalTiming& timing)
{
    for (int i = 0; i < timing.maxProbes; ++i) {
        if (probe(driveRoot))
            break;
        if (timing.sleep)
            timing.sleep(timing.interval);
        else
            std::this_thread::sleep_for(timing.interval);
    }
    // Whether or not the root became readable, look for the call log once.
    return probe(driveRoot + QString::fromUtf16(kCallLogFileName));
}

// What a worker shares with its locator: the receiver, cleared (under the
// mutex) by the locator's destructor before the object goes, and the count of
// running workers. Workers hold it by shared_ptr, so it outlives the locator.
struct CardLocator::Link {
    std::mutex mutex;
    QObject* receiver = nullptr;
    std::atomic<int> running{0};
};

namespace {

const QEvent::Type kCardFoundEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// The worker's report. Qt deletes a posted event once it has been handled, or
// unhandled when its receiver is destroyed first (or the application ends);
// either way the destructor lets the waiting worker go. That makes the report
// a blocking call that can never wait for a receiver that is gone.
class CardFoundEvent : public QEvent {
public:
    CardFoundEvent(QString root, std::shared_ptr<QSemaphore> done)
        : QEvent(kCardFoundEvent)
        , m_root(std::move(root))
        , m_done(std::move(done))
    { }
    ~CardFoundEvent() override { m_done->release(); }
    const QString& Root() const { return m_root; }

private:
    QString m_root;
    std::shared_ptr<QSemaphore> m_done;
};

} // namespace

void CardLocator::RunWorker(QString root, PathProbe probe, ArrivalTiming timing, std::shared_ptr<Link> link)
{
    if (AwaitCallLog(root, probe, timing)) {
        auto done = std::make_shared<QSemaphore>(0);
        bool posted = false;
        {
            // Held only while posting, which never blocks: the locator's
            // destructor, waiting for this mutex, cannot deadlock with us, and
            // while we hold it the receiver cannot be destroyed under postEvent.
            std::lock_guard<std::mutex> lock(link->mutex);
            if (link->receiver) {
                QCoreApplication::postEvent(link->receiver, new CardFoundEvent(root, done));
                posted = true;
            }
        }
        if (posted)
            done->acquire();
    }
    link->running.fetch_sub(1);
}

CardLocator::CardLocator(std::function<QString()> currentDriveRoot, QObject* parent)
    : QObject(parent)
    , m_currentDriveRoot(std::move(currentDriveRoot))
    , m_probe(ProbePath)
    , m_link(std::make_shared<Link>())
{
    m_link->receiver = this;
}

CardLocator::~CardLocator()
{
    std::lock_guard<std::mutex> lock(m_link->mutex);
    m_link->receiver = nullptr;
    // Reports already posted are deleted unhandled by QObject's destructor,
    // which releases their workers.
}

void CardLocator::Watch(const MountWatcher* watcher)
{
    connect(watcher, &MountWatcher::volumesArrived, this, &CardLocator::OnVolumesArrived);
    connect(watcher, &MountWatcher::volumesRemoved, this, &CardLocator::OnVolumesRemoved);
}

void CardLocator::SetProbe(PathProbe probe)
{
    m_probe = std::move(probe);
}

void CardLocator::SetArrivalTiming(ArrivalTiming timing)
{
    m_timing = std::move(timing);
}

int CardLocator::RunningWorkers() const
{
    return m_link->running.load();
}

void CardLocator::OnVolumesArrived(const QList<kp::Volume>& volumes)
{
    for (const Volume& v : volumes) {
        if (IsRemoteFileSystem(v.fsType))
            continue; // never a card, and probing it may block
        m_link->running.fetch_add(1);
        try {
            // Neither kept nor waited for; it ends on its own.
            std::thread(RunWorker, v.root, m_probe, m_timing, m_link).detach();
        } catch (const std::system_error&) {
            // No thread to be had: this volume goes unnoticed, as one that
            // never became readable would.
            m_link->running.fetch_sub(1);
        }
    }
}

void CardLocator::OnVolumesRemoved(const QList<kp::Volume>& volumes)
{
    const QString driveRoot = m_currentDriveRoot ? m_currentDriveRoot() : QString();
    if (IsCardInUseRemoved(volumes, driveRoot))
        emit cardInUseRemoved();
}

bool CardLocator::event(QEvent* e)
{
    if (e->type() == kCardFoundEvent) {
        emit cardFound(static_cast<CardFoundEvent*>(e)->Root());
        return true;
    }
    return QObject::event(e);
}

} // namespace kp
