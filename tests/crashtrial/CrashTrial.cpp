// Crash trials of the writes users cannot afford to lose: CallLog.dat after
// Delete, config.xml (with the player's config.xml) after Save, and the call
// archive while a card is archived.
//
// Each trial starts a child process that does the real work through the
// program's own code, kills it with SIGKILL at a random moment, and checks
// what it left. A rewritten file holds exactly its old or its new bytes (and
// a call the log still lists kept its recording); then a successful write
// runs, after which no temporary file may be left beside the files. The
// archive passes SQLite's integrity check, every call in it has its whole
// recording, and the sweep of the next run leaves only recordings that calls
// name.
//
//   crash_trial [--trials N] [--records N] [--kind calllog|config|archive|all]
//               [--seed N] [--dir FOLDER]
//
// The call log trials time their kills from the start of the very rewrite
// they kill (the kernel tells when the temporary log appears) and fail when
// fewer than a tenth of them land inside it.
//
// The test suite runs a short form (20 trials of each kind); run a long one
// by hand, for example `nice -n 19 build/tests/crashtrial/crash_trial
// --trials 200`. Exit status 0 when every trial passed.

#include "archive/ArchiveFolder.h"
#include "archive/Archiver.h"
#include "calllog/CallFileOps.h"
#include "calllog/CallList.h"
#include "calllog/CallLogFile.h"
#include "Common/KDSysUtils.h"
#include "settings/Settings.h"
#include "settings/XMLSettings.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <map>
#include <numeric>
#include <optional>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>

namespace {

constexpr int kMaxCalibrationRuns = 3;

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Names in `folder` other than `expected`: what a rewrite left behind.
QStringList Leftovers(const QString& folder, const QStringList& expected)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString& name : expected)
        names.removeAll(name);
    return names;
}

// ---- The call log: Delete's path --------------------------------------

// A call log of `count` varied calls, the same for the same seed.
QByteArray MakeCallLog(int count, quint32 seed)
{
    QRandomGenerator rng(seed);
    QByteArray bytes;
    bytes.reserve(qsizetype(count) * CallRecord::Size);
    for (int i = 0; i < count; ++i) {
        CallRecord r;
        r.setUsed(true);
        r.setCallType(2 + int(rng.bounded(4)));
        r.setRecorded(rng.bounded(4) != 0);
        r.setImportant(rng.bounded(8) == 0);
        r.setDateTime(2010 + int(rng.bounded(20)), 1 + int(rng.bounded(12)), 1 + int(rng.bounded(28)),
                      int(rng.bounded(24)), int(rng.bounded(60)));
        r.setCallerNumber(QByteArray::number(rng.bounded(1000000000u)));
        r.setCallDuration(0, int(rng.bounded(60)), int(rng.bounded(60)));
        r.setRecDuration(0, int(rng.bounded(60)), int(rng.bounded(60)));
        r.setStoredFileName(
            QStringLiteral("%1/%2/rec%3.wav").arg(r.year()).arg(r.month(), 2, 10, QChar(u'0')).arg(i).toLatin1());
        r.setByte(CallRecord::OffReserved, static_cast<std::uint8_t>(rng.bounded(256)));
        bytes.append(r.storedBytes());
    }
    return bytes;
}

QByteArray StoredBytes(const CCallList& list)
{
    QByteArray out;
    out.reserve(qsizetype(list.Count()) * CallRecord::Size);
    for (const CallRecord& r : list.Records())
        out.append(r.storedBytes());
    return out;
}

