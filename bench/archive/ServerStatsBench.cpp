// The Archive page's statistics on the shared archive (calls per hour,
// folded into periods, and the top callers) over 1,000,000 calls on a
// throwaway PostgreSQL 15 cluster on this machine, unfiltered and with a
// filter; real time, the goal is < 300 ms. The calls are those of the local
// archive's statistics bench (ten years about five minutes apart, a thousand
// callers, every direction, every third one recorded), made by the server.
#include "support/PgCluster.h"

#include "archive/ArchiveStats.h"
#include "archive/server/ServerConnection.h"
#include "archive/server/ServerSchema.h"
#include "archive/server/ServerStats.h"

#include <QCoreApplication>
#include <QDate>

#include <benchmark/benchmark.h>

namespace {

using kptest::PgCluster;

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

const QString& BigArchive()
{
    static const QString conninfo = [] {
        const QString name = QStringLiteral("stats");
        QString error;
        kp::archive::ServerConnection owner;
        if (!Cluster().CreateDatabase(name, &error) ||
            !owner.Open(Cluster().SocketConnInfo(QLatin1String(PgCluster::kOwner), name), &error) ||
            !kp::archive::SetUpServerSchema(owner, &error) || !Cluster().GrantGroups(&error))
            qFatal("%s", qPrintable(error));
        // The recordings' foreign key: one recording row for every hash named.
        const QString sql = QStringLiteral(
            "CREATE TEMP TABLE made AS SELECT i, timestamp '2015-01-01' + (i::bigint * 5 + (i * 7) % 5) * "
            "interval '1 minute' AS t, 10 + (i * 13) % 600 AS d FROM generate_series(0, 999999) AS i; "
            "INSERT INTO recordings (sha256, size, chunk_size) SELECT lpad(to_hex(i), 64, '0'), 0, 1 FROM made "
            "WHERE i % 3 = 0 AND i > 0; "
            "INSERT INTO calls (call_type, recorded, important, call_time, call_time_key, caller_id, "
            "call_duration, rec_duration, file_name, recording_sha256, recording_size, recording_mtime_ns, "
            "note, note_folded) "
            "SELECT 2 + i % 4, 1, 0, to_char(t, 'YYYY/MM/DD HH24:MI'), extract(epoch FROM t)::int, "
            "(2071000000 + (i::bigint * 7919) % 1000)::text, d, CASE WHEN i % 3 = 0 THEN d ELSE 0 END, '', "
            "CASE WHEN i % 3 = 0 AND i > 0 THEN lpad(to_hex(i), 64, '0') ELSE '' END, 0, 0, '', '' "
            "FROM made; VACUUM ANALYZE calls;");
        if (!Cluster().Psql(sql, QLatin1String(PgCluster::kOwner), nullptr, &error, name))
            qFatal("%s", qPrintable(error));
        return Cluster().SocketConnInfo(QStringLiteral("listener1"), name);
    }();
    return conninfo;
}

void RunStatistics(benchmark::State& state, const kp::archive::ArchiveFilter& filter)
{
    const QString& conninfo = BigArchive();
    kp::archive::ArchiveStatistics stats;
    QString error;
    for (auto _ : state) {
        // As the page asks: connections of the worker's own for each request.
        if (!kp::archive::QueryServerStatistics(conninfo, filter, 10, &stats, &error))
            state.SkipWithError(qPrintable(error));
        const auto periods = kp::archive::FoldHourly(stats.hourly, kp::archive::PeriodForSpan(stats.hourly), true);
        benchmark::DoNotOptimize(periods);
    }
    state.counters["calls"] = double(stats.hourly.Totals().calls);
}

void BM_ServerStatisticsOfAllCalls(benchmark::State& state)
{
    RunStatistics(state, {});
}
BENCHMARK(BM_ServerStatisticsOfAllCalls)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_ServerStatisticsOfIncomingCallsOfFiveYears(benchmark::State& state)
{
    kp::archive::ArchiveFilter filter;
    filter.direction = kp::archive::ArchiveFilter::Incoming;
    filter.from = QDate(2017, 1, 1);
    filter.to = QDate(2021, 12, 31);
    RunStatistics(state, filter);
}
BENCHMARK(BM_ServerStatisticsOfIncomingCallsOfFiveYears)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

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
