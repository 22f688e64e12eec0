// backup: a consistent, incremental copy of the archive in a folder.
#include "archivetool/ArchiveTasks.h"
#include "archivetool/Commands.h"

#include "archive/ArchiveBackup.h"

#include <QDir>

namespace kp::archivetool {

int RunBackup(ToolContext& context, const QStringList& arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption wait(
        QStringLiteral("wait"),
        QStringLiteral("How long to wait while another program writes to the archive (default %1).")
            .arg(kDefaultWaitSeconds),
        QStringLiteral("SECONDS"));
    parser.addOption(wait);
    parser.addPositionalArgument(QStringLiteral("DIR"), QStringLiteral("The backup's folder (made when missing)."));
    const Command& command = *CommandNamed(u"backup");
    if (const int exit = ParseArguments(context, command, parser, arguments); exit >= 0)
        return exit;
    const QStringList folders = parser.positionalArguments();
    if (folders.size() != 1 || folders.first().isEmpty())
        return Fail(context, QStringLiteral("backup: give one DIR"), ExitUsage);
    int waitSeconds = kDefaultWaitSeconds;
    if (parser.isSet(wait) && !IntegerOption(context, parser, QStringLiteral("wait"), 0, 24 * 3600, &waitSeconds))
        return ExitUsage;

    const QString folder = QDir(folders.first()).absolutePath() + QLatin1Char('/');
    const archive::BackupResult result = archive::BackUpArchive(context.archiveFolder, folder, waitSeconds * 1000);
    for (const QString& problem : result.problems)
        Fail(context, problem);
    const QString summary = archive::BackupSummaryText(result, folder);
    if (result.outcome == archive::BackupResult::Outcome::Busy)
        return Fail(context, summary, ExitBusy);
    if (result.outcome == archive::BackupResult::Outcome::Failed || !result.problems.isEmpty())
        return Fail(context, summary);
    Output out;
    return out.Add(summary.toLocal8Bit() + '\n') && out.Finish() ? ExitDone : OutputFailed(context);
}

} // namespace kp::archivetool
