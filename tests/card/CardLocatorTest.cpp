// The card locator: startup scan over real folders, the title rule, the
// removal decision, the arrival worker's waiting, and workers reporting to a
// locator on the main thread (also when the locator is gone).
#include "card/CardLocator.h"

#include "card/LocatorTestUtil.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

using kp::Volume;

namespace {

// Folders standing in for mounted volumes: <tmp>/<name>, some holding the
// call log.
class Volumes {
public:
    Volumes() { EXPECT_TRUE(m_dir.isValid()); }

    Volume Add(const QString& name, bool withCallLog)
    {
        const QString mountPoint = m_dir.filePath(name);
        EXPECT_TRUE(QDir().mkpath(mountPoint));
        if (withCallLog) {
            EXPECT_TRUE(kp::test::WriteFile(mountPoint + "/CallLog.dat", QByteArray(128, '\0')));
        }
        return kp::MakeVolume(mountPoint, "ext4");
    }
    QString Path(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

// Records every probe; thread-safe, as workers call it.
class ProbeLog {
public:
    kp::PathProbe Probe(std::function<bool(const QString&)> answer)
    {
        return [this, answer](const QString& path) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_paths << path;
            return answer(path);
        };
    }
    QStringList Paths() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_paths;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_paths;
};

kp::ArrivalTiming NoWait()
{
    kp::ArrivalTiming timing;
    timing.sleep = [](std::chrono::milliseconds) {};
    return timing;
}

} // namespace

TEST(StartupScan, TakesTheFirstVolumeInOrderThatHoldsTheCallLog)
{
    Volumes vols;
    const Volume empty = vols.Add("a-empty", false);
    const Volume first = vols.Add("b-card", true);
    const Volume second = vols.Add("c-card", true);
    kp::ListVolumeSource source({empty, first, second});
    EXPECT_EQ(kp::StartupScan(source), first.root);

    // Probes go to root + "CallLog.dat" and stop at the first hit.
    ProbeLog log;
    EXPECT_EQ(kp::StartupScan(source, log.Probe(kp::ProbePath)), first.root);
    EXPECT_EQ(log.Paths(), QStringList({empty.root + "CallLog.dat", first.root + "CallLog.dat"}));
}

TEST(StartupScan, ReadsVolumesInMountPointOrderFromMountInfo)
{
    Volumes vols;
    const Volume z = vols.Add("z card", true);
    const Volume m = vols.Add("m card", true);
    // Mounted z first, then m; the space is escaped as the kernel writes it.
    QByteArray text;
    text += "60 1 0:70 / " + QFile::encodeName(z.mountPoint).replace(" ", "\\040") + " rw - vfat /dev/sdc1 rw\n";
    text += "61 1 0:71 / " + QFile::encodeName(m.mountPoint).replace(" ", "\\040") + " rw - vfat /dev/sdd1 rw\n";
    const QString mountInfo = vols.Path("mountinfo");
    ASSERT_TRUE(kp::test::WriteFile(mountInfo, text));

    EXPECT_EQ(kp::StartupScan(kp::MountInfoVolumeSource(mountInfo)), m.root);
}

TEST(StartupScan, IsEmptyWhenNoVolumeHoldsTheCallLog)
{
    Volumes vols;
    kp::ListVolumeSource source({vols.Add("a", false), vols.Add("b", false), kp::MakeVolume(vols.Path("gone"))});
    EXPECT_EQ(kp::StartupScan(source), QString());
    EXPECT_EQ(kp::StartupScan(kp::ListVolumeSource()), QString());
    // A probe that fails for any reason counts as absent.
    EXPECT_FALSE(kp::ProbePath(vols.Path("gone/CallLog.dat")));
    EXPECT_FALSE(kp::ProbePath(QString()));
}

TEST(StartupScan, NeverTouchesNetworkFileSystems)
{
    // A card is always local. Looking at a share whose server is gone can
    // hang for as long as the mount's time-out, before any window shows.
    const QByteArray table = "20 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                             "30 20 0:40 / /mnt/nfs rw - nfs server:/export rw\n"
                             "31 20 0:41 / /mnt/nfs4 rw - nfs4 server:/ rw\n"
                             "32 20 0:42 / /mnt/smb rw - cifs //server/share rw\n"
                             "33 20 0:43 / /mnt/smb3 rw - smb3 //server/share rw\n"
                             "34 20 0:44 / /mnt/ssh rw - fuse.sshfs anna@host: rw\n"
                             "35 20 0:45 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw\n"
                             "36 20 0:46 / /mnt/host rw - 9p hostshare rw\n"
                             "37 20 0:47 / /mnt/cloud rw - fuse.rclone remote: rw\n"
                             "38 20 0:48 / /mnt/vm rw - virtiofs share rw\n"
                             "50 20 8:33 / /media/anna/CARD rw - vfat /dev/sdc1 rw\n"
                             "51 20 8:49 / /media/anna/EXFAT rw - fuseblk /dev/sdd1 rw\n";
    QTemporaryDir dir;
    const QString mountInfo = dir.filePath("mountinfo");
    ASSERT_TRUE(kp::test::WriteFile(mountInfo, table));

    ProbeLog log;
    EXPECT_EQ(kp::StartupScan(kp::MountInfoVolumeSource(mountInfo), log.Probe([](const QString&) { return false; })),
              QString());
    EXPECT_EQ(log.Paths(),
              QStringList({"/CallLog.dat", "/media/anna/CARD/CallLog.dat", "/media/anna/EXFAT/CallLog.dat"}));

    // They are still volumes: an Import root on a share that goes is seen going.
    QStringList all;
    for (const Volume& v : kp::MountInfoVolumeSource(mountInfo).Volumes())
        all << v.mountPoint;
    EXPECT_TRUE(all.contains("/mnt/nfs"));
    EXPECT_TRUE(kp::IsCardInUseRemoved({kp::MakeVolume("/mnt/smb", "cifs")}, "/mnt/smb/Backup/"));
}

TEST(Title, IsTheNameAloneWithoutARootElseTheRootInParentheses)
{
    EXPECT_EQ(kp::ComposeTitle("Kov Parlex", QString()), "Kov Parlex");
    EXPECT_EQ(kp::ComposeTitle("Kov Parlex", "/media/anna/CARD/"), "Kov Parlex ( /media/anna/CARD/ )");
    EXPECT_EQ(kp::ComposeTitle("Kov Parlex", "/home/anna/Backup/"), "Kov Parlex ( /home/anna/Backup/ )");
}

TEST(RemovalDecision, ReportsOnlyTheVolumeOfTheRootInUse)
{
    const Volume card = kp::MakeVolume("/media/anna/CARD");
    const Volume home = kp::MakeVolume("/home");
    const Volume rootFs = kp::MakeVolume("/");
    struct Case {
        const char* what;
        QList<Volume> removed;
        QString driveRoot;
        bool inUse;
    };
    const Case cases[] = {
        {"the card in use", {card}, "/media/anna/CARD/", true},
        {"the card in use, root without slash", {card}, "/media/anna/CARD", true},
        {"parent mount of an imported root", {home}, "/home/anna/Backup/", true},
        {"another volume", {home}, "/media/anna/CARD/", false},
        {"a name that only starts like the mount point", {card}, "/media/anna/CARD2/", false},
        {"a mount below the root", {kp::MakeVolume("/media/anna/CARD/sub")}, "/media/anna/CARD/", false},
        {"the root file system holds everything", {rootFs}, "/home/anna/Backup/", true},
        {"no card known", {card}, QString(), false},
        {"nothing removed", {}, "/media/anna/CARD/", false},
        {"several removed, the card in use not first", {home, card}, "/media/anna/CARD/", true},
        {"doubled slashes do not matter", {card}, "/media//anna/CARD//", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kp::IsCardInUseRemoved(c.removed, c.driveRoot), c.inUse) << c.what;
    }
}

TEST(ArrivalWorker, GivesUpOnARootThatNeverBecomesReadableThenProbesTheLogOnce)
{
    ProbeLog log;
    QList<std::chrono::milliseconds> sleeps;
    kp::ArrivalTiming timing;
    timing.sleep = [&](std::chrono::milliseconds ms) { sleeps << ms; };

    EXPECT_FALSE(kp::AwaitCallLog("/media/slow/", log.Probe([](const QString&) { return false; }), timing));

    QStringList expected(20, "/media/slow/");
    expected << "/media/slow/CallLog.dat";
    EXPECT_EQ(log.Paths(), expected);
    EXPECT_EQ(sleeps, QList<std::chrono::milliseconds>(20, std::chrono::milliseconds(100)));
}

TEST(ArrivalWorker, StopsWaitingOnceTheRootIsReadable)
{
    ProbeLog log;
    int sleeps = 0;
    kp::ArrivalTiming timing;
    timing.sleep = [&](std::chrono::milliseconds) { ++sleeps; };
    int rootProbes = 0;
    const auto probe = log.Probe([&](const QString& path) {
        if (path.endsWith("CallLog.dat"))
            return true;
        return ++rootProbes == 3;
    });

    EXPECT_TRUE(kp::AwaitCallLog("/media/card/", probe, timing));
    EXPECT_EQ(log.Paths(), QStringList({"/media/card/", "/media/card/", "/media/card/", "/media/card/CallLog.dat"}));
    EXPECT_EQ(sleeps, 2);
}

TEST(CardLocator, ReportsEveryArrivedVolumeThatHoldsTheCallLogOnTheMainThread)
{
    Volumes vols;
    const Volume a = vols.Add("a", true);
    const Volume b = vols.Add("b", false);
    const Volume c = vols.Add("c", true);

    kp::CardLocator locator([] { return QString(); });
    locator.SetArrivalTiming(NoWait());
    QSignalSpy removed(&locator, &kp::CardLocator::cardInUseRemoved);

    QStringList found;
    bool onMainThread = true;
    bool workerWaited = true;
    QObject::connect(&locator, &kp::CardLocator::cardFound, [&](const QString& root) {
        found << root;
        onMainThread = onMainThread && QThread::currentThread() == qApp->thread();
        // The reporting worker waits until this slot has returned.
        workerWaited = workerWaited && locator.RunningWorkers() >= 1;
    });

    locator.OnVolumesArrived({a, b, c});
    ASSERT_TRUE(kp::test::WaitUntil([&] { return locator.RunningWorkers() == 0; }));
    found.sort();
    EXPECT_EQ(found, QStringList({a.root, c.root}));
    EXPECT_TRUE(onMainThread);
    EXPECT_TRUE(workerWaited);
    EXPECT_EQ(removed.count(), 0); // arrivals report nothing else
}

TEST(CardLocator, StartsNoWorkerForANetworkFileSystem)
{
    kp::CardLocator locator([] { return QString(); });
    locator.SetArrivalTiming(NoWait());
    ProbeLog log;
    locator.SetProbe(log.Probe([](const QString&) { return true; }));
    QStringList found;
    QObject::connect(&locator, &kp::CardLocator::cardFound, [&](const QString& root) { found << root; });

    locator.OnVolumesArrived({kp::MakeVolume("/mnt/nfs", "nfs"), kp::MakeVolume("/mnt/smb", "cifs"),
                              kp::MakeVolume("/mnt/ssh", "fuse.sshfs"), kp::MakeVolume("/media/card", "vfat")});
    ASSERT_TRUE(kp::test::WaitUntil([&] { return locator.RunningWorkers() == 0 && !found.isEmpty(); }));
    EXPECT_EQ(found, QStringList({"/media/card/"}));
    for (const QString& path : log.Paths()) {
        EXPECT_TRUE(path.startsWith("/media/card/")) << path.toStdString();
    }
}

TEST(CardLocator, ReportsTheRemovalOfTheRootInUseAskingForTheRootEachTime)
{
    QString driveRoot = "/media/anna/CARD/";
    kp::CardLocator locator([&] { return driveRoot; });
    QSignalSpy removed(&locator, &kp::CardLocator::cardInUseRemoved);

    locator.OnVolumesRemoved({kp::MakeVolume("/media/anna/OTHER")});
    EXPECT_EQ(removed.count(), 0);
    locator.OnVolumesRemoved({kp::MakeVolume("/media/anna/CARD")});
    EXPECT_EQ(removed.count(), 1);

    driveRoot = "/home/anna/Backup/"; // after an Import
    locator.OnVolumesRemoved({kp::MakeVolume("/media/anna/CARD")});
    EXPECT_EQ(removed.count(), 1);
    locator.OnVolumesRemoved({kp::MakeVolume("/home")});
    EXPECT_EQ(removed.count(), 2);
}

// An event dispatcher for a thread that never runs. Qt wakes the dispatcher of
// an object's thread whenever an event is posted to the object, so this one
// tells that a report was posted; and since the thread never runs, the report
// stays queued, unhandled, until its receiver goes.
class PostedEventWatch : public QAbstractEventDispatcher {
public:
    bool Posted() const { return m_posted.load(); }

