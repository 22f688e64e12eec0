// verify: the archive's database and recordings checked, one line per
// problem and a summary line last; exit 1 when anything is damaged.
#include "archivetool/ArchiveStores.h"
#include "archivetool/Commands.h"

#include "archive/ArchiveVerify.h"

#include <cstdio>
#include <unistd.h>

namespace kp::archivetool {

int RunVerify(ToolContext& context, const QStringList& arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption data(QStringLiteral("data"),
                                  QStringLiteral("Also read every recording and check its bytes against its name."));
    parser.addOption(data);
    const Command& command = *CommandNamed(u"verify");
    // A result of 0 or more is a final exit status; a negative one means carry on. RefuseOnServer
    // below follows the same rule.
    if (const int exit = ParseArguments(context, command, parser, arguments); exit >= 0)
        return exit;
    if (!parser.positionalArguments().isEmpty())
        return Fail(context,
                    QStringLiteral("verify: unexpected argument: %1").arg(parser.positionalArguments().first()),
                    ExitUsage);
    if (const int refused = RefuseOnServer(context, "verify"); refused >= 0)
        return refused;
    const bool readData = parser.isSet(data);
    // On a terminal, a progress line that each problem line and the end
    // clear.
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    // The percentage now on the terminal, or -1 when no progress line is there.
    int shown = -1;
    auto clearProgress = [&] {
        // Back to the line's start, then erase to its end, so a shorter message leaves no remains
        // of the progress text.
        if (terminal && shown >= 0)
            std::fputs("\r\033[K", stderr);
        shown = -1;
    };
    const archive::VerifyResult result = archive::VerifyArchive(
        context.archiveFolder, readData,
        [&](const QString& problem) {
            clearProgress();
            // The status Fail returns is dropped here: checking goes on, and the outcome decides
            // the exit status at the end.
            Fail(context, problem);
        },
        [&](qint64 done, qint64 total) {
            // Rounded down: 1 of 3 gives 33. A total of 0 counts as 100, which avoids dividing by
            // zero.
            const int percent = total > 0 ? int(done * 100 / total) : 100;
            // Redrawn only when the whole percentage changes, or after a problem line has reset
            // shown to -1.
            if (terminal && percent != shown) {
                std::fprintf(stderr, "\rChecking the archive: %d%%", percent);
                shown = percent;
            }
            return true;
        });
    clearProgress();
    const QString summary = archive::VerifySummaryText(result, context.archiveFolder, readData);
    if (result.outcome != archive::VerifyResult::Outcome::Whole)
        return Fail(context, summary);
    Output out;
    // Success needs both the summary added and the output finished; if either fails, even a whole
    // archive ends with OutputFailed's status.
    return out.Add(summary.toLocal8Bit() + '\n') && out.Finish() ? ExitDone : OutputFailed(context);
}

} // namespace kp::archivetool
