// Speed and memory of the call list: loading, Delete's check of the calls it
// deletes, sorting by each column, the cells of one screen of rows, and, as
// a baseline, the same rows held in a QStandardItemModel and sorted through
// a QSortFilterProxyModel.
#include "calllog/CallList.h"
#include "calllog/CallLogFile.h"

#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <map>
#include <memory>
#include <random>

namespace {

// A log of `count` slots like a busy recorder's: mostly calls, a few empty
// slots, dates over the years the calendar key can hold.
QByteArray MakeLog(int count)
{
    std::mt19937 rng(20130502);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    QByteArray out;
    out.reserve(static_cast<qsizetype>(count) * CallRecord::Size);
    for (int i = 0; i < count; ++i) {
        CallRecord r;
        if (pick(0, 19) != 0) {
            r.setUsed(true);
            r.setCallType(pick(2, 5));
            r.setRecorded(pick(0, 9) < 7);
            r.setImportant(pick(0, 9) == 0);
            const int year = pick(2000, 2037);
            const int month = pick(1, 12);
            r.setDateTime(year, month, pick(1, 28), pick(0, 23), pick(0, 59));
            QByteArray number;
            const int digits = pick(0, 9) == 0 ? 0 : pick(3, 15);
            for (int d = 0; d < digits; ++d)
                number.append(static_cast<char>('0' + pick(0, 9)));
            r.setCallerNumber(number);
            r.setCallDuration(pick(0, 1), pick(0, 59), pick(0, 59));
            r.setRecDuration(0, pick(0, 59), pick(0, 59));
            r.setStoredFileName(QStringLiteral("%1/%2/rec%3.wav")
                                    .arg(year)
                                    .arg(month, 2, 10, QLatin1Char('0'))
                                    .arg(i, 6, 10, QLatin1Char('0'))
                                    .toLatin1());
        }
        out.append(r.storedBytes());
    }
    return out;
}

// One log file per size, made once for the whole run.
QString LogPath(int count)
{
    static QTemporaryDir dir;
    static std::map<int, QString> paths;
    auto it = paths.find(count);
    if (it != paths.end())
        return it->second;
    const QString path = dir.filePath(QStringLiteral("CallLog%1.dat").arg(count));
    QFile f(path);
    const QByteArray bytes = MakeLog(count);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        std::abort();
    f.close();
    return paths[count] = path;
}

std::size_t LiveHeapBytes()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

void BM_Load(benchmark::State& state)
{
    const QString path = LogPath(static_cast<int>(state.range(0)));
    double bytesPerRecord = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto list = std::make_unique<CCallList>();
        const std::size_t before = LiveHeapBytes();
        state.ResumeTiming();
        if (!list->Load(path))
            state.SkipWithError("load failed");
        state.PauseTiming();
        // Heap growth plus the directly mapped record array, which the heap
        // statistics do not see.
        std::size_t bytes = LiveHeapBytes() - before;
        const std::size_t array = list->Records().capacity() * sizeof(CallRecord);
        if (array >= kp::LargeBlockAllocator<CallRecord>::kHugePage)
            bytes += (array + kp::LargeBlockAllocator<CallRecord>::kHugePage - 1) &
                ~(kp::LargeBlockAllocator<CallRecord>::kHugePage - 1);
        bytesPerRecord = double(bytes) / list->Count();
        state.counters["records"] = list->Count();
        list.reset();
        state.ResumeTiming();
    }
    state.counters["bytes_per_record"] = bytesPerRecord;
    state.counters["sizeof_record"] = sizeof(CallRecord);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Load)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The file reading alone, without the initial newest-first sort.
