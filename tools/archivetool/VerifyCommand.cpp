// verify: the archive's database and recordings checked, one line per
// problem and a summary line last; exit 1 when anything is damaged.
#include "archivetool/ArchiveStores.h"
#include "archivetool/Commands.h"

#include "archive/ArchiveVerify.h"

#include <cstdio>
#include <unistd.h>

namespace kp::archivetool {
namespace {

// On a terminal, "Checking the archive: N%" rewritten in place while the
// share changes; Clear() takes it off before any other line.
class TerminalProgress final : public Progress {
public:
    void SetSteps(qint64 done, qint64 total) override
    {
        const int percent = total > 0 ? int(done * 100 / total) : 100;
        if (m_terminal && percent != m_shown) {
            std::fprintf(stderr, "\rChecking the archive: %d%%", percent);
            m_shown = percent;
        }
    }
    void SetPos(int) override { }
    void PumpPendingMessages() override { }
    void SetStatusText(const QString&) override { }
    bool IsCancelled() const override { return false; }
    void EnableCancel(bool) override { }

    void Clear()
    {
        if (m_terminal && m_shown >= 0)
            std::fputs("\r\033[K", stderr);
        m_shown = -1;
    }

private:
    const bool m_terminal = ::isatty(STDERR_FILENO) == 1;
    int m_shown = -1;
};

} // namespace

int RunVerify(ToolContext& context, const QStringList& arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption data(QStringLiteral("data"),
                                  QStringLiteral("Also read every recording and check its bytes against its name."));
    parser.addOption(data);
    const Command& command = *CommandNamed(u"verify");
    if (const int exit = ParseArguments(context, command, parser, arguments); exit >= 0)
        return exit;
    if (!parser.positionalArguments().isEmpty())
        return Fail(context,
                    QStringLiteral("verify: unexpected argument: %1").arg(parser.positionalArguments().first()),
                    ExitUsage);
    if (const int refused = RefuseOnServer(context, "verify"); refused >= 0)
        return refused;
    const bool readData = parser.isSet(data);
    // Each problem line and the end clear the progress line.
    TerminalProgress progress;
    const archive::VerifyResult result = archive::VerifyArchive(
        context.archiveFolder, readData,
        [&](const QString& problem) {
            progress.Clear();
            Fail(context, problem);
        },
        &progress);
    progress.Clear();
    const QString summary = archive::VerifySummaryText(result, context.archiveFolder, readData);
    if (result.outcome != archive::VerifyResult::Outcome::Whole)
        return Fail(context, summary);
    Output out;
    return out.Add(summary.toLocal8Bit() + '\n') && out.Finish() ? ExitDone : OutputFailed(context);
}

} // namespace kp::archivetool
