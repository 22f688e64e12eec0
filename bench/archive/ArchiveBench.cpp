// The call archive's speed and size:
//  - archiving a card of 1,000 calls with 1 GiB of recordings into a new
//    archive on the same disk, against `cp -r` of the same files (with and
//    without the flush to disk that the archive does);
//  - archiving a 100,000-call card a second time (nothing new);
//  - the database's size with those 100,000 calls.
// The cards live in KP_BENCH_DIR, else the temporary folder. With
// KP_BENCH_COLD=1 (as root) each copy starts with an empty page cache.
#include "archive/ArchiveFolder.h"
#include "archive/Archiver.h"
#include "calllog/CallLogFile.h"
#include "calllog/CallRecord.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

QString BenchFolder()
{
    const QString dir = qEnvironmentVariable("KP_BENCH_DIR");
    return dir.isEmpty() ? QDir::tempPath() : dir;
}

// Call i of a card, as a recorder writes them: one after the other, a few
// minutes apart.
CallRecord Call(int i, const QByteArray& fileName)
{
    const QDateTime when = QDateTime(QDate(2010, 1, 1), QTime(8, 0), Qt::UTC).addSecs(qint64(i) * 37 * 60);
    CallRecord r;
    r.setUsed(true);
    r.setCallType(2 + i % 4);
    r.setDateTime(when.date().year(), when.date().month(), when.date().day(), when.time().hour(), when.time().minute());
    r.setCallerNumber(QByteArray::number(100000000 + (qint64(i) * 7919) % 900000000));
    r.setCallDuration(0, i % 60, (i / 60) % 60);
    r.setImportant(i % 7 == 0);
    if (!fileName.isEmpty()) {
        r.setRecorded(true);
        r.setRecDuration(0, i % 59, (i / 59) % 60);
        r.setStoredFileName(fileName);
    }
    return r;
}

// A card folder: recordings of `recordingBytes` for the calls `recorded`
// picks, and its CallLog.dat.
class Card {
public:
    Card(int calls, qint64 recordingBytes, bool (*recorded)(int))
        : m_dir(BenchFolder() + QStringLiteral("/kp-bench-card-XXXXXX"))
    {
        if (!m_dir.isValid())
            qFatal("cannot make the card folder");
        QRandomGenerator rng(calls);
        QByteArray content(recordingBytes & ~qint64(3), Qt::Uninitialized);
        std::vector<CallRecord> records;
        records.reserve(std::size_t(calls));
        for (int i = 0; i < calls; ++i) {
            QByteArray name;
            if (recorded(i)) {
                name = QByteArray::number(2010 + i % 20) + "/" + QByteArray::number(i % 100) + "/rec" +
                    QByteArray::number(i) + ".wav";
                rng.fillRange(reinterpret_cast<quint32*>(content.data()), content.size() / 4);
                const QString path = m_dir.filePath(QString::fromLatin1(name));
                QDir().mkpath(QFileInfo(path).path());
                QFile file(path);
                if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
                    qFatal("cannot write a recording");
                m_bytes += content.size();
            }
            records.push_back(Call(i, name));
        }
        if (!CallLogFile::Write(m_dir.filePath(QStringLiteral("CallLog.dat")), records))
            qFatal("cannot write the call log");
        m_request.calls = records;
        m_request.root = m_dir.path() + QLatin1Char('/');
        m_request.logPath = m_dir.filePath(QStringLiteral("CallLog.dat"));
        m_request.cardLabel = QStringLiteral("BENCH");
    }
    QString Root() const { return m_dir.path(); }
    qint64 Bytes() const { return m_bytes; }
    kp::archive::ArchiveRequest Request(const QString& archive) const
    {
        kp::archive::ArchiveRequest request = m_request;
        request.archiveFolder = archive;
        return request;
    }

private:
    QTemporaryDir m_dir;
    qint64 m_bytes = 0;
    kp::archive::ArchiveRequest m_request;
};

