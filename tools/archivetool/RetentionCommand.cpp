// retention: deletes the calls older than the retention rule allows (or
// shows which it would), as CSV; without --older-than, the rule set on the
// Archive page (config.xml).
#include "archivetool/ArchiveTasks.h"
#include "archivetool/Commands.h"
#include "archivetool/KeepingTasks.h"

#include "archive/ArchiveFolder.h"
#include "archive/ArchiveReader.h"
#include "archive/ArchiveRetention.h"
#include "archive/LocalCallStore.h"
#include "archivetool/ArchiveStores.h"
#include "settings/Settings.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSet>

namespace kp::archivetool {

// Builds the rule from the saved settings and the options, plans which calls fall under it,
// fetches those calls, deletes them unless it is a dry run, and prints them as CSV. The steps
// depend on that order: the rows must be fetched while they still exist, and printed once it is
// known which of them were deleted.
int RunRetention(ToolContext& context, const QStringList& arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption dryRun(QStringLiteral("dry-run"),
                                    QStringLiteral("Print the calls the rule would delete; delete nothing."));
    const QCommandLineOption olderThan(QStringLiteral("older-than"),
                                       QStringLiteral("Calls older than N days, months or years (365d, 12m, 1y) "
                                                      "instead of the Archive page's rule."),
                                       QStringLiteral("N{d|m|y}"));
    const QCommandLineOption keepTag(QStringLiteral("keep-tag"), QStringLiteral("Keep the calls tagged NAME."),
                                     QStringLiteral("NAME"));
    parser.addOptions({dryRun, olderThan, keepTag});
    const Command& command = *CommandNamed(u"retention");
    if (const int exit = ParseArguments(context, command, parser, arguments); exit >= 0)
        return exit;
    if (!parser.positionalArguments().isEmpty())
        return Fail(context,
                    QStringLiteral("retention: unexpected argument: %1").arg(parser.positionalArguments().first()),
                    ExitUsage);

    // The Archive page's rule; --older-than and --keep-tag take the place of
    // its age and its tag. Calls marked important stay as the page says.
    CSettings* settings = CSettings::GetInstance();
    // The settings have to be loaded before the saved retention rule is read from them.
    settings->Load();
    const ArchiveRetentionSettings saved = settings->GetArchiveRetention();
    // A saved age that can't be parsed isn't reported; a default rule takes its place, and IsOn()
    // below decides whether there is anything to do. A bad --older-than, by contrast, ends the
    // run.
    archive::RetentionRule rule = archive::ParseRetentionAge(saved.olderThan).value_or(archive::RetentionRule());
    rule.keepTag = saved.keepTag;
    if (parser.isSet(olderThan)) {
        const std::optional<archive::RetentionRule> age = archive::ParseRetentionAge(parser.value(olderThan));
        if (!age)
            return Fail(context,
                        QStringLiteral("bad value for --older-than: %1 (N days, months or years: 365d, 12m, 1y)")
                            .arg(parser.value(olderThan)),
                        ExitUsage);
        rule = *age;
    }
    // Set after the age, because --older-than replaces the whole rule; here the page's choice
    // holds in both cases.
    rule.keepImportant = saved.keepImportant;
    if (parser.isSet(keepTag))
        rule.keepTag = parser.value(keepTag);

    Output out;
    // The header goes out first, so the runs that end early with nothing to list still print a CSV
    // with its columns.
    bool ok = out.Add(KeepingListHeader());
    if (!rule.IsOn()) {
        if (!(ok && out.Finish()))
            return OutputFailed(context);
        // A rule that is off is a normal end, with a message and ExitDone, so a scheduled run
        // doesn't count as failed.
        return Fail(context,
                    QStringLiteral("retention is off: no rule is set on the Archive page, and no --older-than"),
                    ExitDone);
    }
    // No local archive yet: nothing is old, and nothing is made for it.
    if (context.server.isEmpty() && !QFileInfo::exists(archive::DatabasePath(context.archiveFolder)))
        return ok && out.Finish() ? ExitDone : OutputFailed(context);

    int exit = ExitFailed;
    // A dry run asks for reading only, so it also works on a local archive that a deletion would
    // be refused on.
    const std::unique_ptr<archive::CallStore> store = OpenStoreToChange(context, &exit, parser.isSet(dryRun));
    if (!store)
        return exit;
    // A dry run only reads; a run deletes, which a server allows supervisors.
    if (!parser.isSet(dryRun)) {
        if (const int refused = RefuseWithoutRight(context, *store, KeepingRight::Delete); refused >= 0)
            return refused;
    }
    QString error;
    archive::RetentionPlan plan;
    if (!archive::PlanRetention(*store->Database(), rule, QDateTime::currentDateTime(), &plan, &error))
        return Fail(context, error);
    // Fetched before the deletion, since the rows can't be read afterwards and the output needs
    // their columns.
    std::vector<archive::ArchivedCall> calls = store->Fetch(plan.ids, &error);
    if (!error.isEmpty())
        return Fail(context, error);
    // The cast holds because OpenStoreToChange makes a LocalCallStore whenever it doesn't connect
    // to a server. Whatever reads through this reader, the plan and the fetch, has to be done
    // before it is closed.
    if (!store->IsServer())
        static_cast<archive::LocalCallStore&>(*store).Reader().Close(); // the deletion gives the space back

    QString summary;
    if (parser.isSet(dryRun)) {
        // The last arg call fills %2 and %3 together, after the count has taken %1.
        summary = plan.ids.isEmpty() ? QStringLiteral("would delete no call")
                                     : QStringLiteral("would delete %1 call(s), from %2 to %3")
                                           .arg(plan.ids.size())
                                           .arg(plan.oldest, plan.newest);
    } else if (!plan.ids.isEmpty()) {
        archive::DeletionOptions options;
        options.protectedCalls = archive::DeletionOptions::ProtectedCalls::Skip;
        options.reclaimSpace = true;
        // Protection is looked at again during the deletion: if 5, 8 and 9 were planned and 8 was
        // protected meanwhile, protectedIds holds 8, and the list below prints 5 and 9. The wait
        // is passed in milliseconds.
        const archive::DeletionResult result = store->Delete(plan.ids, kDefaultWaitSeconds * 1000, options);
        using Outcome = archive::DeletionResult::Outcome;
        // Each outcome that isn't success has to return here, because the code after it takes the
        // fetched calls, less the protected ones, as deleted.
        if (result.outcome == Outcome::Busy)
            return Fail(context, QStringLiteral("the archive is busy: another program writes to it"), ExitBusy);
        if (result.outcome == Outcome::TooNew)
            return Fail(
                context,
                QStringLiteral("%1 was made by a newer version of the program: it is not changed").arg(store->Where()));
        if (result.outcome == Outcome::Failed || result.outcome == Outcome::NotAllowed)
            return Fail(context, result.error, FailureExit(result.outcome));
        // A call protected since the plan stays, and is not printed.
        const QSet<qint64> kept(result.protectedIds.cbegin(), result.protectedIds.cend());
        std::erase_if(calls, [&kept](const archive::ArchivedCall& call) { return kept.contains(call.id); });
        summary = QStringLiteral("deleted %1 call(s) and %2 recording(s)")
                      .arg(result.callsDeleted)
                      .arg(result.recordingsRemoved);
    } else {
        summary = QStringLiteral("deleted no call");
    }
    for (const archive::ArchivedCall& call : calls) {
        // Keeps the header's result in the chain, so a failed header or line stops the loop at
        // once. The deletion is already done by now; a failure here concerns the listing only.
        if (!(ok = ok && out.Add(KeepingListLine(*store, call))))
            break;
    }
    if (!(ok && out.Finish()))
        return OutputFailed(context);
    // The summary is sent through Fail, not through the Output, so it adds no line to the CSV.
    return Fail(context, summary, ExitDone);
}

} // namespace kp::archivetool
