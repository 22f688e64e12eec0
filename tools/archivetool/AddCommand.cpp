// add: archive a card's (or a copy's) calls with their recordings.
#include "archivetool/ArchiveTasks.h"
#include "archivetool/Commands.h"

namespace kp::archivetool {

// Checks the command line of add and passes the work to ArchiveCallsOf. Options are parsed first,
// then the single folder is checked, then the wait, so a usage mistake ends the run before any
// card or archive is opened.
int RunAdd(ToolContext& context, const QStringList& arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption wait(
        QStringLiteral("wait"),
        QStringLiteral("How long to wait while another program writes to the archive (default %1).")
            .arg(kDefaultWaitSeconds),
        QStringLiteral("SECONDS"));
    parser.addOption(wait);
    const QCommandLineOption repair(QStringLiteral("repair"),
                                    QStringLiteral("Read every recording on the card again and put it in place of "
                                                   "the archive's copy (after verify --data found damage)."));
    parser.addOption(repair);
    parser.addPositionalArgument(QStringLiteral("FOLDER"), QStringLiteral("A card's root, or a copy of it."));
    const Command& command = *CommandNamed(u"add");
    // A negative result means carry on; zero or more is the status to end with.
    if (const int exit = ParseArguments(context, command, parser, arguments); exit >= 0)
        return exit;
    const QStringList folders = parser.positionalArguments();
    // An empty argument is refused like a missing one.
    if (folders.size() != 1 || folders.first().isEmpty())
        return Fail(context, QStringLiteral("add: give one FOLDER"), ExitUsage);
    int waitSeconds = kDefaultWaitSeconds;
    // The default stands unless --wait is given. The limit of one day, 86400 seconds, still fits
    // an int once ArchiveCallsOf turns it into milliseconds.
    if (parser.isSet(wait) && !IntegerOption(context, parser, QStringLiteral("wait"), 0, 24 * 3600, &waitSeconds))
        return ExitUsage;
    return ArchiveCallsOf(context, folders.first(), waitSeconds, parser.isSet(repair));
}

} // namespace kp::archivetool
