// list: the archived calls as CSV, Id first.
#include "archivetool/ArchiveTasks.h"
#include "archivetool/Commands.h"

#include "archive/CallsCsv.h"

#include <QDate>

#include <utility>

namespace kp::archivetool {

// Checks the options one after another and gathers them in a ListOptions; the archive isn't
// touched until ListArchive gets them at the end. The first bad value ends the run with ExitUsage,
// so a mistyped filter never prints a wider list than was asked for.
int RunList(ToolContext& context, const QStringList& arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption sort(QStringLiteral("sort"),
                                  QStringLiteral("Order by COLUMN: dir, rec, imp, datetime, callerid, callduration, "
                                                 "recduration, filename (default: newest first)."),
                                  QStringLiteral("COLUMN"));
    const QCommandLineOption order(QStringLiteral("order"), QStringLiteral("asc (the default) or desc."),
                                   QStringLiteral("asc|desc"));
    const QCommandLineOption search(QStringLiteral("search"),
                                    QStringLiteral("Only calls found by TEXT, as the Archive page's search field "
                                                   "finds them."),
                                    QStringLiteral("TEXT"));
    const QCommandLineOption from(QStringLiteral("from"), QStringLiteral("Only calls from DATE (YYYY-MM-DD) on."),
                                  QStringLiteral("DATE"));
    const QCommandLineOption to(QStringLiteral("to"), QStringLiteral("Only calls up to DATE, that day included."),
                                QStringLiteral("DATE"));
    const QCommandLineOption direction(QStringLiteral("direction"), QStringLiteral("Only calls of this direction."),
                                       QStringLiteral("incoming|outgoing|unanswered|memo"));
    const QCommandLineOption recorded(QStringLiteral("recorded"), QStringLiteral("Only calls with a recording."));
    const QCommandLineOption important(QStringLiteral("important"), QStringLiteral("Only important calls."));
    const QCommandLineOption count(QStringLiteral("count"), QStringLiteral("Print only the number of calls."));
    const QCommandLineOption tag(QStringLiteral("tag"), QStringLiteral("Only the calls tagged NAME."),
                                 QStringLiteral("NAME"));
    const QCommandLineOption onlyProtected(QStringLiteral("protected"), QStringLiteral("Only the protected calls."));
    parser.addOptions({sort, order, search, from, to, direction, recorded, important, tag, onlyProtected, count});
    const Command& command = *CommandNamed(u"list");
    // A status of 0 or more means the run ends here with it; a negative one means go on.
    if (const int exit = ParseArguments(context, command, parser, arguments); exit >= 0)
        return exit;
    if (!parser.positionalArguments().isEmpty())
        return Fail(context, QStringLiteral("list: unexpected argument: %1").arg(parser.positionalArguments().first()),
                    ExitUsage);

    ListOptions options;
    // Both are set whatever the options say: the id column is what the tag and protect commands
    // take as their arguments.
    options.withId = true;
    options.withKeeping = true;
    options.tag = parser.value(tag);
    options.protectedOnly = parser.isSet(onlyProtected);
    // An option that wasn't given also reads as an empty text, so isSet is needed to tell --tag ""
    // from no --tag at all. Trimming is for the test only; the name goes on as it was typed.
    if (parser.isSet(tag) && options.tag.trimmed().isEmpty())
        return Fail(context, QStringLiteral("bad value for --tag: it is empty"), ExitUsage);
    if (parser.isSet(sort)) {
        // A negative column means the name is unknown. Without --sort the column keeps the default
        // of ListOptions, which stands for newest first.
        options.column = CsvColumnByName(parser.value(sort));
        if (options.column < 0)
            return Fail(context, QStringLiteral("unknown column: %1").arg(parser.value(sort)), ExitUsage);
    }
    if (parser.isSet(order)) {
        // The direction applies to a named column, so --order alone is refused rather than
        // ignored.
        if (!parser.isSet(sort))
            return Fail(context, QStringLiteral("--order needs --sort"), ExitUsage);
        const QString value = parser.value(order);
        // The comparison is exact, so "DESC" is refused too. With --sort but no --order,
        // descending keeps its default.
        if (value != QLatin1String("asc") && value != QLatin1String("desc"))
            return Fail(context, QStringLiteral("bad value for --order: %1").arg(value), ExitUsage);
        options.descending = value == QLatin1String("desc");
    }
    using archive::ArchiveFilter;
    options.filter.search = parser.value(search);
    // Pairs each option with the filter date it fills, so both bounds go through the same check.
    // The dates are held as pointers, and the assignment below writes straight into
    // options.filter.
    for (const auto& [option, date] : {std::pair{&from, &options.filter.from}, std::pair{&to, &options.filter.to}}) {
        // A bound that wasn't given is left as the filter made it and must not reach the validity
        // check, which would report it as a bad date.
        if (!parser.isSet(*option))
            continue;
        *date = QDate::fromString(parser.value(*option), Qt::ISODate);
        // fromString gives an invalid date both for text of another form and for a day that
        // doesn't exist, such as 2023-02-30.
        if (!date->isValid())
            return Fail(context, QStringLiteral("bad date: %1 (YYYY-MM-DD)").arg(parser.value(*option)), ExitUsage);
    }
    if (parser.isSet(direction)) {
        static const std::pair<const char*, int> kDirections[] = {{"incoming", ArchiveFilter::Incoming},
                                                                  {"outgoing", ArchiveFilter::Outgoing},
                                                                  {"unanswered", ArchiveFilter::Unanswered},
                                                                  {"memo", ArchiveFilter::Memo}};
        const QString value = parser.value(direction);
        // No match leaves the direction as it was, and the check after the loop takes AnyDirection
        // as the sign of an unknown word. That works because nothing before this sets the
        // direction; a table entry with the value AnyDirection would be reported as bad.
        for (const auto& [name, number] : kDirections) {
            if (value == QLatin1String(name))
                options.filter.direction = number;
        }
        if (options.filter.direction == ArchiveFilter::AnyDirection)
            return Fail(context, QStringLiteral("bad value for --direction: %1").arg(value), ExitUsage);
    }
    options.filter.recordedOnly = parser.isSet(recorded);
    options.filter.importantOnly = parser.isSet(important);
    options.count = parser.isSet(count);
    // The exit status of the command is whatever ListArchive returns.
    return ListArchive(context, options);
}

} // namespace kp::archivetool
