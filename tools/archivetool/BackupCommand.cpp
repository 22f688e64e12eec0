// backup: a consistent, incremental copy of the archive in a folder.
#include "archivetool/ArchiveStores.h"
#include "archivetool/ArchiveTasks.h"
#include "archivetool/Commands.h"

#include "archive/ArchiveBackup.h"

#include <QDir>

namespace kp::archivetool {

int RunBackup(ToolContext& context, const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.addOption(WaitOption());
    parser.addPositionalArgument(QStringLiteral("DIR"), QStringLiteral("The backup's folder (made when missing)."));
    const Command& command = *CommandNamed(u"backup");
    if (const int exit = ParseArguments(context, command, parser, arguments); exit >= 0)
        return exit;
    // Comes after parsing, so --help still works with a server set, but before DIR is looked at.
    if (const int refused = RefuseOnServer(context, "backup"); refused >= 0)
        return refused;
    QString given;
    int waitSeconds = 0;
    // Read from left to right: when DIR is wrong, --wait is not looked at.
    if (!OneArgument(context, command, parser, "DIR", &given) || !ReadWaitOption(context, parser, &waitSeconds))
        return ExitUsage;

    // A relative DIR is taken from the current directory: "b" in /home/x becomes "/home/x/b/". The
    // wait goes on in milliseconds, so 30 becomes 30000.
    const QString folder = QDir(given).absolutePath() + QLatin1Char('/');
    const archive::BackupResult result = archive::BackUpArchive(context.archiveFolder, folder, waitSeconds * 1000);
    // Each problem gets a line of its own. The status Fail returns is dropped here, since the
    // outcome decides it below.
    for (const QString& problem : result.problems)
        Fail(context, problem);
    const QString summary = archive::BackupSummaryText(result, folder);
    // Tested before the problems, so that a busy archive keeps its own status even when problems
    // were listed.
    if (result.outcome == archive::BackupResult::Outcome::Busy)
        return Fail(context, summary, ExitBusy);
    // A backup that finished but met problems also counts as failed, so a script cannot take it
    // for complete.
    if (result.outcome == archive::BackupResult::Outcome::Failed || !result.problems.isEmpty())
        return Fail(context, summary);
    Output out;
    return out.Add(summary.toLocal8Bit() + '\n') && out.Finish() ? ExitDone : OutputFailed(context);
}

} // namespace kp::archivetool
