// Keeping rules over an archive of 10,000 calls (the most a user selects at
// once on the page):
//  - one tag set on all of them and taken off again (one transaction each,
//    as the page's menu and `kovparlex-archive tag` do it);
//  - the same from the Archive page (offscreen): all 10,000 selected, the
//    tag given from its menu, the list shown again;
//  - protecting them all;
//  - planning the retention rule over them (the preview's query).
// The archive is built once in KP_BENCH_DIR, else the temporary folder.
#include "archive/ArchiveDatabase.h"
#include "archive/ArchiveFolder.h"
#include "archive/ArchiveProtection.h"
#include "archive/Archiver.h"
#include "archive/ArchiveReader.h"
#include "archive/ArchiveRetention.h"
#include "archive/ArchiveTags.h"
#include "archive/page/ArchiveKeeping.h"
#include "archive/page/ArchivePage.h"
#include "calllog/CallRecord.h"

#include <QApplication>
#include <QDir>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kCalls = 10000;

QString BenchFolder()
{
    const QString dir = qEnvironmentVariable("KP_BENCH_DIR");
    return dir.isEmpty() ? QDir::tempPath() : dir;
}

QString g_folder;

// The archive, made on first use: calls without recordings over six years.
kp::archive::ArchiveReader& Reader()
{
    static std::unique_ptr<QTemporaryDir> dir;
    static kp::archive::ArchiveReader reader;
    if (dir)
        return reader;
    dir = std::make_unique<QTemporaryDir>(BenchFolder() + QStringLiteral("/kp-bench-keeping-XXXXXX"));
    const QString folder = dir->filePath(QStringLiteral("archive")) + QLatin1Char('/');
    kp::archive::ArchiveRequest request;
    request.calls.reserve(kCalls);
    for (int i = 0; i < kCalls; ++i) {
        CallRecord r;
        r.setUsed(true);
        r.setCallType(2 + i % 4);
        const qint64 minutes = qint64(i) * 300;
        r.setDateTime(2018 + int(minutes / 525600), 1 + int(minutes / 43800 % 12), 1 + int(minutes / 1440 % 28),
                      int(minutes / 60 % 24), int(minutes % 60));
        r.setCallerNumber(QByteArray::number(1000000000LL + (qint64(i) * 7919) % 9000000000LL));
        r.setCallDuration(0, i % 60, (i / 60) % 60);
        r.setImportant(i % 7 == 0);
        request.calls.push_back(r);
    }
    request.root = dir->path();
    request.archiveFolder = folder;
    kp::archive::Archiver().Run(request);
    reader.Open(folder);
    g_folder = folder;
    return reader;
}

QList<qint64> AllIds()
{
    return Reader().OrderedIds(3, false);
}

void BM_TagTenThousandCalls(benchmark::State& state)
{
    QSqlDatabase& db = Reader().Database().Connection();
    const QList<qint64> ids = AllIds();
    const kp::archive::Tag tag = kp::archive::EnsureTag(db, QStringLiteral("Bench"));
    for (auto _ : state) {
        if (kp::archive::AddTagToCalls(db, ids, tag.id) != kCalls)
            state.SkipWithError("not every call was tagged");
        state.PauseTiming();
        kp::archive::RemoveTagFromCalls(db, ids, tag.id);
        state.ResumeTiming();
    }
    state.counters["calls"] = double(ids.size());
}
BENCHMARK(BM_TagTenThousandCalls)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PageTagsTenThousandSelectedCalls(benchmark::State& state)
{
    Reader();
    kp::ArchivePage page;
    page.SetArchiveFolder(g_folder);
    page.OnInitDialog();
    page.resize(1000, 600);
    page.show();
    QApplication::processEvents();
    page.List()->selectAll();
    const kp::archive::Tag tag = kp::archive::EnsureTag(Reader().Database().Connection(), QStringLiteral("Page"));
    for (auto _ : state) {
        page.Keeping().ToggleTag(tag); // on every call
        QApplication::processEvents(); // the rows in view painted again
        state.PauseTiming();
        page.Keeping().ToggleTag(tag); // off again
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["calls"] = double(page.Keeping().SelectedIds().size());
}
BENCHMARK(BM_PageTagsTenThousandSelectedCalls)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UntagTenThousandCalls(benchmark::State& state)
{
    QSqlDatabase& db = Reader().Database().Connection();
    const QList<qint64> ids = AllIds();
    const kp::archive::Tag tag = kp::archive::EnsureTag(db, QStringLiteral("Bench"));
    for (auto _ : state) {
        state.PauseTiming();
        kp::archive::AddTagToCalls(db, ids, tag.id);
        state.ResumeTiming();
        if (kp::archive::RemoveTagFromCalls(db, ids, tag.id) != kCalls)
            state.SkipWithError("not every tag was taken off");
    }
}
BENCHMARK(BM_UntagTenThousandCalls)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProtectTenThousandCalls(benchmark::State& state)
{
    QSqlDatabase& db = Reader().Database().Connection();
    const QList<qint64> ids = AllIds();
    bool on = true;
    for (auto _ : state) {
        kp::archive::SetProtected(db, ids, on, QStringLiteral("bench"));
        on = !on;
    }
    kp::archive::SetProtected(db, ids, false);
}
BENCHMARK(BM_ProtectTenThousandCalls)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlanRetention(benchmark::State& state)
{
    QSqlDatabase& db = Reader().Database().Connection();
    kp::archive::RetentionRule rule;
    rule.amount = 1;
    const QDateTime now(QDate(2023, 6, 1), QTime(12, 0));
    qsizetype old = 0;
    for (auto _ : state) {
        kp::archive::RetentionPlan plan;
        kp::archive::PlanRetention(db, rule, now, &plan);
        old = plan.ids.size();
    }
    state.counters["old"] = double(old);
}
BENCHMARK(BM_PlanRetention)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