// The rows a trial deletes: a few, chosen by `seed`, the same for the same
// list and seed.
QList<int> RowsToDelete(const CCallList& list, quint32 seed)
{
    QRandomGenerator rng(seed);
    QList<int> rows;
    const int count = list.Count();
    const int deletions = count == 0 ? 0 : 1 + int(rng.bounded(3));
    for (int i = 0; i < deletions; ++i)
        rows.append(int(rng.bounded(quint32(count))));
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

// The list as the user had it when choosing Delete: loaded, then sorted by
// Caller Id (so the rewrite keeps an order other than the file's).
bool LoadAsShown(CCallList& list, const QString& logPath)
{
    if (!list.Load(logPath))
        return false;
    list.Sort(CCallList::ColCallerId, false);
    return true;
}

QString FolderOf(const QString& logPath)
{
    return QFileInfo(logPath).absolutePath() + u'/';
}

// The child: Delete Calls as the page runs it. Writes one byte to `notify`
// just before Delete starts and one when it has returned.
int RunCallLogChild(const QString& logPath, quint32 seed, int notify)
{
    CCallList list;
    if (!LoadAsShown(list, logPath))
        return 3;
    const QList<int> rows = RowsToDelete(list, seed);
    if (::write(notify, "w", 1) != 1)
        return 4;
    if (!CallFileOps::DeleteCalls(list, rows, FolderOf(logPath)))
        return 5;
    if (::write(notify, "d", 1) != 1)
        return 4;
    return 0;
}

struct PlannedDelete {
    QByteArray newBytes;    // the log once Delete has finished
    QStringList recordings; // of the calls it deletes, relative to the card
};

// What a finished Delete leaves, worked out by the same steps in this
// process, without writing; the recordings of the calls to delete are made,
// so that the trial sees whether Delete removes one too early.
PlannedDelete PlanDelete(const QString& logPath, quint32 seed)
{
    PlannedDelete plan;
    CCallList list;
    if (!LoadAsShown(list, logPath))
        return plan;
    const QList<int> rows = RowsToDelete(list, seed);
    for (const int row : rows) {
        plan.recordings.append(list.RecordingPath(row));
        const QString path = FolderOf(logPath) + plan.recordings.last();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write("RIFF");
        list.Mark(row);
    }
    list.RemoveMarked();
    plan.newBytes = StoredBytes(list);
    return plan;
}

// The names in the card's folder other than the log and the recordings'
// folders (the year folders of the recordings made).
QStringList CardLeftovers(const QString& folder)
{
    QStringList left = Leftovers(folder, {QStringLiteral("CallLog.dat")});
    left.removeIf([&](const QString& name) { return QFileInfo(folder + u'/' + name).isDir(); });
    return left;
}

// ---- The configuration: Save's path -----------------------------------

// HOME and the XDG folders point into the trial folder, so the settings
// read and write only there (the child inherits them).
void PointHomeAt(const QString& root)
{
    qputenv("HOME", QFile::encodeName(root + QStringLiteral("/home")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/home/.config")));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(root + QStringLiteral("/etc/xdg")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/home/.local/share")));
    qputenv("XDG_STATE_HOME", QFile::encodeName(root + QStringLiteral("/home/.local/state")));
    qunsetenv("XDG_DOCUMENTS_DIR");
}

QString ConfigFolder(const QString& root, const char* product)
{
    return root + QStringLiteral("/home/.config/Keldane/") + QLatin1String(product) + QStringLiteral("/Configuration");
}

// Two call locations that the trials switch between; long, so that a save
// is more than one small write.
QString CallLocation(int which)
{
    return QStringLiteral("/media/calls/%1/").arg(which == 0 ? QStringLiteral("first") : QStringLiteral("second")) +
        QString(2000, QChar(u'a' + which));
}

void SaveCallLocation(int which)
{
    CSettings* settings = CSettings::GetInstance();
    settings->Load();
    settings->SetCallLocation(CallLocation(which));
    settings->Save();
    delete settings;
    CKDXMLSettings::DestroyInstance();
    delete CKDSysUtils::GetInstance();
}

// The child: saves the configuration over and over, switching the call
// location each time, until it is killed. Writes one byte to `notify` once
// it has started.
int RunConfigChild(int notify)
{
    const char byte = 's';
    if (::write(notify, &byte, 1) != 1)
        return 4;
    for (int i = 1;; i = 1 - i)
        SaveCallLocation(i);
}

// ---- Trials --------------------------------------------------------------

struct Child {
    pid_t pid = -1;
    int notify = -1; // read end: one byte when the child reaches its work
};

Child StartChild(const QStringList& args)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const QByteArray self = QFile::encodeName(QCoreApplication::applicationFilePath());
    QList<QByteArray> argBytes{self};
    for (const QString& a : args)
        argBytes.append(a.toUtf8());
    argBytes.append(QByteArray::number(fds[1]));
    std::vector<char*> argv;
    for (QByteArray& a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return {};
    }
    return {pid, fds[0]};
}

