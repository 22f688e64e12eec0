// restore: merges a backup folder's calls, notes and recordings into the
// archive, removing and overwriting nothing.
#include "archivetool/ArchiveStores.h"
#include "archivetool/ArchiveTasks.h"
#include "archivetool/Commands.h"

#include "archive/ArchiveBackup.h"

#include <QDir>

namespace kp::archivetool {

// Restores into the local archive folder only, so a run that names a server is refused before its
// arguments are read.
int RunRestore(ToolContext& context, const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.addOption(WaitOption());
    parser.addPositionalArgument(QStringLiteral("SOURCE"), QStringLiteral("A backup folder, or a zip made by Export."));
    const Command& command = *CommandNamed(u"restore");
    if (const int exit = ParseArguments(context, command, parser, arguments); exit >= 0)
        return exit;
    if (const int refused = RefuseOnServer(context, "restore"); refused >= 0)
        return refused;
    QString given;
    int waitSeconds = 0;
    if (!OneArgument(context, command, parser, "SOURCE", &given) || !ReadWaitOption(context, parser, &waitSeconds))
        return ExitUsage;

    // A relative SOURCE is resolved against the current directory and given a closing slash:
    // "backup" in /home/u becomes "/home/u/backup/".
    const QString source = QDir(given).absolutePath() + QLatin1Char('/');
    // The wait is given in seconds and passed on in milliseconds: 5 becomes 5000.
    const archive::RestoreResult result = archive::RestoreArchive(context.archiveFolder, source, waitSeconds * 1000);
    for (const QString& problem : result.problems)
        Fail(context, problem);
    const QString summary = archive::RestoreSummaryText(result);
    if (result.outcome == archive::RestoreResult::Outcome::Busy)
        return Fail(context, summary, ExitBusy);
    // A restore that came to its end but met problems still counts as failed, so a script sees
    // from the status that something was left out. Each problem has been reported above, before
    // the summary.
    if (result.outcome != archive::RestoreResult::Outcome::Done || !result.problems.isEmpty())
        return Fail(context, summary);
    Output out;
    return out.Add(summary.toLocal8Bit() + '\n') && out.Finish() ? ExitDone : OutputFailed(context);
}

} // namespace kp::archivetool
