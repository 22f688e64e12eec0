// The shared archive's speed, with the server on this machine (a throwaway
// PostgreSQL 15 cluster, as the tests start it):
//  - archiving a card of KP_BENCH_SERVER_CALLS calls (default 1,000) of
//    1 MiB recordings into the server, against the same card into a new
//    local archive;
//  - a search as the page's field makes it, over KP_BENCH_ROWS calls
//    (default 1,000,000) made on the server;
//  - the page's opening query (every id, newest first) over those calls;
//  - a change at one desk until another desk's listener hears of it;
//  - reading a 50 MB recording through the streamed device, with the peak
//    memory it costs the program (counter "peak_MiB").
#include "support/PgCluster.h"

#include "archive/ArchiveFolder.h"
#include "archive/Archiver.h"
#include "archive/server/ServerCallStore.h"
#include "archive/server/ServerListener.h"
#include "archive/server/ServerSchema.h"
#include "calllog/CallLogFile.h"
#include "calllog/CallRecord.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using kptest::PgCluster;

// Started on first use and shared by the benchmarks in this program, each with its own databases
// in it. The object lives on the heap behind a static pointer, so no static destructor ends it:
// main deletes it through this reference as its last step, and nothing may call this function
// after that.
PgCluster& Cluster()
{
    static PgCluster* cluster = [] {
        auto* c = new PgCluster;
        QString error;
        if (!c->Start(&error))
            qFatal("cannot start PostgreSQL: %s", qPrintable(error));
        return c;
    }();
    return *cluster;
}

// Unset, malformed, zero and negative values all give the fallback, because Qt reads the first two
// as 0 and only values above 0 are accepted.
int Env(const char* name, int fallback)
{
    const int value = qEnvironmentVariableIntValue(name);
    return value > 0 ? value : fallback;
}

// A fresh database, set up by its owner; the connection string of `user`.
QString FreshDatabase(const QString& user)
{
    // Counts up over the whole run (bench1, bench2 and so on), so a name is never used twice in
    // the cluster.
    static int count = 0;
    const QString name = QStringLiteral("bench%1").arg(++count);
    QString error;
    if (!Cluster().CreateDatabase(name, &error))
        qFatal("%s", qPrintable(error));
    kp::archive::ServerConnection owner;
    // The order matters: the owner's connection needs the database, and the schema is set up
    // before the groups are granted. The chain stops at the first failure, so the error printed
    // belongs to that step.
    if (!owner.Open(Cluster().SocketConnInfo(QLatin1String(PgCluster::kOwner), name), &error) ||
        !kp::archive::SetUpServerSchema(owner, &error) || !Cluster().GrantGroups(&error))
        qFatal("%s", qPrintable(error));
    return Cluster().SocketConnInfo(user, name);
}

// Everything follows from `i`, so each run makes the same calls. The stride 7919 shares no factor
// with 900,000,000, so different `i` below that give different nine-digit numbers: 1 gives
// 100007919 and 100 gives 100791900.
CallRecord Call(int i, const QByteArray& fileName)
{
    CallRecord r;
    r.setUsed(true);
    r.setCallType(2 + i % 4);
    // The day stays within 1 to 28, so it exists in every month the other remainders can pick.
    r.setDateTime(2010 + i % 15, 1 + i % 12, 1 + i % 28, i % 24, i % 60);
    r.setCallerNumber(QByteArray::number(100000000 + (qint64(i) * 7919) % 900000000));
    r.setCallDuration(0, i % 60, (i / 60) % 60);
    r.setRecorded(true);
    r.setRecDuration(0, i % 59, (i / 59) % 60);
    r.setStoredFileName(fileName);
    return r;
}

// The request's root points into `dir`, so the card must live as long as the request is used.
// `bytes` sums the recordings alone, for the throughput figures.
struct Card {
    QTemporaryDir dir;
    kp::archive::ArchiveRequest request;
    qint64 bytes = 0;
};