// Waits at most `timeoutMs` for the child's byte; false when none came.
bool AwaitNotice(const Child& child, int timeoutMs)
{
    pollfd p{child.notify, POLLIN, 0};
    int r;
    do {
        r = ::poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    char byte;
    return r == 1 && ::read(child.notify, &byte, 1) == 1;
}

// Kills the child (unless it ended already) and reaps it; true when the
// kill landed, false when the child had finished by itself.
bool KillAndReap(Child& child)
{
    int status = 0;
    const bool killed = ::waitpid(child.pid, &status, WNOHANG) == 0;
    if (killed) {
        ::kill(child.pid, SIGKILL);
        ::waitpid(child.pid, &status, 0);
    }
    ::close(child.notify);
    child = {};
    return killed;
}

int WaitForExit(Child& child)
{
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    ::close(child.notify);
    child = {};
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct Tally {
    std::map<QString, int> outcomes;
    int failures = 0;
    void Count(const QString& outcome) { ++outcomes[outcome]; }
    void Fail(const QString& what)
    {
        ++failures;
        std::fprintf(stderr, "FAILED: %s\n", qPrintable(what));
    }
};

void SleepMicroseconds(qint64 us)
{
    if (us > 0)
        ::usleep(static_cast<useconds_t>(us));
}

// What the kernel tells of the card's folder: when the rewrite's temporary
// log appears (its start) and when it is renamed over the log (its end). The
// kill window is timed from the very Delete it kills, and every trial knows
// whether it landed inside the rewrite.
class RewriteWatch {
public:
    explicit RewriteWatch(const QString& folder) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0 &&
            ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_CREATE | IN_MOVED_TO) < 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~RewriteWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RewriteWatch(const RewriteWatch&) = delete;
    RewriteWatch& operator=(const RewriteWatch&) = delete;

    bool Valid() const { return m_fd >= 0; }
    // Forgets what happened so far: the next Delete is watched afresh.
    void Reset()
    {
        Read(0);
        m_started = m_ended = false;
    }
    // Waits at most `timeoutMs` for the rewrite to start (or end).
    bool AwaitStart(int timeoutMs)
    {
        return Await([this] { return m_started; }, timeoutMs);
    }
    bool AwaitEnd(int timeoutMs)
    {
        return Await([this] { return m_ended; }, timeoutMs);
    }
    // After the child is gone: whether it died between the two.
    bool KilledInside()
    {
        Read(0);
        return m_started && !m_ended;
    }

private:
    template<typename Seen> bool Await(Seen seen, int timeoutMs)
    {
        QElapsedTimer waited;
        waited.start();
        while (!seen()) {
            const qint64 left = timeoutMs - waited.elapsed();
            if (left <= 0)
                return false;
            Read(int(left));
        }
        return true;
    }
    void Read(int timeoutMs)
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return;
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            if (got <= 0)
                return;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                const QByteArray name(event->len > 0 ? event->name : "");
                if ((event->mask & IN_CREATE) && name.startsWith("CallLog.dat.kpsave-"))
                    m_started = true;
                if ((event->mask & IN_MOVED_TO) && name == "CallLog.dat" && m_started)
                    m_ended = true;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

    int m_fd;
    bool m_started = false;
    bool m_ended = false;
};

bool CallLogTrials(const QString& folder, int trials, int records, QRandomGenerator& rng, Tally& tally)
{
    const QString logPath = folder + QStringLiteral("/CallLog.dat");
    if (!CallLogFile::Write(logPath, {})) // the folder must take files at all
        return false;
    {
        QFile f(logPath);
        if (!f.open(QIODevice::WriteOnly) || f.write(MakeCallLog(records, rng.generate())) < 0)
            return false;
    }

    RewriteWatch watch(folder);
    if (!watch.Valid())
        return false;
    // How long a whole Delete takes here, and how long its rewrite, on
    // Deletes like the trials' own (recordings and all): kills are spread
    // over those times, the rewrite's counted from its start in each trial.
    qint64 wholeUs = 0, writeUs = 0;
    for (int i = 0; i < kMaxCalibrationRuns; ++i) {
        const QByteArray before = ReadAll(logPath);
        const quint32 seed = rng.generate();
        PlanDelete(logPath, seed);
        watch.Reset();
        QElapsedTimer whole;
        whole.start();
        Child child = StartChild({QStringLiteral("--child-calllog"), logPath, QString::number(seed)});
        if (child.pid < 0 || !AwaitNotice(child, 120000) || !watch.AwaitStart(120000))
            return false;
        QElapsedTimer write;
        write.start();
        if (!watch.AwaitEnd(120000))
            return false;
        writeUs = std::max(writeUs, write.nsecsElapsed() / 1000);
        if (!AwaitNotice(child, 120000) || WaitForExit(child) != 0)
            return false;
        wholeUs = std::max(wholeUs, whole.nsecsElapsed() / 1000);
        if (ReadAll(logPath) == before)
            return false; // the Delete changed nothing: the trial would prove nothing
    }
    std::printf("call log: %d records, the child takes %lld ms, the rewrite %lld ms\n", records,
                static_cast<long long>(wholeUs / 1000), static_cast<long long>(writeUs / 1000));

    // A loaded machine can stretch the wait before a kill past a short
    // rewrite; trials beyond the planned ones, aimed at the rewrite's first
    // half, make up for that before the count is judged (never more than
    // twice the planned number, so a kill window that is really missed
    // still fails).
    int inside = 0;
    const int mostTrials = trials * 3;
    for (int trial = 1; trial <= mostTrials; ++trial) {
        const bool extra = trial > trials;
        if (extra && inside * 10 >= trials)
            break;
        const quint32 seed = rng.generate();
        const QByteArray oldBytes = ReadAll(logPath);
        const PlannedDelete plan = PlanDelete(logPath, seed);

        watch.Reset();
        Child child = StartChild({QStringLiteral("--child-calllog"), logPath, QString::number(seed)});
        if (child.pid < 0)
            return false;
        // Most kills aim at the rewrite, timed from its start; some at any
        // moment of the child's life.
        if (!extra && rng.bounded(4) == 0) {
            SleepMicroseconds(qint64(rng.bounded(1.0) * double(wholeUs) * 1.1));
        } else {
            if (!AwaitNotice(child, 120000) || !watch.AwaitStart(120000)) {
                tally.Fail(QStringLiteral("call log trial %1: the child never began the rewrite").arg(trial));
                KillAndReap(child);
                continue;
            }
            SleepMicroseconds(qint64(rng.bounded(1.0) * double(writeUs) * (extra ? 0.5 : 1.1)));
        }
        const bool killed = KillAndReap(child);
        const bool killedInside = killed && watch.KilledInside();
        inside += killedInside ? 1 : 0;

        const QByteArray now = ReadAll(logPath);
        QString outcome = now == oldBytes ? QStringLiteral("old log")
            : now == plan.newBytes        ? QStringLiteral("new log")
                                          : QString();
        if (outcome.isEmpty()) {
            tally.Fail(
                QStringLiteral("call log trial %1 (seed %2): the log is neither the old nor the new one (%3 bytes)")
                    .arg(trial)
                    .arg(seed)
                    .arg(now.size()));
            outcome = QStringLiteral("DAMAGED");
        }
        // A call the log still lists keeps its recording.
        int recordingsLeft = 0;
        for (const QString& recording : plan.recordings) {
            const bool exists = QFileInfo::exists(folder + u'/' + recording);
            recordingsLeft += exists ? 1 : 0;
            if (now == oldBytes && !exists)
                tally.Fail(
                    QStringLiteral("call log trial %1: a listed call lost its recording %2").arg(trial).arg(recording));
            QFile::remove(folder + u'/' + recording);
        }
        outcome = (killedInside ? QStringLiteral("killed in the rewrite, ")
                       : killed ? QStringLiteral("killed, ")
                                : QStringLiteral("finished, ")) +
            outcome;
        if (now == plan.newBytes && recordingsLeft > 0)
            outcome += QStringLiteral(", unlisted recordings left");
        if (!CardLeftovers(folder).isEmpty())
            outcome += QStringLiteral(", temporary file left by the kill");
        tally.Count(outcome);

        // The next successful write (Delete of nothing) must leave nothing
        // beside the log.
        CCallList list;
        if (!list.Load(logPath) || !CallFileOps::DeleteCalls(list, {}, folder + u'/')) {
            tally.Fail(QStringLiteral("call log trial %1: the next write failed").arg(trial));
            continue;
        }
        const QStringList after = CardLeftovers(folder);
        if (!after.isEmpty())
            tally.Fail(
                QStringLiteral("call log trial %1: left after the next write: %2").arg(trial).arg(after.join(u' ')));
    }
    // Trials that never kill inside the rewrite prove nothing about it.
    if (trials > 0 && inside * 10 < trials)
        tally.Fail(QStringLiteral("only %1 of %2 call log trials killed the child inside the rewrite")
                       .arg(inside)
                       .arg(trials));
    return true;
}

bool ConfigTrials(const QString& folder, int trials, QRandomGenerator& rng, Tally& tally)
{
    PointHomeAt(folder);
    const QString own = ConfigFolder(folder, "Kov Parlex");
    const QString player = ConfigFolder(folder, "Kov Desktop");
    const QStringList expectedNames{QStringLiteral("config.xml")};
    QDir().mkpath(player);
    {
        // The player's own file, with more than the Path that we keep up to date.
        QFile f(player + QStringLiteral("/config.xml"));
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<profile version=\"1\">\n"
                "    <section name=\"settings\">\n        <Volume>7</Volume>\n        <Path>old</Path>\n"
                "        <Theme>dark</Theme>\n    </section>\n</profile>\n");
    }

    // The bytes of both files for each call location.
    QByteArray ownBytes[2], playerBytes[2];
    for (int which : {1, 0}) {
        SaveCallLocation(which);
        ownBytes[which] = ReadAll(own + QStringLiteral("/config.xml"));
        playerBytes[which] = ReadAll(player + QStringLiteral("/config.xml"));
        if (ownBytes[which].isEmpty() || !playerBytes[which].contains(CallLocation(which).toUtf8()))
            return false;
    }

    // How long one save takes: kills are spread over a few saves.
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < 5; ++i)
        SaveCallLocation(i % 2);
    SaveCallLocation(0);
    const qint64 saveUs = std::max<qint64>(timer.nsecsElapsed() / 1000 / 6, 1);
    std::printf("configuration: a save of both files takes %lld us\n", static_cast<long long>(saveUs));

    for (int trial = 1; trial <= trials; ++trial) {
        Child child = StartChild({QStringLiteral("--child-config")});
        if (child.pid < 0 || !AwaitNotice(child, 60000)) {
            tally.Fail(QStringLiteral("configuration trial %1: the child did not start").arg(trial));
            if (child.pid >= 0)
                KillAndReap(child);
            continue;
        }
        SleepMicroseconds(qint64(rng.bounded(1.0) * double(saveUs) * 8));
        KillAndReap(child);

        bool tempLeft = false;
        for (const auto& [name, folderPath, bytes] :
             {std::tuple{"config.xml", own, ownBytes}, std::tuple{"the player's config.xml", player, playerBytes}}) {
            const QByteArray now = ReadAll(folderPath + QStringLiteral("/config.xml"));
            if (now != bytes[0] && now != bytes[1])
                tally.Fail(QStringLiteral("configuration trial %1: %2 is neither the old nor the new one (%3 bytes)")
                               .arg(trial)
                               .arg(QLatin1String(name))
                               .arg(now.size()));
            tempLeft = tempLeft || !Leftovers(folderPath, expectedNames).isEmpty();
        }
        tally.Count(tempLeft ? QStringLiteral("killed, old or new bytes, temporary file left by the kill")
                             : QStringLiteral("killed, old or new bytes"));

        SaveCallLocation(0); // the next successful write
        for (const QString& folderPath : {own, player}) {
            const QStringList after = Leftovers(folderPath, expectedNames);
            if (!after.isEmpty())
                tally.Fail(QStringLiteral("configuration trial %1: left after the next write in %2: %3")
                               .arg(trial)
                               .arg(folderPath, after.join(u' ')));
        }
    }
    return true;
}

