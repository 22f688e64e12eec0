// stats: the figures of the calls the filters pass, one CSV line per day,
// week, month, hour of the day, day of the week or caller.
#include "archivetool/Commands.h"
#include "archivetool/FilterOptions.h"

#include "archive/ArchiveFolder.h"
#include "archive/ArchiveReader.h"
#include "archive/ArchiveStats.h"

#include <QFileInfo>

namespace kp::archivetool {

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
    if (parser.isSet(by) && !archive::StatsGroupingFromName(parser.value(by), &grouping))
        return Fail(context, QStringLiteral("bad value for --by: %1").arg(parser.value(by)), ExitUsage);
    archive::ArchiveFilter filter;
    if (!ReadFilterOptions(context, parser, &filter))
        return ExitUsage;

    // Not yet read from a server: the figures of this computer's archive
    // would be taken for the office's.
    if (!context.server.isEmpty())
        return Fail(context,
                    QStringLiteral("stats: the figures are read from the archive on this computer only, for "
                                   "now (--server '' for it)"));
    Output out;
    bool ok = out.Add(archive::StatsCsvHeaderLine());
    // No archive yet: no calls, and nothing is made for figures.
    if (!QFileInfo::exists(archive::DatabasePath(context.archiveFolder)))
        return ok && out.Finish() ? ExitDone : OutputFailed(context);
    archive::ArchiveReader reader;
    QString error;
    if (!reader.Open(context.archiveFolder, &error))
        return Fail(context, error);
    std::vector<archive::StatsBucket> buckets;
    if (grouping == archive::StatsGrouping::Caller) {
        if (!archive::QueryCallerStats(reader.Database().Connection(), filter, 0, &buckets, &error))
            return Fail(context, error);
    } else {
        archive::HourlyStats hourly;
        if (!archive::QueryHourlyStats(reader.Database().Connection(), filter, &hourly, &error))
            return Fail(context, error);
        buckets = archive::FoldHourly(hourly, grouping);
    }
    for (const archive::StatsBucket& bucket : buckets) {
        if (!(ok = out.Add(archive::StatsCsvLine(bucket))))
            break;
    }
    return ok && out.Finish() ? ExitDone : OutputFailed(context);
}

} // namespace kp::archivetool