// Made once, so the server and the local archive are given the same files and calls. Both
// benchmarks ask for it before their loops, which keeps the making of it out of the measured time.
Card& TheCard()
{
    static Card* card = [] {
        auto* c = new Card;
        const int calls = Env("KP_BENCH_SERVER_CALLS", 1000);
        // Seeded with the number of calls: the same setting gives the same bytes on every run,
        // while each recording still differs from the next.
        QRandomGenerator rng(calls);
        QByteArray content(1 << 20, Qt::Uninitialized);
        for (int i = 0; i < calls; ++i) {
            const QByteArray name = "rec" + QByteArray::number(i) + ".wav";
            // The range is counted in 32-bit words, not bytes: 1,048,576 / 4 = 262,144 words fill
            // the buffer exactly.
            rng.fillRange(reinterpret_cast<quint32*>(content.data()), content.size() / 4);
            QFile file(c->dir.filePath(QString::fromLatin1(name)));
            if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
                qFatal("cannot write a recording");
            c->bytes += content.size();
            c->request.calls.push_back(Call(i, name));
        }
        if (!CallLogFile::Write(c->dir.filePath(QStringLiteral("CallLog.dat")), c->request.calls))
            qFatal("cannot write the call log");
        c->request.root = c->dir.path() + QLatin1Char('/');
        return c;
    }();
    return *card;
}

void BM_ArchiveCardIntoServer(benchmark::State& state)
{
    Card& card = TheCard();
    for (auto _ : state) {
        state.PauseTiming();
        // A new store on an empty database for each iteration; in a database used before, the
        // card's calls would already be there. Creating and opening it happens while the timer is
        // paused.
        kp::archive::ServerCallStore store;
        QString error;
        if (!store.Open(FreshDatabase(QStringLiteral("archiver1")), &error))
            qFatal("%s", qPrintable(error));
        state.ResumeTiming();
        const kp::archive::ArchiveSummary summary = store.Archive(card.request);
        // Anything less than the whole card would make the time meaningless, so the benchmark is
        // marked as failed with the archive's own message.
        if (summary.added != int(card.request.calls.size()))
            state.SkipWithError(qPrintable(summary.error));
    }
    state.SetBytesProcessed(state.iterations() * card.bytes);
}
// Real time, because much of the work is done in the server's process, which this process's CPU
// time does not include. Two iterations are fixed since each one moves the whole card, about 1,000
// MiB by default.
BENCHMARK(BM_ArchiveCardIntoServer)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_ArchiveCardIntoLocalArchive(benchmark::State& state)
{
    Card& card = TheCard();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir archive;
        // A copy, so that setting the archive folder leaves the shared card's request as it was
        // for the other benchmark.
        kp::archive::ArchiveRequest request = card.request;
        request.archiveFolder = archive.path() + QLatin1Char('/');
        state.ResumeTiming();
        const kp::archive::ArchiveSummary summary = kp::archive::Archiver().Run(request);
        if (summary.added != int(card.request.calls.size()))
            state.SkipWithError(qPrintable(summary.error));
    }
    state.SetBytesProcessed(state.iterations() * card.bytes);
}
BENCHMARK(BM_ArchiveCardIntoLocalArchive)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// KP_BENCH_ROWS calls made by the server itself (the same columns the
// program writes), with notes on one call in eight.
const QString& BigArchive()
{
    static const QString conninfo = [] {
        const QString listener = FreshDatabase(QStringLiteral("listener1"));
        // Only the connection string comes back from FreshDatabase, so the name is cut out of it:
        // the text after "dbname=" up to the next space. This relies on the name being written
        // without quotes or spaces, as bench1 is.
        const QString database = listener.section(QStringLiteral("dbname="), 1).section(QLatin1Char(' '), 0, 0);
        const int rows = Env("KP_BENCH_ROWS", 1000000);
        QString error;
        // The run is inserted first because the calls take its id through MAX(id). The time key
        // grows by 2220, the 37 minutes between calls in seconds. The casts to bigint are needed:
        // i * 7919 would pass the 32-bit limit from row 271,182 on. ANALYZE gives the planner
        // statistics for the rows just loaded.
        const QString sql =
            QStringLiteral(
                "INSERT INTO archive_runs (card_label, card_root, archived_at) VALUES ('BENCH', '/card/', ''); "
                "INSERT INTO calls (call_type, recorded, important, call_time, call_time_key, caller_id, "
                "call_duration, rec_duration, file_name, recording_sha256, recording_size, recording_mtime_ns, "
                "run_id, note, note_folded) "
                "SELECT 2 + i % 4, 0, (i % 7 = 0)::int, to_char(timestamp '2010-01-01' + i * interval '37 min', "
                "'YYYY/MM/DD HH24:MI'), i::bigint * 2220, (100000000 + (i::bigint * 7919) % 900000000)::text, i % "
                "3600, 0, "
                "'', '', 0, 0, (SELECT MAX(id) FROM archive_runs), CASE WHEN i % 8 = 0 THEN 'call back about order ' "
                "|| i ELSE "
                "'' END, CASE WHEN i % 8 = 0 THEN 'call back about order ' || i ELSE '' END "
                "FROM generate_series(1, %1) AS i; ANALYZE calls;")
                .arg(rows);
        if (!Cluster().Psql(sql, QLatin1String(PgCluster::kOwner), nullptr, &error, database))
            qFatal("%s", qPrintable(error));
        return listener;
    }();
    return conninfo;
}