// ---- The call archive: archiving a card ---------------------------------

constexpr int kArchiveCalls = 160;
constexpr int kArchiveBatch = 25; // several commits per run

// A card of `count` calls made from `seed`: most calls new, some the same
// as a call of an earlier card (the archive has them already), some
// sharing a recording with another call, some without one.
void MakeArchiveCard(const QString& root, int count, quint32 seed)
{
    QDir(root).removeRecursively();
    QDir().mkpath(root);
    QRandomGenerator rng(seed);
    std::vector<CallRecord> calls;
    for (int i = 0; i < count; ++i) {
        // Identities repeat across cards for one call in eight.
        const quint32 id = rng.bounded(8) == 0 ? quint32(i) : rng.generate();
        CallRecord r;
        r.setUsed(true);
        r.setCallType(2 + int(id % 4));
        r.setDateTime(2020 + int(id % 7), 1 + int(id % 12), 1 + int(id % 28), int(id % 24), int((id / 24) % 60));
        r.setCallerNumber(QByteArray::number(id));
        r.setCallDuration(0, int(id % 60), int((id / 60) % 60));
        if (rng.bounded(6) != 0) {
            const QByteArray name = "rec/" + QByteArray::number(i) + ".wav";
            r.setRecorded(true);
            r.setStoredFileName(name);
            // One in five shares the bytes of the recording before it.
            const quint32 contentSeed = rng.bounded(5) == 0 && i > 0 ? quint32(i - 1) ^ seed : quint32(i) ^ seed;
            const quint32 contentId = id < quint32(count) ? id : contentSeed;
            QRandomGenerator bytes(contentId);
            QByteArray content(int(1024 + bytes.bounded(60 * 1024)) & ~3, Qt::Uninitialized);
            bytes.fillRange(reinterpret_cast<quint32*>(content.data()), content.size() / 4);
            QDir().mkpath(root + QStringLiteral("/rec"));
            QFile f(root + u'/' + QString::fromLatin1(name));
            if (f.open(QIODevice::WriteOnly))
                f.write(content);
        }
        calls.push_back(r);
    }
    CallLogFile::Write(root + QStringLiteral("/CallLog.dat"), calls);
}

