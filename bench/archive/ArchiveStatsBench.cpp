// The archive's statistics and the player's waveform:
//  - the Archive page's statistics (calls per hour, folded into periods, and
//    the top callers) over 1,000,000 calls, unfiltered and with a filter
//    (real time: the queries run on the database; the goal is < 300 ms);
//  - the waveform of a one-hour recording (8 kHz, 16-bit mono, as the
//    recorder writes them; the goal is < 500 ms), computed from the file and
//    read back from the kept outline.
// The archive is built once in KP_BENCH_DIR, else the temporary folder (about
// 250 MB), with rows written straight into the database: archiving 1,000,000
// calls through the archiver would take most of the run.
#include "archive/ArchiveDatabase.h"
#include "archive/ArchivedCall.h"
#include "archive/ArchiveFolder.h"
#include "archive/ArchiveStats.h"
#include "archive/Waveform.h"
#include "calllog/CallRecord.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

constexpr int kCalls = 1000000;

QString BenchFolder()
{
    const QString dir = qEnvironmentVariable("KP_BENCH_DIR");
    return dir.isEmpty() ? QDir::tempPath() : dir;
}

QTemporaryDir& Folder()
{
    static QTemporaryDir dir(BenchFolder() + QStringLiteral("/kp-bench-stats-XXXXXX"));
    return dir;
}

// Ten years of calls about five minutes apart, a thousand callers, every
// direction, every third one recorded.
const QString& ArchiveFolder()
{
    static QString folder;
    if (!folder.isEmpty())
        return folder;
    folder = Folder().filePath(QStringLiteral("archive")) + QLatin1Char('/');
    QDir().mkpath(folder);
    kp::archive::ArchiveDatabase db;
    QString error;
    if (!db.Open(kp::archive::DatabasePath(folder), kp::archive::ArchiveDatabase::Mode::Write, &error))
        qFatal("cannot make the archive: %s", qPrintable(error));
    QSqlQuery(db.Connection()).exec(QStringLiteral("BEGIN"));
    QSqlQuery insert(db.Connection());
    insert.prepare(QStringLiteral(
        "INSERT INTO calls (call_type, recorded, important, call_time, call_time_key, caller_id, call_duration, "
        "rec_duration, file_name, recording_sha256, recording_size, recording_mtime_ns, note) VALUES (?, 1, 0, ?, "
        "?, ?, ?, ?, '', ?, 0, 0, '')"));
    for (int i = 0; i < kCalls; ++i) {
        const qint64 minutes = qint64(i) * 5 + (i * 7) % 5;
        const QDateTime time = QDateTime(QDate(2015, 1, 1), QTime(0, 0), Qt::UTC).addSecs(minutes * 60);
        const QDate d = time.date();
        const QTime t = time.time();
        const int duration = 10 + (i * 13) % 600;
        insert.addBindValue(2 + i % 4);
        insert.addBindValue(QStringLiteral("%1/%2/%3 %4:%5")
                                .arg(d.year())
                                .arg(d.month(), 2, 10, QLatin1Char('0'))
                                .arg(d.day(), 2, 10, QLatin1Char('0'))
                                .arg(t.hour(), 2, 10, QLatin1Char('0'))
                                .arg(t.minute(), 2, 10, QLatin1Char('0')));
        insert.addBindValue(qint64(kp::CallTimeKey(d.year(), d.month(), d.day(), t.hour(), t.minute())));
        insert.addBindValue(QString::number(2071000000LL + (qint64(i) * 7919) % 1000));
        insert.addBindValue(duration);
        insert.addBindValue(i % 3 == 0 ? duration : 0);
        insert.addBindValue(i % 3 == 0 ? QStringLiteral("%1").arg(i, 64, 16, QLatin1Char('0'))
                                       : QStringLiteral("")); // never NULL
        if (!insert.exec())
            qFatal("cannot fill the archive: %s", qPrintable(insert.lastError().text()));
    }
    QSqlQuery(db.Connection()).exec(QStringLiteral("COMMIT"));
    QSqlQuery(db.Connection()).exec(QStringLiteral("ANALYZE"));
    return folder;
}

void RunStatistics(benchmark::State& state, const kp::archive::ArchiveFilter& filter)
{
    const QString folder = ArchiveFolder();
    kp::archive::ArchiveStatistics stats;
    for (auto _ : state) {
        // As the page asks: connections opened for each query.
        if (!kp::archive::QueryArchiveStatistics(folder, filter, 10, &stats))
            state.SkipWithError("the query failed");
        const auto periods = kp::archive::FoldHourly(stats.hourly, kp::archive::PeriodForSpan(stats.hourly), true);
        benchmark::DoNotOptimize(periods);
    }
    state.counters["calls"] = double(stats.hourly.Totals().calls);
}

void BM_StatisticsOfAllCalls(benchmark::State& state)
{
    RunStatistics(state, {});
}
BENCHMARK(BM_StatisticsOfAllCalls)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_StatisticsOfIncomingCallsOfFiveYears(benchmark::State& state)
{
    kp::archive::ArchiveFilter filter;
    filter.direction = kp::archive::ArchiveFilter::Incoming;
    filter.from = QDate(2017, 1, 1);
    filter.to = QDate(2021, 12, 31);
    RunStatistics(state, filter);
}
BENCHMARK(BM_StatisticsOfIncomingCallsOfFiveYears)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// A one-hour recording of a voice-like signal: a tone whose loudness swells.
const QString& HourRecording()
{
    static QString path;
    if (!path.isEmpty())
        return path;
    path = Folder().filePath(QStringLiteral("hour.wav"));
    constexpr int rate = 8000;
    constexpr qint64 samples = qint64(rate) * 3600;
    QByteArray wav;
    wav.reserve(44 + samples * 2);
    auto putLe = [&wav](quint32 v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            wav.append(char((v >> (8 * i)) & 0xFF));
    };
    wav.append("RIFF");
    putLe(quint32(36 + samples * 2), 4);
    wav.append("WAVEfmt ");
    putLe(16, 4);
    putLe(1, 2);
    putLe(1, 2);
    putLe(rate, 4);
    putLe(rate * 2, 4);
    putLe(2, 2);
    putLe(16, 2);
    wav.append("data");
    putLe(quint32(samples * 2), 4);
    for (qint64 i = 0; i < samples; ++i) {
        const double loudness = 0.5 + 0.5 * std::sin(double(i) / rate / 7.0);
        putLe(quint32(quint16(qint16(12000.0 * loudness * std::sin(double(i) * 0.35)))), 2);
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(wav) != wav.size())
        qFatal("cannot write the recording");
    return path;
}

void BM_WaveformOfOneHourRecording(benchmark::State& state)
{
    const QString path = HourRecording();
    kp::archive::Waveform waveform;
    for (auto _ : state) {
        if (!kp::archive::ComputeWaveform(path, kp::archive::kWaveformPoints, &waveform))
            state.SkipWithError("the recording cannot be read");
        benchmark::DoNotOptimize(waveform);
    }
    state.counters["peaks"] = double(waveform.peaks.size());
}
BENCHMARK(BM_WaveformOfOneHourRecording)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_KeptWaveformRead(benchmark::State& state)
{
    const QString kept = Folder().filePath(QStringLiteral("waveforms/hour"));
    kp::archive::Waveform waveform;
    kp::archive::WaveformOf(HourRecording(), kept, &waveform);
    for (auto _ : state) {
        if (!kp::archive::ReadKeptWaveform(kept, &waveform))
            state.SkipWithError("no kept waveform");
        benchmark::DoNotOptimize(waveform);
    }
}
BENCHMARK(BM_KeptWaveformRead)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
