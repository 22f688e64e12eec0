// The archive page with 100,000 archived calls (a tenth with a note):
//  - a keystroke in the search field to the list updated: the filter's query,
//    the model's reset and the rows a list shows fetched and formatted (CPU
//    time; the median of the repetitions is the figure);
//  - opening the page: the database opened, the first query, the first
//    paint.
// The archive is built once in KP_BENCH_DIR, else the temporary folder.
#include "archive/ArchivedCall.h"
#include "archive/ArchiveFolder.h"
#include "archive/Archiver.h"
#include "archive/ArchiveReader.h"
#include "archive/ArchiveTableModel.h"
#include "archive/page/ArchivePage.h"
#include "calllog/CallRecord.h"

#include <QApplication>
#include <QDir>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kCalls = 100000;
constexpr int kVisibleRows = 40;

QString BenchFolder()
{
    const QString dir = qEnvironmentVariable("KP_BENCH_DIR");
    return dir.isEmpty() ? QDir::tempPath() : dir;
}

// The archive, made on first use: calls a few minutes apart, callers of ten
// or eleven digits, a note on every tenth call.
const QString& ArchiveFolder()
{
    static std::unique_ptr<QTemporaryDir> dir;
    static QString folder;
    if (dir)
        return folder;
    dir = std::make_unique<QTemporaryDir>(BenchFolder() + QStringLiteral("/kp-bench-page-XXXXXX"));
    folder = dir->filePath(QStringLiteral("archive")) + QLatin1Char('/');
    kp::archive::ArchiveRequest request;
    request.calls.reserve(kCalls);
    for (int i = 0; i < kCalls; ++i) {
        CallRecord r;
        r.setUsed(true);
        r.setCallType(2 + i % 4);
        const qint64 minutes = qint64(i) * 37;
        r.setDateTime(2010 + int(minutes / 525600), 1 + int(minutes / 43800 % 12), 1 + int(minutes / 1440 % 28),
                      int(minutes / 60 % 24), int(minutes % 60));
        r.setCallerNumber(QByteArray::number(1000000000LL + (qint64(i) * 7919) % 9000000000LL));
        r.setCallDuration(0, i % 60, (i / 60) % 60);
        r.setImportant(i % 7 == 0);
        request.calls.push_back(r);
    }
    request.archiveFolder = folder;
    request.root = dir->path() + QLatin1Char('/');
    kp::archive::Archiver().Run(request);

    kp::archive::ArchiveReader reader;
    reader.Open(folder);
    QSqlQuery(reader.Database().Connection()).exec(QStringLiteral("BEGIN"));
    const QStringList words = {QStringLiteral("Lieferung"), QStringLiteral("Angebot"), QStringLiteral("Rechnung"),
                               QStringLiteral("callback"), QStringLiteral("complaint")};
    for (int id = 1; id <= kCalls; id += 10) {
        const QString note = words[id % words.size()] + QStringLiteral(" %1").arg(id);
        QSqlQuery q(reader.Database().Connection());
        q.prepare(QStringLiteral("UPDATE calls SET note = ?, note_folded = ? WHERE id = ?"));
        q.addBindValue(note);
        q.addBindValue(kp::archive::FoldForSearch(note));
        q.addBindValue(id);
        q.exec();
    }
    QSqlQuery(reader.Database().Connection()).exec(QStringLiteral("COMMIT"));
    return folder;
}

// What a user types, one keystroke after the other: part of a number, then
// a word of a note.
const QStringList kKeystrokes = {QStringLiteral("2"),    QStringLiteral("20"),    QStringLiteral("207"),
                                 QStringLiteral("2071"), QStringLiteral("20712"), QStringLiteral("l"),
                                 QStringLiteral("li"),   QStringLiteral("lie"),   QStringLiteral("lief")};

void BM_KeystrokeToListUpdated(benchmark::State& state)
{
    kp::archive::ArchiveReader reader;
    reader.Open(ArchiveFolder());
    kp::archive::ArchiveTableModel model;
    model.SetReader(&reader);
    std::size_t next = 0;
    qint64 shown = 0;
    for (auto _ : state) {
        kp::archive::ArchiveFilter filter;
        filter.search = kKeystrokes[qsizetype(next++ % std::size_t(kKeystrokes.size()))];
        model.SetFilter(filter);
        for (int row = 0; row < qMin(kVisibleRows, model.rowCount()); ++row) {
            for (int column = 0; column < kp::archive::ArchiveColumnCount; ++column)
                benchmark::DoNotOptimize(model.data(model.index(row, column)));
        }
        shown += model.rowCount();
    }
    state.counters["rows"] = benchmark::Counter(double(shown), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_KeystrokeToListUpdated)->Unit(benchmark::kMillisecond)->Iterations(27)->Repetitions(5);

void BM_OpenThePage(benchmark::State& state)
{
    const QString folder = ArchiveFolder();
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

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
