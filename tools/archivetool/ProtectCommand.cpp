// protect: keeps calls from deletion (with an optional reason), or lets
// them go again.
#include "archivetool/Commands.h"
#include "archivetool/KeepingTasks.h"

#include "archive/ArchiveProtection.h"

namespace kp::archivetool {

// Runs its checks from the cheapest to the one that needs the database: options and ids, then the
// store, the right, and the calls' existence. SetProtected is reached only when all of them pass,
// so one unknown id leaves every call as it was.
int RunProtect(ToolContext& context, const QStringList& arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption reason(QStringLiteral("reason"),
                                    QStringLiteral("Why the calls are kept (a dispute, a legal hold)."),
                                    QStringLiteral("TEXT"));
    const QCommandLineOption off(QStringLiteral("off"), QStringLiteral("Unprotect the calls."));
    parser.addOptions({reason, off});
    parser.addPositionalArgument(QStringLiteral("ID"), QStringLiteral("The calls' ids, as list prints them."),
                                 QStringLiteral("ID..."));
    const Command& command = *CommandNamed(u"protect");
    if (const int exit = ParseArguments(context, command, parser, arguments); exit >= 0)
        return exit;
    if (parser.isSet(off) && parser.isSet(reason))
        return Fail(context, QStringLiteral("protect: --reason and --off exclude each other"), ExitUsage);
    QList<qint64> ids;
    if (!ParseCallIds(context, "protect", parser.positionalArguments(), &ids))
        return ExitUsage;

    // Returned only when the store is null; OpenStoreToChange puts the real status in it.
    int exit = ExitFailed;
    const std::unique_ptr<archive::CallStore> store = OpenStoreToChange(context, &exit);
    if (!store)
        return exit;
    QSqlDatabase& db = *store->Database();
    if (const int refused = RefuseWithoutRight(context, *store, KeepingRight::Protect); refused >= 0)
        return refused;
    if (const int missing = RefuseMissingCalls(context, db, ids); missing >= 0)
        return missing;
    QString error;
    const bool on = !parser.isSet(off);
    // A negative result means the write failed. With --off the reason is empty, since the two
    // options were refused together above.
    if (archive::SetProtected(db, ids, on, parser.value(reason), &error) < 0)
        return FailedWrite(context, error);
    // Fail also carries the closing message of a run that went well, with ExitDone as the status.
    // The number is that of the distinct ids given, so calls already in the wanted state are
    // counted too.
    return Fail(
        context,
        (on ? QStringLiteral("protected %1 call(s)") : QStringLiteral("unprotected %1 call(s)")).arg(ids.size()),
        ExitDone);
}

} // namespace kp::archivetool