// Opening the store, and making the big archive on first use, stay outside the loop; only the id
// query is timed, with no rows fetched. The "found" counter shows how many calls the text matched.
void Search(benchmark::State& state, const QString& text)
{
    kp::archive::ServerCallStore store;
    QString error;
    if (!store.Open(BigArchive(), &error))
        qFatal("%s", qPrintable(error));
    kp::archive::ArchiveFilter filter;
    filter.search = text;
    qsizetype found = 0;
    for (auto _ : state) {
        const QList<qint64> ids = store.OrderedIds(filter, 3, true, &error);
        found = ids.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = double(found);
}
void BM_ServerSearchCommonDigits(benchmark::State& state)
{
    // Digits found inside many of the generated numbers, such as 102074778 of row 262.
    Search(state, QStringLiteral("0207"));
}
void BM_ServerSearchRareNumber(benchmark::State& state)
{
    // The caller number of row 100 alone (100000000 + 100 * 7919), so the archive needs at least
    // 100 rows for a hit.
    Search(state, QStringLiteral("100791900"));
}
void BM_ServerSearchNoteWord(benchmark::State& state)
{
    // Row 4711 has no note, as 4711 is not a multiple of 8. The notes containing this text are
    // those of row 47112 and of twelve rows from 471104 to 471192: 13 in a million rows.
    Search(state, QStringLiteral("order 4711"));
}
BENCHMARK(BM_ServerSearchCommonDigits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServerSearchRareNumber)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServerSearchNoteWord)->Unit(benchmark::kMillisecond);

void BM_ServerPageOpenQuery(benchmark::State& state)
{
    kp::archive::ServerCallStore store;
    QString error;
    if (!store.Open(BigArchive(), &error))
        qFatal("%s", qPrintable(error));
    for (auto _ : state) {
        // The empty filter brings the id of every call into memory, but only the first 200 are
        // then fetched as full rows.
        const QList<qint64> ids = store.OrderedIds(kp::archive::ArchiveFilter(), 3, true, &error);
        const std::vector<kp::archive::ArchivedCall> first = store.Fetch(ids.mid(0, 200), &error);
        benchmark::DoNotOptimize(first.size());
    }
}
BENCHMARK(BM_ServerPageOpenQuery)->Unit(benchmark::kMillisecond);

