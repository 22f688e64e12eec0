// delete: deletes calls, with their recordings that no other call names;
// refuses protected calls.
#include "archivetool/ArchiveTasks.h"
#include "archivetool/Commands.h"
#include "archivetool/KeepingTasks.h"

#include "archive/ArchiveDeletion.h"
#include "archive/ArchiveProtection.h"

namespace kp::archivetool {

int RunDelete(ToolContext& context, const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("ID"), QStringLiteral("The calls' ids, as list prints them."),
                                 QStringLiteral("ID..."));
    const Command& command = *CommandNamed(u"delete");
    if (const int exit = ParseArguments(context, command, parser, arguments); exit >= 0)
        return exit;
    QList<qint64> ids;
    // The ids are parsed before the store is opened, so a mistyped one costs no connection and
    // changes nothing.
    if (!ParseCallIds(context, "delete", parser.positionalArguments(), &ids))
        return ExitUsage;
    int exit = ExitFailed;
    const std::unique_ptr<archive::CallStore> store = OpenStoreToChange(context, &exit);
    if (!store)
        return exit;
    // The right is checked before the ids are looked up, so a user without it is told that first.
    // Like the check below, it returns -1 to go on.
    if (const int refused = RefuseWithoutRight(context, *store, KeepingRight::Delete); refused >= 0)
        return refused;
    // One unknown id stops the whole command before Delete is called.
    if (const int missing = RefuseMissingCalls(context, *store->Database(), ids); missing >= 0)
        return missing;
    // All or nothing: a script that names a protected call learns it and
    // loses no other call meanwhile.
    const archive::DeletionResult result = store->Delete(ids, kDefaultWaitSeconds * 1000);
    using Outcome = archive::DeletionResult::Outcome;
    // There is no default: an outcome without a case here would reach the ExitFailed at the end.
    switch (result.outcome) {
    case Outcome::Done:
        // Fail also reports the success: the line goes to standard error, standard output stays
        // empty, and ExitDone makes the status 0.
        return Fail(context,
                    QStringLiteral("deleted %1 call(s) and %2 recording(s)")
                        .arg(result.callsDeleted)
                        .arg(result.recordingsRemoved),
                    ExitDone);
    case Outcome::Protected:
        // No status is given, so this is ExitFailed (1). The ids are listed so that the user can
        // unprotect them or leave them out.
        return Fail(context,
                    QStringLiteral("refused: protected call(s) %1 cannot be deleted until unprotected "
                                   "(protect ID... --off); nothing deleted")
                        .arg(IdList(result.protectedIds)));
    // Delete was given 30 seconds (30000 ms) for the other writer. The separate status 75 lets a
    // script tell this from a real failure and try again later.
    case Outcome::Busy:
        return Fail(context, QStringLiteral("the archive is busy: another program writes to it"), ExitBusy);
    case Outcome::TooNew:
        return Fail(
            context,
            QStringLiteral("%1 was made by a newer version of the program: it is not changed").arg(store->Where()));
    case Outcome::Failed:
        return Fail(context, result.error);
    // The store can still refuse although the check above passed, and that keeps its own status
    // too.
    case Outcome::NotAllowed:
        return Fail(context, result.error, ExitNotAllowed);
    }
    return ExitFailed;
}

} // namespace kp::archivetool