kp::archive::ArchiveRequest ArchiveRequestFor(const QString& card, const QString& archive)
{
    CCallList list;
    list.Load(card + QStringLiteral("/CallLog.dat"));
    QList<int> rows(list.Count());
    std::iota(rows.begin(), rows.end(), 0);
    kp::archive::ArchiveRequest request = kp::archive::MakeRequest(list, rows, card + u'/');
    request.archiveFolder = archive;
    request.lockTimeoutMs = 60000;
    return request;
}

// The child: archives the card. Writes one byte to `notify` just before the
// run starts and one when it has returned.
int RunArchiveChild(const QString& card, const QString& archive, int notify)
{
    const kp::archive::ArchiveRequest request = ArchiveRequestFor(card, archive);
    if (::write(notify, "w", 1) != 1)
        return 4;
    kp::archive::Archiver archiver;
    archiver.SetBatchSize(kArchiveBatch);
    if (archiver.Run(request).outcome != kp::archive::ArchiveSummary::Outcome::Done)
        return 5;
    if (::write(notify, "d", 1) != 1)
        return 4;
    return 0;
}

struct ArchiveState {
    QString integrity; // "ok" when SQLite finds nothing wrong
    int calls = 0;
    QStringList missing;      // recordings that calls name but are not there (or not whole)
    QStringList unreferenced; // stored files that no call names
    QStringList temporaries;  // copies a killed run left
};