void BM_ChangeSeenByAnotherDesk(benchmark::State& state)
{
    const QString archiver = FreshDatabase(QStringLiteral("archiver1"));
    kp::archive::ServerCallStore store;
    QString error;
    if (!store.Open(archiver, &error))
        qFatal("%s", qPrintable(error));
    kp::archive::ServerListener listener;
    if (!listener.Start(archiver, &error))
        qFatal("%s", qPrintable(error));
    bool heard = false;
    QObject::connect(&listener, &kp::archive::ServerListener::changed, [&heard] { heard = true; });
    int n = 0;
    for (auto _ : state) {
        // Cleared before the insert, so that only a signal arriving after this point can end the
        // wait. The timed span covers the insert as well as the notice.
        heard = false;
        kp::archive::ArchivedCall call;
        call.callType = 2;
        call.callTime = QStringLiteral("2020/01/01 00:00");
        call.callerId = QString::number(++n);
        if (store.InsertCalls({call}, &error) != 1)
            qFatal("%s", qPrintable(error));
        QElapsedTimer waited;
        waited.start();
        // The program never enters exec(), so events are handled only while this loop runs them.
        // `waited` merely limits the wait to 2 s; it is not the figure reported.
        while (!heard && waited.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        if (!heard)
            state.SkipWithError("not heard within 2 s");
    }
}
BENCHMARK(BM_ChangeSeenByAnotherDesk)->Unit(benchmark::kMillisecond);

// Takes the number from a line such as "VmHWM:   12345 kB": the six characters of the label are
// cut off and the first word left is 12345. Gives 0 where the line is not found.
qint64 PeakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}
// Read in the same way as the peak, but from VmRSS, the memory resident now.
qint64 CurrentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

void BM_Read50MBRecording(benchmark::State& state)
{
    static QTemporaryDir dir;
    // No iteration count is fixed, so the library may call this function several times. A new
    // database each time keeps the recording the only call in it, which the check for one added
    // call and the at(0) below rely on.
    const QString conninfo = FreshDatabase(QStringLiteral("archiver1"));
    kp::archive::ServerCallStore store;
    QString error;
    if (!store.Open(conninfo, &error))
        qFatal("%s", qPrintable(error));
    {
        // Written in 50 pieces of 1 MiB, so the whole recording is never held in memory here. The
        // end of the block frees the piece and closes the file, which flushes it before the
        // archive reads it.
        QRandomGenerator rng(50);
        QByteArray content(1 << 20, Qt::Uninitialized);
        QFile file(dir.filePath(QStringLiteral("big.wav")));
        file.open(QIODevice::WriteOnly);
        for (int i = 0; i < 50; ++i) {
            rng.fillRange(reinterpret_cast<quint32*>(content.data()), content.size() / 4);
            file.write(content);
        }
    }
    kp::archive::ArchiveRequest request;
    request.calls = {Call(1, "big.wav")};
    request.root = dir.path() + QLatin1Char('/');
    if (store.Archive(request).added != 1)
        qFatal("cannot store the recording");
    const kp::archive::ArchivedCall call =
        store.Fetch(store.OrderedIds(kp::archive::ArchiveFilter(), 3, true, &error)).at(0);
    // The peak from here on: reset the high-water mark.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    // On Linux, writing 5 here lowers VmHWM to the present resident size. If the file cannot be
    // opened, the counter may still include an earlier peak.
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    // QFile buffers the write, so closing is what surely hands it to the kernel before the
    // baseline is taken.
    clear.close();
    const qint64 before = CurrentKiB();
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    for (auto _ : state) {
        std::unique_ptr<QIODevice> device = store.OpenRecording(call, kp::archive::RecordingUse::Export, &error);
        qint64 total = 0;
        // Reuses one 256 KiB buffer, 200 full reads for 52,428,800 bytes, so the growth in memory
        // comes from the device and not from collecting the recording. A null device leaves the
        // total at 0 and is reported as a short read.
        while (device && !device->atEnd())
            total += device->read(buffer.data(), buffer.size());
        if (total != 50 << 20)
            state.SkipWithError("short read");
    }
    state.SetBytesProcessed(state.iterations() * (qint64(50) << 20));
    // The peak less the size before the reads, from KiB to MiB: a growth of 2,048 KiB shows as 2.
    state.counters["peak_MiB"] = double(PeakKiB() - before) / 1024.0;
}
BENCHMARK(BM_Read50MBRecording)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete &Cluster();
    return 0;
}