bool Always(int)
{
    return true;
}
bool ThreeInFour(int i)
{
    return i % 4 != 0;
}

Card& GigabyteCard()
{
    static Card card(1000, qint64(1) << 20, Always);
    return card;
}

// Writes every dirty page out; with KP_BENCH_COLD=1 (and the right to) also
// empties the page cache, so that the recordings are read from the disk as
// a folder not opened lately is.
void Flush()
{
    QProcess::execute(QStringLiteral("sync"), {});
    if (qEnvironmentVariableIntValue("KP_BENCH_COLD") == 1) {
        QFile dropCaches(QStringLiteral("/proc/sys/vm/drop_caches"));
        if (!dropCaches.open(QIODevice::WriteOnly) || dropCaches.write("3\n") != 2)
            qFatal("KP_BENCH_COLD=1 needs the right to write /proc/sys/vm/drop_caches");
    }
}

void Fail(benchmark::State& state, const char* what)
{
    state.SkipWithError(what);
}

// The archive on a new, empty archive; every recording is read, hashed,
// written and flushed to disk.
void BM_ArchiveGigabyteCard(benchmark::State& state)
{
    Card& card = GigabyteCard();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir archive(BenchFolder() + QStringLiteral("/kp-bench-archive-XXXXXX"));
        Flush();
        state.ResumeTiming();
        const kp::archive::ArchiveSummary summary = kp::archive::Archiver().Run(card.Request(archive.path()));
        state.PauseTiming();
        if (summary.outcome != kp::archive::ArchiveSummary::Outcome::Done || summary.added != 1000)
            Fail(state, "the archive failed");
        archive.remove();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * card.Bytes());
}
BENCHMARK(BM_ArchiveGigabyteCard)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// `cp -r` of the same files; with `sync` it also waits until they are on disk.
void CopyWithCp(benchmark::State& state, bool sync)
{
    Card& card = GigabyteCard();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir target(BenchFolder() + QStringLiteral("/kp-bench-cp-XXXXXX"));
        Flush();
        state.ResumeTiming();
        if (QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), card.Root(), target.filePath("copy")}) != 0)
            Fail(state, "cp failed");
        if (sync && QProcess::execute(QStringLiteral("sync"), {QStringLiteral("-f"), target.filePath("copy")}) != 0)
            Fail(state, "sync failed");
        state.PauseTiming();
        target.remove();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * card.Bytes());
}
void BM_CpR(benchmark::State& state)
{
    CopyWithCp(state, false);
}
void BM_CpRThenSync(benchmark::State& state)
{
    CopyWithCp(state, true);
}
BENCHMARK(BM_CpR)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CpRThenSync)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// A card of 100,000 calls (three in four with a small recording), archived
// once before timing; then archived again, which finds nothing new.
void BM_RearchiveHundredThousandCalls(benchmark::State& state)
{
    static Card card(100000, 2048, ThreeInFour);
    QTemporaryDir archive(BenchFolder() + QStringLiteral("/kp-bench-archive-XXXXXX"));
    const kp::archive::ArchiveSummary first = kp::archive::Archiver().Run(card.Request(archive.path()));
    if (first.outcome != kp::archive::ArchiveSummary::Outcome::Done || first.added != 100000) {
        Fail(state, "the first archive failed");
        return;
    }
    const qint64 databaseBytes = QFileInfo(kp::archive::DatabasePath(archive.path())).size();
    for (auto _ : state) {
        const kp::archive::ArchiveSummary again = kp::archive::Archiver().Run(card.Request(archive.path()));
        if (again.added != 0 || again.alreadyArchived != 100000)
            Fail(state, "the second archive added calls");
    }
    state.counters["database_MB"] = double(databaseBytes) / (1024.0 * 1024.0);
    state.counters["recordings"] = double(QDir(kp::archive::RecordingsFolder(archive.path())).count() - 2);
}
BENCHMARK(BM_RearchiveHundredThousandCalls)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv); // the SQL driver is a plugin
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