// The archive as it lies, looked at with a connection and a hash of our own.
// A recording found whole once stays so (the store never rewrites a file), so
// each is hashed once: `whole` remembers them.
ArchiveState LookAtArchive(const QString& archive, QSet<QString>& whole)
{
    ArchiveState state;
    QSet<QString> named;
    const QString connection = QStringLiteral("crash-trial-look");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(kp::archive::DatabasePath(archive));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next())
                state.integrity = q.value(0).toString();
            if (q.exec(QStringLiteral("SELECT COUNT(*) FROM calls")) && q.next())
                state.calls = q.value(0).toInt();
            if (q.exec(QStringLiteral("SELECT DISTINCT recording_sha256 FROM calls WHERE recording_sha256 <> ''"))) {
                while (q.next())
                    named.insert(q.value(0).toString());
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);

    const QString recordings = kp::archive::RecordingsFolder(archive);
    for (const QString& hash : std::as_const(named)) {
        if (whole.contains(hash) && QFileInfo::exists(recordings + hash))
            continue;
        const QByteArray bytes = ReadAll(recordings + hash);
        if (QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex() == hash.toLatin1())
            whole.insert(hash);
        else
            state.missing << hash;
    }
    for (const QString& name : QDir(recordings).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (name.startsWith(QLatin1String(".incoming-")))
            state.temporaries << name;
        else if (!named.contains(name))
            state.unreferenced << name;
    }
    return state;
}