void BM_Read(benchmark::State& state)
{
    const QString path = LogPath(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        CallRecords records;
        if (!CallLogFile::Read(path, &records))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(records.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Read)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Delete's check that the log still holds the calls to delete (three of
// them, the last one near the end of the file): one more read of the log
// before its rewrite.
void BM_HoldsRecords(benchmark::State& state)
{
    const QString path = LogPath(static_cast<int>(state.range(0)));
    CallRecords records;
    if (!CallLogFile::Read(path, &records) || records.size() < 3)
        std::abort();
    const std::vector<CallRecord> targets{records.front(), records[records.size() / 2], records.back()};
    for (auto _ : state) {
        if (!CallLogFile::HoldsRecords(path, targets))
            state.SkipWithError("the calls were not found");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HoldsRecords)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sort(benchmark::State& state)
{
    const int column = static_cast<int>(state.range(0));
    const bool descending = state.range(1) != 0;
    CCallList list;
    if (!list.Load(LogPath(static_cast<int>(state.range(2)))))
        state.SkipWithError("load failed");
    for (auto _ : state) {
        // Start from the order a click finds: newest first after a load, or
        // another column's order when sorting by date.
        state.PauseTiming();
        list.Sort(column == CCallList::ColDateTime ? CCallList::ColCallerId : CCallList::ColDateTime, true);
        state.ResumeTiming();
        list.Sort(column, descending);
    }
    state.SetItemsProcessed(state.iterations() * list.Count());
}
void SortArgs(benchmark::internal::Benchmark* b)
{
    for (int size : {100000, 1000000})
        for (int column = 0; column < CCallList::ColumnCount; ++column)
            for (int descending : {0, 1})
                b->Args({column, descending, size});
    b->ArgNames({"col", "desc", "n"});
}
BENCHMARK(BM_Sort)->Apply(SortArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

// The page asks for the cells of the rows it paints: 8 cells per row, about
// 40 rows on a screen.
void BM_ScreenCells(benchmark::State& state)
{
    CCallList list;
    if (!list.Load(LogPath(1000000)))
        state.SkipWithError("load failed");
    constexpr int kRows = 40;
    int top = 0;
    for (auto _ : state) {
        for (int row = top; row < top + kRows; ++row) {
            for (int column = 0; column < CCallList::ColumnCount; ++column) {
                CallCell cell = list.Cell(row, column);
                benchmark::DoNotOptimize(cell);
            }
        }
        top = (top + 7919) % (list.Count() - kRows);
    }
    state.SetItemsProcessed(state.iterations() * kRows); // items = rows
}
BENCHMARK(BM_ScreenCells)->Unit(benchmark::kMicrosecond);

// Baseline: the same rows as a generic item model, nine texts per row, sorted
// by a proxy on the display text.
std::unique_ptr<QStandardItemModel> MakeItemModel(const CCallList& list)
{
    auto model = std::make_unique<QStandardItemModel>(list.Count(), CCallList::ColumnCount);
    for (int row = 0; row < list.Count(); ++row) {
        for (int column = 0; column < CCallList::ColumnCount; ++column) {
            const CallCell cell = list.Cell(row, column);
            model->setItem(row, column, new QStandardItem(column <= CCallList::ColImp ? cell.tooltip : cell.text));
        }
    }
    return model;
}

void BM_BaselineItemModelLoad(benchmark::State& state)
{
    CCallList list;
    if (!list.Load(LogPath(static_cast<int>(state.range(0)))))
        state.SkipWithError("load failed");
    double bytesPerRecord = 0;
    for (auto _ : state) {
        const std::size_t before = LiveHeapBytes();
        auto model = MakeItemModel(list);
        state.PauseTiming();
        bytesPerRecord = double(LiveHeapBytes() - before) / list.Count();
        model.reset();
        state.ResumeTiming();
    }
    state.counters["bytes_per_record"] = bytesPerRecord;
}
BENCHMARK(BM_BaselineItemModelLoad)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BaselineProxySort(benchmark::State& state)
{
    const int column = static_cast<int>(state.range(0));
    CCallList list;
    if (!list.Load(LogPath(static_cast<int>(state.range(1)))))
        state.SkipWithError("load failed");
    auto model = MakeItemModel(list);
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(model.get());
    for (auto _ : state) {
        state.PauseTiming();
        proxy.sort(-1); // back to the source order
        state.ResumeTiming();
        proxy.sort(column, Qt::AscendingOrder);
    }
    state.SetItemsProcessed(state.iterations() * list.Count());
}
BENCHMARK(BM_BaselineProxySort)
    ->ArgsProduct({{0, 3, 4, 7}, {100000}})
    ->ArgNames({"col", "n"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_BaselineProxyScreenCells(benchmark::State& state)
{
    CCallList list;
    if (!list.Load(LogPath(100000)))
        state.SkipWithError("load failed");
    auto model = MakeItemModel(list);
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(model.get());
    proxy.sort(4, Qt::AscendingOrder);
    constexpr int kRows = 40;
    int top = 0;
    for (auto _ : state) {
        for (int row = top; row < top + kRows; ++row) {
            for (int column = 0; column < CCallList::ColumnCount; ++column) {
                QVariant v = proxy.data(proxy.index(row, column), Qt::DisplayRole);
                benchmark::DoNotOptimize(v);
            }
        }
        top = (top + 7919) % (list.Count() - kRows);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_BaselineProxyScreenCells)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
