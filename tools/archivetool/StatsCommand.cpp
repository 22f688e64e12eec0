// stats: the figures of the calls the filters pass, one CSV line per day,
// week, month, hour of the day, day of the week or caller.
#include "archivetool/ArchiveStores.h"
#include "archivetool/Commands.h"
#include "archivetool/FilterOptions.h"

#include "archive/ArchiveFolder.h"
#include "archive/ArchiveReader.h"
#include "archive/ArchiveStats.h"

#include <QFileInfo>

namespace kp::archivetool {

// Reads the grouping and the filters, opens the server's or the local database, and writes one CSV
// line per bucket. Usage errors are found before a database is opened, except for the tag, which
// needs one.
int RunStats(ToolContext& context, const QStringList& arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption by(QStringLiteral("by"),
                                QStringLiteral("One line per day (the default), week (ISO), month, hour, weekday or "
                                               "caller (most calls first)."),
                                QStringLiteral("day|week|month|hour|weekday|caller"));
    parser.addOption(by);
    AddFilterOptions(parser);
    const Command& command = *CommandNamed(u"stats");
    if (const int exit = ParseArguments(context, command, parser, arguments); exit >= 0)
        return exit;
    if (!parser.positionalArguments().isEmpty())
        return Fail(context, QStringLiteral("stats: unexpected argument: %1").arg(parser.positionalArguments().first()),
                    ExitUsage);
    archive::StatsGrouping grouping = archive::StatsGrouping::Day;
    // Without --by the grouping stays Day; an unknown name is refused, not taken as the default.
    if (parser.isSet(by) && !archive::StatsGroupingFromName(parser.value(by), &grouping))
        return Fail(context, QStringLiteral("bad value for --by: %1").arg(parser.value(by)), ExitUsage);
    archive::ArchiveFilter filter;
    if (!ReadFilterOptions(context, parser, &filter))
        return ExitUsage;

    Output out;
    bool ok = out.Add(archive::StatsCsvHeaderLine());
    // The server's figures, or this computer's archive's; no local archive
    // yet: no calls, and nothing is made for figures.
    std::unique_ptr<archive::ServerCallStore> server;
    // The reader and the server store live outside the branches below because db only points into
    // one of them; declared inside, they would be gone before the queries run.
    archive::ArchiveReader reader;
    QString error;
    QSqlDatabase* db = nullptr;
    if (!context.server.isEmpty()) {
        int exit = ExitFailed;
        if (!(server = ConnectServer(context, &exit)))
            return exit;
        db = server->Database();
    } else {
        // The header has already been added, so a missing archive gives a CSV without lines and
        // ExitDone.
        if (!QFileInfo::exists(archive::DatabasePath(context.archiveFolder)))
            return ok && out.Finish() ? ExitDone : OutputFailed(context);
        if (!reader.Open(context.archiveFolder, &error))
            return Fail(context, error);
        db = &reader.Database().Connection();
    }
    // The tag is read apart from the other filters, as it takes the open database. It must come
    // before the queries, which use the filter it completes.
    if (const int exit = ReadTagOption(context, parser, *db, &filter); exit >= 0)
        return exit;
    std::vector<archive::StatsBucket> buckets;
    // Callers need a query of their own, because hourly figures don't tell who called.
    if (grouping == archive::StatsGrouping::Caller) {
        if (!archive::QueryCallerStats(*db, filter, 0, &buckets, &error))
            return Fail(context, error);
    } else {
        archive::HourlyStats hourly;
        if (!archive::QueryHourlyStats(*db, filter, &hourly, &error))
            return Fail(context, error);
        // One hourly query serves the other groupings: day, week, month, hour and weekday are all
        // summed up from the same hours in memory. A new grouping by time belongs in FoldHourly,
        // not in another query here.
        buckets = archive::FoldHourly(hourly, grouping);
    }
    for (const archive::StatsBucket& bucket : buckets) {
        if (!(ok = out.Add(archive::StatsCsvLine(bucket))))
            break;
    }
    return ok && out.Finish() ? ExitDone : OutputFailed(context);
}

} // namespace kp::archivetool