bool ArchiveTrials(const QString& folder, int trials, QRandomGenerator& rng, Tally& tally)
{
    const QString card = folder + QStringLiteral("/card");
    const QString archive = folder + QStringLiteral("/archive/");
    QSet<QString> whole;

    // How long archiving a new card takes here: kills are spread over it.
    qint64 runUs = 0;
    for (int i = 0; i < 2; ++i) {
        const QString scratch = folder + QStringLiteral("/calibration/");
        QDir(scratch).removeRecursively();
        MakeArchiveCard(card, kArchiveCalls, rng.generate());
        Child child = StartChild({QStringLiteral("--child-archive"), card, scratch});
        if (child.pid < 0 || !AwaitNotice(child, 120000))
            return false;
        QElapsedTimer run;
        run.start();
        if (!AwaitNotice(child, 300000))
            return false;
        runUs = std::max(runUs, run.nsecsElapsed() / 1000);
        if (WaitForExit(child) != 0)
            return false;
        QDir(scratch).removeRecursively();
    }
    std::printf("archive: %d calls a card, a run takes %lld ms\n", kArchiveCalls, static_cast<long long>(runUs / 1000));

    for (int trial = 1; trial <= trials; ++trial) {
        const quint32 seed = rng.generate();
        MakeArchiveCard(card, kArchiveCalls, seed);
        Child child = StartChild({QStringLiteral("--child-archive"), card, archive});
        if (child.pid < 0 || !AwaitNotice(child, 120000)) {
            tally.Fail(QStringLiteral("archive trial %1: the child never started archiving").arg(trial));
            if (child.pid >= 0)
                KillAndReap(child);
            continue;
        }
        SleepMicroseconds(qint64(rng.bounded(1.0) * double(runUs) * 1.1));
        const bool killed = KillAndReap(child);

        const ArchiveState after = LookAtArchive(archive, whole);
        if (after.integrity != QLatin1String("ok"))
            tally.Fail(QStringLiteral("archive trial %1 (seed %2): integrity_check says %3")
                           .arg(trial)
                           .arg(seed)
                           .arg(after.integrity));
        if (!after.missing.isEmpty())
            tally.Fail(QStringLiteral("archive trial %1 (seed %2): calls without their whole recording: %3")
                           .arg(trial)
                           .arg(seed)
                           .arg(after.missing.join(u' ')));
        QString outcome = killed ? QStringLiteral("killed") : QStringLiteral("finished");
        outcome += after.unreferenced.isEmpty() && after.temporaries.isEmpty()
            ? QStringLiteral(", nothing to sweep")
            : QStringLiteral(", files left for the sweep");
        tally.Count(outcome);

        // The next run starts with the sweep: only recordings that calls
        // name stay.
        kp::archive::ArchiveRequest nothing;
        nothing.root = card + u'/';
        nothing.archiveFolder = archive;
        const kp::archive::ArchiveSummary swept = kp::archive::Archiver().Run(nothing);
        const ArchiveState clean = LookAtArchive(archive, whole);
        if (swept.outcome != kp::archive::ArchiveSummary::Outcome::Done)
            tally.Fail(QStringLiteral("archive trial %1: the next run failed: %2").arg(trial).arg(swept.error));
        if (swept.orphansSwept != after.unreferenced.size() + after.temporaries.size() ||
            !clean.unreferenced.isEmpty() || !clean.temporaries.isEmpty() || clean.calls != after.calls)
            tally.Fail(QStringLiteral("archive trial %1: the sweep removed %2 of %3 left files; left after it: %4")
                           .arg(trial)
                           .arg(swept.orphansSwept)
                           .arg(after.unreferenced.size() + after.temporaries.size())
                           .arg((clean.unreferenced + clean.temporaries).join(u' ')));
    }

    // At the end the card goes in whole, and everything is in order.
    const kp::archive::ArchiveSummary last = kp::archive::Archiver().Run(ArchiveRequestFor(card, archive));
    const ArchiveState end = LookAtArchive(archive, whole);
    if (last.outcome != kp::archive::ArchiveSummary::Outcome::Done || end.integrity != QLatin1String("ok") ||
        !end.missing.isEmpty() || !end.unreferenced.isEmpty() || !end.temporaries.isEmpty())
        tally.Fail(QStringLiteral("archive: the final run left the archive out of order"));
    std::printf("archive: %d calls archived over the trials\n", end.calls);
    return true;
}

