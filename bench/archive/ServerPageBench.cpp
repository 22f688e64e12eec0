// The archive's page over the shared archive, with the server on this
// machine (a throwaway PostgreSQL 15 cluster, as the tests start it) holding
// KP_BENCH_ROWS calls (default 1,000,000), through the page's own model:
//  - opening the page: the first query until its first page is shown (the
//    rows a list shows fetched and formatted), and until the count is in;
//  - sorting by each column, both ways;
//  - a scroll-bar jump to the middle and to the end;
//  - a keystroke in the search field until the list shows its answer, for a
//    number typed digit by digit and a note's word typed letter by letter
//    (median and worst), and until the count is in.
#include "support/PgCluster.h"

#include "archive/ArchiveReader.h"
#include "archive/ArchiveTableModel.h"
#include "archive/server/ServerCallStore.h"
#include "archive/server/ServerSchema.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using kptest::PgCluster;
constexpr int kVisibleRows = 40;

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

int Rows()
{
    const int value = qEnvironmentVariableIntValue("KP_BENCH_ROWS");
    return value > 0 ? value : 1000000;
}

// KP_BENCH_ROWS calls made by the server itself (the columns the program
// writes), notes on one call in eight, a recording on one in three.
const QString& BigArchive()
{
    static const QString conninfo = [] {
        QString error;
        if (!Cluster().CreateDatabase(QStringLiteral("bigpage"), &error))
            qFatal("%s", qPrintable(error));
        kp::archive::ServerConnection owner;
        if (!owner.Open(Cluster().SocketConnInfo(QLatin1String(PgCluster::kOwner), QStringLiteral("bigpage")),
                        &error) ||
            !kp::archive::SetUpServerSchema(owner, &error) || !Cluster().GrantGroups(&error))
            qFatal("%s", qPrintable(error));
        // In parts: psql is given a minute a statement, and every row goes
        // into each of the list's indexes.
        constexpr int kPart = 200000;
        if (!Cluster().Psql(QStringLiteral("INSERT INTO archive_runs (card_label, card_root, archived_at) "
                                           "VALUES ('BENCH', '/card/', '')"),
                            QLatin1String(PgCluster::kOwner), nullptr, &error, QStringLiteral("bigpage")))
            qFatal("%s", qPrintable(error));
        for (int first = 1; first <= Rows(); first += kPart) {
            const QString sql =
                QStringLiteral(
                    "ALTER TABLE calls DISABLE TRIGGER USER; "
                    "INSERT INTO calls (call_type, recorded, important, call_time, call_time_key, caller_id, "
                    "call_duration, rec_duration, file_name, recording_sha256, recording_size, recording_mtime_ns, "
                    "run_id, note, note_folded) "
                    "SELECT 2 + i % 4, (i % 3 = 0)::int, (i % 7 = 0)::int, "
                    "to_char(timestamp '2010-01-01' + i * interval '7 min', 'YYYY/MM/DD HH24:MI'), i::bigint * 420, "
                    "(1000000000 + (i::bigint * 7919) % 9000000000)::text, i % 3600, i % 1800, "
                    "'CALLS/' || lpad(i::text, 7, '0') || '.wav', '', 0, 0, (SELECT MAX(id) FROM archive_runs), "
                    "CASE WHEN i % 8 = 0 THEN 'ueberweisung order ' || i ELSE '' END, "
                    "CASE WHEN i % 8 = 0 THEN 'ueberweisung order ' || i ELSE '' END "
                    "FROM generate_series(%1, %2) AS i; "
                    "ALTER TABLE calls ENABLE TRIGGER USER;")
                    .arg(first)
                    .arg(std::min(Rows(), first + kPart - 1));
            if (!Cluster().Psql(sql, QLatin1String(PgCluster::kOwner), nullptr, &error, QStringLiteral("bigpage")))
                qFatal("%s", qPrintable(error));
        }
        if (!Cluster().Psql(QStringLiteral("VACUUM ANALYZE calls"), QLatin1String(PgCluster::kOwner), nullptr, &error,
                            QStringLiteral("bigpage")))
            qFatal("%s", qPrintable(error));
        return Cluster().SocketConnInfo(QStringLiteral("listener1"), QStringLiteral("bigpage"));
    }();
    return conninfo;
}

kp::archive::ServerCallStore& Store()
{
    static kp::archive::ServerCallStore* store = [] {
        auto* s = new kp::archive::ServerCallStore;
        QString error;
        if (!s->Open(BigArchive(), &error))
            qFatal("%s", qPrintable(error));
        return s;
    }();
    return *store;
}

// Waits (at most 60 s) until `done` holds, handling the model's answers.
template<typename Done> void WaitFor(Done done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    if (!done())
        qFatal("the model did not answer within 60 s");
}

// The rows a list shows, formatted.
void ShowRows(const kp::archive::ArchiveTableModel& model, int first)
{
    for (int row = first; row < std::min(model.rowCount(), first + kVisibleRows); ++row) {
        for (int column = 0; column < kp::archive::ArchiveColumnCount; ++column)
            benchmark::DoNotOptimize(model.data(model.index(row, column)));
    }
}

// A model over the server as the page sets it up.
std::unique_ptr<kp::archive::ArchiveTableModel> PageModel()
{
    auto model = std::make_unique<kp::archive::ArchiveTableModel>();
    model->SetCountInBackground(true);
    model->SetStore(&Store());
    return model;
}

