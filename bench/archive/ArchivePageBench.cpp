// The archive page at a given size: bench_archive_page [--calls=N] (10,000,
// 100,000 or 1,000,000; default 100,000) and Google Benchmark's options.
// Each figure of the archive's table of speeds:
//  - the first archiving of a card of N calls without recordings, and the
//    same card archived again (nothing new), and the database's size (as
//    archived, and with the notes);
//  - a keystroke in the search field to the list updated, for each of a
//    number typed digit by digit and a note's word typed letter by letter
//    (real time, the model's query on its thread until its first page is
//    shown; the rows a list shows fetched and formatted), and to the count;
//  - opening the page: the database opened, the first query, the first
//    paint; warm, and with the database's file dropped from the page cache;
//  - sorting by each column.
// Notes vary: a third of the calls has one, of a few words from a list and a
// number. The archive is built once in KP_BENCH_DIR, else the temporary
// folder.
#include "archive/ArchivedCall.h"
#include "archive/ArchiveFolder.h"
#include "archive/Archiver.h"
#include "archive/ArchiveReader.h"
#include "archive/ArchiveTableModel.h"
#include "archive/page/ArchivePage.h"
#include "calllog/CallRecord.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fcntl.h>

namespace {

int g_calls = 100000;
constexpr int kVisibleRows = 40;

QString BenchFolder()
{
    const QString dir = qEnvironmentVariable("KP_BENCH_DIR");
    return dir.isEmpty() ? QDir::tempPath() : dir;
}

// A card's calls: a few minutes apart, callers of ten digits.
kp::archive::ArchiveRequest Card(const QString& root, const QString& archive)
{
    kp::archive::ArchiveRequest request;
    request.calls.reserve(std::size_t(g_calls));
    for (int i = 0; i < g_calls; ++i) {
        CallRecord r;
        r.setUsed(true);
        r.setCallType(2 + i % 4);
        const qint64 minutes = qint64(i) * 7;
        r.setDateTime(2010 + int(minutes / 525600 % 25), 1 + int(minutes / 43800 % 12), 1 + int(minutes / 1440 % 28),
                      int(minutes / 60 % 24), int(minutes % 60));
        r.setCallerNumber(QByteArray::number(1000000000LL + (qint64(i) * 7919) % 9000000000LL));
        r.setCallDuration(0, i % 60, (i / 60) % 60);
        r.setImportant(i % 7 == 0);
        request.calls.push_back(r);
    }
    request.archiveFolder = archive;
    request.root = root;
    return request;
}

struct Made {
    QString folder;
    double firstSeconds = 0;
    double againSeconds = 0;
    qint64 bytesWithoutNotes = 0; // as archived from the card
    qint64 bytes = 0;             // with the notes
};

// The archive, made on first use.
const Made& Archive()
{
    static std::unique_ptr<QTemporaryDir> dir;
    static Made made;
    if (dir)
        return made;
    dir = std::make_unique<QTemporaryDir>(BenchFolder() + QStringLiteral("/kp-bench-page-XXXXXX"));
    made.folder = dir->filePath(QStringLiteral("archive")) + QLatin1Char('/');
    const kp::archive::ArchiveRequest request = Card(dir->path() + QLatin1Char('/'), made.folder);
    QElapsedTimer timer;
    timer.start();
    kp::archive::Archiver().Run(request);
    made.firstSeconds = double(timer.nsecsElapsed()) / 1e9;
    timer.start();
    kp::archive::Archiver().Run(request);
    made.againSeconds = double(timer.nsecsElapsed()) / 1e9;

    kp::archive::ArchiveReader reader;
    reader.Open(made.folder);
    QSqlQuery(reader.Database().Connection()).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    made.bytesWithoutNotes = QFileInfo(kp::archive::DatabasePath(made.folder)).size();
    QSqlQuery(reader.Database().Connection()).exec(QStringLiteral("BEGIN"));
    const QStringList words = {
        QStringLiteral("Lieferung"),   QStringLiteral("Angebot"),   QStringLiteral("Rechnung"),
        QStringLiteral("callback"),    QStringLiteral("complaint"), QStringLiteral("Überweisung"),
        QStringLiteral("Café"),        QStringLiteral("Termin"),    QStringLiteral("Mahnung"),
        QStringLiteral("Reklamation"), QStringLiteral("offer"),     QStringLiteral("invoice")};
    QSqlQuery q(reader.Database().Connection());
    q.prepare(QStringLiteral("UPDATE calls SET note = ?, note_folded = ? WHERE id = ?"));
    for (int id = 1; id <= g_calls; id += 3) {
        const QString note = words[id % words.size()] + QLatin1Char(' ') + words[(id / 7) % words.size()] +
            QStringLiteral(" %1").arg(id % 9973);
        q.addBindValue(note);
        q.addBindValue(kp::archive::FoldForSearch(note));
        q.addBindValue(id);
        q.exec();
    }
    QSqlQuery(reader.Database().Connection()).exec(QStringLiteral("COMMIT"));
    QSqlQuery(reader.Database().Connection()).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    reader.Close();
    made.bytes = QFileInfo(kp::archive::DatabasePath(made.folder)).size();
    return made;
}

void BM_ArchiveTheCard(benchmark::State& state)
{
    const Made& made = Archive();
    for (auto _ : state)
        state.SetIterationTime(made.firstSeconds);
    state.counters["again_s"] = made.againSeconds;
    state.counters["db_MiB"] = double(made.bytes) / (1 << 20);
    state.counters["no_notes_MiB"] = double(made.bytesWithoutNotes) / (1 << 20);
    state.counters["calls"] = g_calls;
}
BENCHMARK(BM_ArchiveTheCard)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// What a user types, one keystroke after the other.
const QStringList kNumber = {QStringLiteral("2"), QStringLiteral("20"), QStringLiteral("207"), QStringLiteral("2071"),
                             QStringLiteral("20712")};
const QStringList kWord = {QStringLiteral("u"), QStringLiteral("ub"), QStringLiteral("ube"), QStringLiteral("uber"),
                           QStringLiteral("uberw")};

void Keystrokes(benchmark::State& state, const QStringList& texts)
{
    kp::archive::ArchiveReader reader;
    reader.Open(Archive().folder);
    kp::archive::ArchiveTableModel model;
    model.SetReader(&reader);
    model.SetFilter(kp::archive::ArchiveFilter());
    QSignalSpy finished(&model, &kp::archive::ArchiveTableModel::queryFinished);
    QSignalSpy counted(&model, &kp::archive::ArchiveTableModel::countChanged);
    const qsizetype which = state.range(0);
    qint64 rows = 0;
    double countMs = 0;
    double worstMs = 0;
    for (auto _ : state) {
        kp::archive::ArchiveFilter filter;
        filter.search = texts[which];
        QElapsedTimer timer;
        timer.start();
        finished.clear();
        counted.clear();
        model.RequestFilter(filter);
        while (finished.isEmpty())
            finished.wait(5000);
        for (int row = 0; row < qMin(kVisibleRows, model.rowCount()); ++row) {
            for (int column = 0; column < kp::archive::ArchiveColumnCount; ++column)
                benchmark::DoNotOptimize(model.data(model.index(row, column)));
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        worstMs = std::max(worstMs, double(timer.nsecsElapsed()) / 1e6);
        if (model.rowCount() == kp::archive::ArchiveTableModel::kPageSize) {
            while (counted.isEmpty() && counted.wait(5000)) { }
        }
        countMs += double(timer.nsecsElapsed()) / 1e6;
        rows = model.rowCount();
    }
    state.SetLabel(texts[which].toStdString());
    state.counters["rows"] = double(rows);
    state.counters["count_ms"] = benchmark::Counter(countMs, benchmark::Counter::kAvgIterations);
    state.counters["worst_ms"] = worstMs;
}

void BM_TypeANumber(benchmark::State& state)
{
    Keystrokes(state, kNumber);
}
BENCHMARK(BM_TypeANumber)
    ->DenseRange(0, 4)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(9)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_TypeANoteWord(benchmark::State& state)
{
    Keystrokes(state, kWord);
}
BENCHMARK(BM_TypeANoteWord)
    ->DenseRange(0, 4)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(9)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_OpenThePage(benchmark::State& state)
{
    const QString folder = Archive().folder;
    for (auto _ : state) {
        kp::ArchivePage page;
        page.SetArchiveFolder(folder);
        page.OnInitDialog();
        page.resize(900, 600);
        page.show(); // opens the archive and queries
        page.repaint();
        QApplication::processEvents();
        benchmark::DoNotOptimize(page.Model().rowCount());
    }
}
BENCHMARK(BM_OpenThePage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(3);

// The same with the database's file out of the page cache (only that file:
// the other programs' cache stays), as after a reboot.
void BM_OpenThePageCold(benchmark::State& state)
{
    const QString folder = Archive().folder;
    for (auto _ : state) {
        state.PauseTiming();
        for (const QString& suffix : {QString(), QStringLiteral("-wal")}) {
            QFile file(kp::archive::DatabasePath(folder) + suffix);
            if (file.open(QIODevice::ReadOnly))
                ::posix_fadvise(file.handle(), 0, 0, POSIX_FADV_DONTNEED);
        }
        state.ResumeTiming();
        kp::ArchivePage page;
        page.SetArchiveFolder(folder);
        page.OnInitDialog();
        page.resize(900, 600);
        page.show();
        page.repaint();
        QApplication::processEvents();
        benchmark::DoNotOptimize(page.Model().rowCount());
    }
}
BENCHMARK(BM_OpenThePageCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(3);

// A click on a column's heading: the new order's first page and its rows
// shown (the count stays).
void BM_SortByAColumn(benchmark::State& state)
{
    kp::archive::ArchiveReader reader;
    reader.Open(Archive().folder);
    kp::archive::ArchiveTableModel model;
    model.SetReader(&reader);
    model.SetFilter(kp::archive::ArchiveFilter());
    const int column = int(state.range(0));
    bool descending = false;
    for (auto _ : state) {
        model.sort(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
        descending = !descending;
        for (int row = 0; row < qMin(kVisibleRows, model.rowCount()); ++row)
            benchmark::DoNotOptimize(model.data(model.index(row, 4)));
    }
}
BENCHMARK(BM_SortByAColumn)->DenseRange(0, 8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);

// A jump of the scroll bar to the middle of the list, and to its end.
void BM_ScrollBarJump(benchmark::State& state)
{
    kp::archive::ArchiveReader reader;
    reader.Open(Archive().folder);
    for (auto _ : state) {
        kp::archive::ArchiveTableModel model;
        model.SetReader(&reader);
        model.SetFilter(kp::archive::ArchiveFilter());
        benchmark::DoNotOptimize(model.CallAt(model.rowCount() / 2));
        benchmark::DoNotOptimize(model.CallAt(model.rowCount() - 1));
    }
}
BENCHMARK(BM_ScrollBarJump)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--calls=", 8) == 0) {
            g_calls = std::max(1000, std::atoi(argv[i] + 8));
            for (int j = i; j + 1 < argc; ++j)
                argv[j] = argv[j + 1];
            --argc;
            break;
        }
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
