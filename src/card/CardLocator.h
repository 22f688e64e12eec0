#pragma once
// The card locator: decides which volume holds the recorder's data and
// follows volumes as they come and go. A volume is the recorder's card
// exactly when its root holds "CallLog.dat".
//
// Pieces, all used by the main window on its own thread:
// - StartupScan: the first volume (in the volume source's order) whose root
//   holds the call log, run once before the window shows.
// - ComposeTitle: the window title for a drive root.
// - CardLocator: takes arrivals and removals (from a MountWatcher, or fed by
//   tests through its slots), starts one arrival worker per arrived volume and
//   reports cardFound(root) for each volume that turns out to hold the call
//   log, and cardInUseRemoved() when the volume of the current drive root
//   goes away.
//
// The drive root itself is the main window's (it keeps it in the settings).
// The locator never stores it: it asks the main window's callback, on the
// main thread, when a removal needs it, and workers never see it.

#include "platform/VolumeSource.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace kp {

class MountWatcher;

// The file whose presence in a root marks the recorder's card.
inline constexpr char16_t kCallLogFileName[] = u"CallLog.dat";

// Tells whether something exists at `path` (any kind of file). Any failure
// (missing, no access, no medium, I/O error) counts as absent. Arrival
// workers call it from their own threads, so it must be thread-safe.
using PathProbe = std::function<bool(const QString& path)>;

// The real probe: stat() succeeds. Note that stat() on a network mount whose
// server is gone can block for as long as the mount's own time-out.
bool ProbePath(const QString& path);

// The drive root of the first volume of `volumes` whose root holds the call
// log, or empty when none does. Network file systems are never probed.
QString StartupScan(const VolumeSource& volumes, const PathProbe& probe = ProbePath);
QString StartupScan(const QList<Volume>& volumes, const PathProbe& probe = ProbePath);

// The product name alone when `driveRoot` is empty, else the product name,
// " ( ", the drive root and " )": "Kov Parlex ( /media/anna/CARD/ )".
QString ComposeTitle(const QString& productName, const QString& driveRoot);

// True when `path` is `mountPoint` or lies below it, comparing whole path
// components: "/media/card2/" is not below "/media/card". Both are cleaned
// first ("//" and trailing '/' do not matter); an empty path is below nothing.
bool IsAtOrBelow(const QString& path, const QString& mountPoint);

// The removal decision: true exactly when `driveRoot` is not empty and lies at
// or below the mount point of one of the removed volumes. This also covers a
// root that Import set to a folder on a removed volume. Every removed volume
// counts: the mount watcher may report several unmounts together.
bool IsCardInUseRemoved(const QList<Volume>& removed, const QString& driveRoot);

// How an arrival worker waits for its volume: at most `maxProbes` probes of
// the root, sleeping `interval` after each failed one. `sleep` is called for
// the sleeps (tests make it return at once); empty means a real sleep.
struct ArrivalTiming {
    int maxProbes = 20;
    std::chrono::milliseconds interval{100};
    std::function<void(std::chrono::milliseconds)> sleep;
};

// An arrival worker's own steps, run on the calling thread: probe the root
// until it is readable (or the probes are used up), then probe the root's
// call log once. Returns whether the call log exists. Touches nothing but its
// arguments.
bool AwaitCallLog(const QString& driveRoot, const PathProbe& probe, const ArrivalTiming& timing);

class CardLocator : public QObject {
    Q_OBJECT
public:
    // `currentDriveRoot` returns the drive root in use; it is called only on
    // this object's thread, while a removal is evaluated.
    explicit CardLocator(std::function<QString()> currentDriveRoot, QObject* parent = nullptr);
    // Workers still running are not waited for: a worker that finds the call
    // log after this point reports to nobody and ends normally.
    ~CardLocator() override;

    // Takes arrivals and removals from `watcher` (which must live on this
    // object's thread).
    void Watch(const MountWatcher* watcher);

    // The probe and the timing given to workers started from now on (tests).
    void SetProbe(PathProbe probe);
    void SetArrivalTiming(ArrivalTiming timing);

    // Workers started and not yet ended (tests wait for 0).
    int RunningWorkers() const;

public slots:
    // Arrival: one worker per volume (network file systems excepted), each
    // reporting cardFound on its own when the volume holds the call log.
    // Reports nothing itself.
    void OnVolumesArrived(const QList<kp::Volume>& volumes);
    // Removal: emits cardInUseRemoved() when the drive root in use went away
    // with these volumes; nothing otherwise.
    void OnVolumesRemoved(const QList<kp::Volume>& volumes);

signals:
    // A volume holding the call log arrived. Emitted on this object's thread;
    // the worker that found it waits until every slot has returned. When
    // several arrive, each is reported and the last one handled wins.
    void cardFound(const QString& driveRoot);
    // The volume of the drive root in use went away.
    void cardInUseRemoved();

protected:
    bool event(QEvent* e) override;

private:
    struct Link;
    // The arrival worker's thread function. It holds copies of everything it
    // uses and a share of the Link, never the locator itself.
    static void RunWorker(QString root, PathProbe probe, ArrivalTiming timing, std::shared_ptr<Link> link);

    std::function<QString()> m_currentDriveRoot;
    PathProbe m_probe;
    ArrivalTiming m_timing;
    std::shared_ptr<Link> m_link;
};

} // namespace kp
