// list: the archived calls as CSV, Id first.
#include "archivetool/ArchiveTasks.h"
#include "archivetool/Commands.h"

#include "archive/CallsCsv.h"

namespace kp::archivetool {

int RunList(ToolContext& context, const QStringList& arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption sort(QStringLiteral("sort"),
                                  QStringLiteral("Order by COLUMN: dir, rec, imp, datetime, callerid, callduration, "
                                                 "recduration, filename (default: newest first)."),
                                  QStringLiteral("COLUMN"));
    const QCommandLineOption order(QStringLiteral("order"), QStringLiteral("asc (the default) or desc."),
                                   QStringLiteral("asc|desc"));
    const QCommandLineOption tag(QStringLiteral("tag"), QStringLiteral("Only the calls tagged NAME."),
                                 QStringLiteral("NAME"));
    const QCommandLineOption onlyProtected(QStringLiteral("protected"), QStringLiteral("Only the protected calls."));
    parser.addOptions({sort, order, tag, onlyProtected});
    const Command& command = *CommandNamed(u"list");
    if (const int exit = ParseArguments(context, command, parser, arguments); exit >= 0)
        return exit;
    if (!parser.positionalArguments().isEmpty())
        return Fail(context, QStringLiteral("list: unexpected argument: %1").arg(parser.positionalArguments().first()),
                    ExitUsage);

    ListOptions options;
    options.withId = true;
    options.withKeeping = true;
    options.tag = parser.value(tag);
    options.protectedOnly = parser.isSet(onlyProtected);
    if (parser.isSet(tag) && options.tag.trimmed().isEmpty())
        return Fail(context, QStringLiteral("bad value for --tag: it is empty"), ExitUsage);
    if (parser.isSet(sort)) {
        options.column = CsvColumnByName(parser.value(sort));
        if (options.column < 0)
            return Fail(context, QStringLiteral("unknown column: %1").arg(parser.value(sort)), ExitUsage);
    }
    if (parser.isSet(order)) {
        if (!parser.isSet(sort))
            return Fail(context, QStringLiteral("--order needs --sort"), ExitUsage);
        const QString value = parser.value(order);
        if (value != QLatin1String("asc") && value != QLatin1String("desc"))
            return Fail(context, QStringLiteral("bad value for --order: %1").arg(value), ExitUsage);
        options.descending = value == QLatin1String("desc");
    }
    return ListArchive(context, options);
}

} // namespace kp::archivetool