    bool processEvents(QEventLoop::ProcessEventsFlags) override { return false; }
    void registerSocketNotifier(QSocketNotifier*) override { }
    void unregisterSocketNotifier(QSocketNotifier*) override { }
    void registerTimer(int, qint64, Qt::TimerType, QObject*) override { }
    bool unregisterTimer(int) override { return false; }
    bool unregisterTimers(QObject*) override { return false; }
    QList<TimerInfo> registeredTimers(QObject*) const override { return {}; }
    int remainingTime(int) override { return -1; }
    void wakeUp() override { m_posted = true; }
    void interrupt() override { }

private:
    std::atomic<bool> m_posted{false};
};

// A thread that does not run while the test uses it, watched by a
// PostedEventWatch. It runs once, empty, at the end: Qt deletes a thread's
// event dispatcher only when the thread finishes.
class IdleThread {
public:
    IdleThread() : m_thread(QThread::create([] {})), m_posts(new PostedEventWatch)
    {
        m_thread->setEventDispatcher(m_posts);
    }
    ~IdleThread()
    {
        m_thread->start();
        m_thread->wait();
    }
    IdleThread(const IdleThread&) = delete;
    IdleThread& operator=(const IdleThread&) = delete;

    QThread* Thread() const { return m_thread.get(); }
    bool Posted() const { return m_posts->Posted(); }

private:
    std::unique_ptr<QThread> m_thread;
    PostedEventWatch* m_posts; // owned by the thread
};

// A worker that finds the call log after its locator is gone ends normally,
// whether the locator went before the report was posted or while it waited
// unhandled in the event queue.
TEST(CardLocator, WorkerOutlivingItsLocatorEndsNormally)
{
    for (const bool destroyAfterPosting : {false, true}) {
        SCOPED_TRACE(destroyAfterPosting ? "destroyed with the report queued" : "destroyed before the report");
        // The worker's copy of the probe holds `alive`: once it is gone, so
        // is the worker.
        auto alive = std::make_shared<int>(0);
        std::weak_ptr<int> watch = alive;
        // The worker's look for the call log waits for the gate (bounded, so
        // that a test that stopped early leaves no worker behind for ever).
        auto gate = std::make_shared<std::promise<void>>();
        const std::shared_future<void> opened = gate->get_future().share();
        auto logProbed = std::make_shared<std::atomic<bool>>(false);
        if (destroyAfterPosting)
            gate->set_value();

        // The locator lives on a thread that never runs, so no report is
        // handled while the main thread waits below. Deleting it from here is
        // safe for the same reason: nothing else ever touches it.
        IdleThread idle;
        auto locator = std::make_unique<kp::CardLocator>([] { return QString(); });
        locator->moveToThread(idle.Thread());
        locator->SetArrivalTiming(NoWait());
        locator->SetProbe([alive, opened, logProbed](const QString& path) {
            if (!path.endsWith("CallLog.dat"))
                return true;
            opened.wait_for(std::chrono::seconds(10));
            logProbed->store(true);
            return true;
        });
        alive.reset();
        int reports = 0;
        QObject::connect(locator.get(), &kp::CardLocator::cardFound, [&] { ++reports; });

        locator->OnVolumesArrived({kp::MakeVolume("/media/card")});
        if (destroyAfterPosting) {
            ASSERT_TRUE(kp::test::WaitUntil([&] { return idle.Posted(); })) << "the worker reported";
        }
        locator.reset();
        if (!destroyAfterPosting)
            gate->set_value();

        ASSERT_TRUE(kp::test::WaitUntil([&] { return watch.expired(); })) << "the worker ended";
        EXPECT_TRUE(logProbed->load());
        EXPECT_EQ(idle.Posted(), destroyAfterPosting) << "a worker whose locator is gone posts nothing";
        EXPECT_EQ(reports, 0);
    }
}
