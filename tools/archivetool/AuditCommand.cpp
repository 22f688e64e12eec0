// audit: the server's audit trail as CSV (supervisors only).
#include "archivetool/ArchiveStores.h"
#include "archivetool/Commands.h"

#include "archive/CallsCsv.h"

#include <QDate>
#include <QTimeZone>

namespace kp::archivetool {

int RunAudit(ToolContext& context, const QStringList& arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption since(QStringLiteral("since"),
                                   QStringLiteral("Only what happened from DATE (YYYY-MM-DD, this computer's day) on."),
                                   QStringLiteral("DATE"));
    parser.addOption(since);
    // Dereferenced unchecked: the name here must match an entry of the table in Commands.cpp, or
    // CommandNamed returns null.
    const Command& command = *CommandNamed(u"audit");
    if (const int exit = ParseArguments(context, command, parser, arguments); exit >= 0)
        return exit;
    if (!parser.positionalArguments().isEmpty())
        return Fail(context, QStringLiteral("audit: unexpected argument: %1").arg(parser.positionalArguments().first()),
                    ExitUsage);
    QDateTime from;
    if (parser.isSet(since)) {
        const QDate day = QDate::fromString(parser.value(since), Qt::ISODate);
        // The length test refuses a valid date with something after it, such as a time.
        if (!day.isValid() || parser.value(since).size() != 10)
            return Fail(context, QStringLiteral("bad value for --since: %1").arg(parser.value(since)), ExitUsage);
        // Local start of the day, which need not be midnight where the clocks change. Without
        // --since, `from` stays a null QDateTime.
        from = day.startOfDay();
    }
    if (context.server.isEmpty())
        return Fail(context, QStringLiteral("audit: only an archive on a server keeps an audit trail (--server)"),
                    ExitUsage);
    int exit = ExitFailed;
    const std::unique_ptr<archive::ServerCallStore> store = ConnectServer(context, &exit);
    if (!store)
        return exit;
    QString error;
    archive::FailureKind kind = archive::FailureKind::Failed;
    const std::vector<archive::AuditEntry> entries = store->Audit(from, &error, &kind);
    // The error text decides, not the list: an empty trail without an error is a success and
    // prints the header alone.
    if (!error.isEmpty()) {
        if (kind == archive::FailureKind::NotAllowed)
            return Fail(context, QStringLiteral("audit: only members of kovparlex_supervisor read the audit trail"),
                        ExitNotAllowed);
        return Fail(context, QStringLiteral("audit: %1").arg(error));
    }
    Output out;
    bool ok = out.Add("Id,Time,User,Action,Calls\n");
    for (const archive::AuditEntry& entry : entries) {
        QStringList ids;
        for (const qint64 id : entry.callIds)
            ids << QString::number(id);
        // Times are printed in UTC although --since counts in local days: at UTC+2, --since
        // 2024-03-05 starts at 2024-03-04T22:00Z. The call ids are joined with spaces to stay one
        // CSV field, so 7 and 9 become "7 9".
        const QString line = QStringList{QString::number(entry.id), entry.at.toUTC().toString(Qt::ISODateWithMs),
                                         CsvField(entry.user), entry.action, ids.join(QLatin1Char(' '))}
                                 .join(QLatin1Char(','));
        // The assignment keeps the failure in `ok`, so the return below skips Finish and goes to
        // OutputFailed with errno still from this write.
        if (!(ok = out.Add(line.toUtf8() + '\n')))
            break;
    }
    return ok && out.Finish() ? ExitDone : OutputFailed(context);
}

} // namespace kp::archivetool