void BM_ServerPageOpen(benchmark::State& state)
{
    Store();
    double countMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const std::unique_ptr<kp::archive::ArchiveTableModel> model = PageModel();
        model->SetFilter(kp::archive::ArchiveFilter());
        ShowRows(*model, 0);
        state.PauseTiming();
        WaitFor([&] { return model->CountKnown(); });
        countMs = double(timer.nsecsElapsed()) / 1e6;
        if (model->rowCount() != Rows())
            state.SkipWithError("wrong count");
        state.ResumeTiming();
    }
    state.counters["count_ms"] = countMs;
}
BENCHMARK(BM_ServerPageOpen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);

// Column, descending: the list sorted by that column until its first rows
// show.
void BM_ServerSort(benchmark::State& state)
{
    const std::unique_ptr<kp::archive::ArchiveTableModel> model = PageModel();
    model->SetFilter(kp::archive::ArchiveFilter());
    WaitFor([&] { return model->CountKnown(); });
    const int column = int(state.range(0));
    const bool descending = state.range(1) != 0;
    for (auto _ : state) {
        // From another order each time, as a click on a heading does.
        state.PauseTiming();
        model->sort(column == 3 ? 4 : 3, Qt::DescendingOrder);
        state.ResumeTiming();
        model->sort(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
        ShowRows(*model, 0);
    }
}
BENCHMARK(BM_ServerSort)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {0, 1}})
    ->ArgNames({"column", "desc"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// A scroll-bar jump (0: to the middle, 1: to the end) from the top of a list
// just opened.
void BM_ServerScrollJump(benchmark::State& state)
{
    const std::unique_ptr<kp::archive::ArchiveTableModel> model = PageModel();
    for (auto _ : state) {
        state.PauseTiming();
        model->SetFilter(kp::archive::ArchiveFilter());
        WaitFor([&] { return model->CountKnown(); });
        ShowRows(*model, 0);
        const int row = state.range(0) == 0 ? model->rowCount() / 2 : model->rowCount() - kVisibleRows;
        state.ResumeTiming();
        ShowRows(*model, row);
        if (!model->CallAt(row))
            state.SkipWithError("no call at the row jumped to");
    }
}
BENCHMARK(BM_ServerScrollJump)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Each text as a keystroke of the search field (the page's RequestFilter),
// until its first rows show; the counters give the median and the worst,
// and the time until the last text's count is in.
void Keystrokes(benchmark::State& state, const QStringList& texts)
{
    const std::unique_ptr<kp::archive::ArchiveTableModel> model = PageModel();
    model->SetFilter(kp::archive::ArchiveFilter());
    WaitFor([&] { return model->CountKnown(); });
    bool answered = false;
    QObject::connect(model.get(), &kp::archive::ArchiveTableModel::queryFinished, [&answered] { answered = true; });
    std::vector<double> times;
    std::vector<double> worstOf(std::size_t(texts.size()));
    double countMs = 0;
    for (auto _ : state) {
        for (qsizetype i = 0; i < texts.size(); ++i) {
            const QString& text = texts[i];
            kp::archive::ArchiveFilter filter;
            filter.search = text;
            answered = false;
            QElapsedTimer timer;
            timer.start();
            model->RequestFilter(filter);
            // A store answered on the calling thread shows its answer at once.
            if (model->IsQuerying())
                WaitFor([&] { return answered; });
            ShowRows(*model, 0);
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
            worstOf[std::size_t(i)] = std::max(worstOf[std::size_t(i)], times.back());
            WaitFor([&] { return model->CountKnown(); });
            countMs = std::max(countMs, double(timer.nsecsElapsed()) / 1e6);
        }
    }
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["worst_ms"] = times.back();
    state.counters["count_worst_ms"] = countMs;
    state.counters["found"] = model->rowCount();
    // Each text's worst, by its length: which keystroke is slow.
    for (qsizetype i = 0; i < texts.size(); ++i)
        state.counters["worst_ms_" + std::to_string(i + 1)] = worstOf[std::size_t(i)];
}
void BM_ServerKeystrokesNumber(benchmark::State& state)
{
    Keystrokes(state,
               {QStringLiteral("2"), QStringLiteral("20"), QStringLiteral("207"), QStringLiteral("2071"),
                QStringLiteral("20712")});
}
void BM_ServerKeystrokesWord(benchmark::State& state)
{
    Keystrokes(state,
               {QStringLiteral("u"), QStringLiteral("ue"), QStringLiteral("ueb"), QStringLiteral("uebe"),
                QStringLiteral("ueber")});
}
BENCHMARK(BM_ServerKeystrokesNumber)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ServerKeystrokesWord)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // KP_BENCH_HOLD=1: the archive made, its connection string printed, and
    // the server kept running until stdin closes (to look at its plans).
    if (qEnvironmentVariableIntValue("KP_BENCH_HOLD") == 1) {
        std::printf("%s\n",
                    qPrintable(Cluster().SocketConnInfo(
                        QLatin1String(PgCluster::kSuperuser),
                        BigArchive().section(QStringLiteral("dbname="), 1).section(QLatin1Char(' '), 0, 0))));
        std::fflush(stdout);
        while (std::getchar() != EOF) { }
        delete &Cluster();
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete &Store();
    delete &Cluster();
    return 0;
}
