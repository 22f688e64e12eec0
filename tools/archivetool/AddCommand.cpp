// add: archive a card's (or a copy's) calls with their recordings.
#include "archivetool/ArchiveTasks.h"
#include "archivetool/Commands.h"

namespace kp::archivetool {

int RunAdd(ToolContext& context, const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.addOption(WaitOption());
    const QCommandLineOption repair(QStringLiteral("repair"),
                                    QStringLiteral("Read every recording on the card again and put it in place of "
                                                   "the archive's copy (after verify --data found damage)."));
    parser.addOption(repair);
    parser.addPositionalArgument(QStringLiteral("FOLDER"), QStringLiteral("A card's root, or a copy of it."));
    const Command& command = *CommandNamed(u"add");
    if (const int exit = ParseArguments(context, command, parser, arguments); exit >= 0)
        return exit;
    QString folder;
    int waitSeconds = 0;
    if (!OneArgument(context, command, parser, "FOLDER", &folder) || !ReadWaitOption(context, parser, &waitSeconds))
        return ExitUsage;
    return ArchiveCallsOf(context, folder, waitSeconds, parser.isSet(repair));
}

} // namespace kp::archivetool