void Report(const char* kind, const Tally& tally, int trials)
{
    std::printf("%s: %d trials\n", kind, trials);
    for (const auto& [outcome, count] : tally.outcomes)
        std::printf("  %5d  %s\n", count, qPrintable(outcome));
    std::printf("  %5d  failures\n", tally.failures);
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: crash_trial [--trials N] [--records N] [--kind calllog|config|archive|all] "
                 "[--seed N] [--dir FOLDER]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // progress shows as it happens, also in a log file

    // Children: the last argument is the descriptor to notify through.
    if (args.size() == 5 && args[1] == QLatin1String("--child-calllog"))
        return RunCallLogChild(args[2], args[3].toUInt(), args[4].toInt());
    if (args.size() == 3 && args[1] == QLatin1String("--child-config"))
        return RunConfigChild(args[2].toInt());
    if (args.size() == 5 && args[1] == QLatin1String("--child-archive"))
        return RunArchiveChild(args[2], args[3], args[4].toInt());

    int trials = 20, records = 100000;
    QString kind = QStringLiteral("all"), dir;
    std::optional<quint32> seed;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (i + 1 >= args.size())
            return Usage();
        const QString value = args[++i];
        bool ok = true;
        if (a == QLatin1String("--trials"))
            trials = value.toInt(&ok);
        else if (a == QLatin1String("--records"))
            records = value.toInt(&ok);
        else if (a == QLatin1String("--seed"))
            seed = value.toUInt(&ok);
        else if (a == QLatin1String("--kind"))
            kind = value;
        else if (a == QLatin1String("--dir"))
            dir = value;
        else
            return Usage();
        if (!ok || trials < 0 || records < 1)
            return Usage();
    }
    const QStringList kinds{QStringLiteral("calllog"), QStringLiteral("config"), QStringLiteral("archive")};
    if (kind != QLatin1String("all") && !kinds.contains(kind))
        return Usage();
    auto runs = [&kind](const char* name) { return kind == QLatin1String("all") || kind == QLatin1String(name); };

    if (!seed)
        seed = QRandomGenerator::system()->generate();
    std::printf("seed %u (rerun the same kill times with --seed %u)\n", *seed, *seed);
    QRandomGenerator rng(*seed);
    QTemporaryDir scratch((dir.isEmpty() ? QDir::tempPath() : dir) + QStringLiteral("/kp-crash-trial-XXXXXX"));
    if (!scratch.isValid()) {
        std::fprintf(stderr, "cannot make a folder for the trials\n");
        return 1;
    }

    int failures = 0;
    if (runs("calllog")) {
        Tally tally;
        const QString folder = scratch.path() + QStringLiteral("/card");
        QDir().mkpath(folder);
        if (!CallLogTrials(folder, trials, records, rng, tally)) {
            std::fprintf(stderr, "the call log trials could not be set up\n");
            return 1;
        }
        Report("call log rewrite (Delete)", tally, trials);
        failures += tally.failures;
    }
    if (runs("config")) {
        Tally tally;
        if (!ConfigTrials(scratch.path() + QStringLiteral("/config"), trials, rng, tally)) {
            std::fprintf(stderr, "the configuration trials could not be set up\n");
            return 1;
        }
        Report("configuration save", tally, trials);
        failures += tally.failures;
    }
    if (runs("archive")) {
        Tally tally;
        if (!ArchiveTrials(scratch.path() + QStringLiteral("/archive"), trials, rng, tally)) {
            std::fprintf(stderr, "the archive trials could not be set up\n");
            return 1;
        }
        Report("archiving a card", tally, trials);
        failures += tally.failures;
    }
    std::printf("%d failures\n", failures);
    return failures == 0 ? 0 : 1;
}
