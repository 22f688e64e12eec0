// copy-to-server: this computer's archive into the server's; run again, it
// adds nothing, and an interrupted copy resumes.
#include "archivetool/ArchiveStores.h"
#include "archivetool/Commands.h"

#include "archive/ArchiveFolder.h"
#include "archive/server/CopyToServer.h"

#include <QFileInfo>

#include <atomic>
#include <csignal>

namespace kp::archivetool {
namespace {

// The only link between the signal handler and the copy: StopCopy sets it and
// SignalStop::IsCancelled reads it. Atomic, because a signal can arrive at any point of the copy.
std::atomic<bool> g_stop{false};

// Has C linkage as a handler for std::signal, and only sets the flag, since very little else is
// allowed inside a signal handler.
extern "C" void StopCopy(int)
{
    g_stop.store(true);
}

// No display: only SIGINT and SIGTERM, which stop the copy between batches.
class SignalStop final : public Progress {
public:
    void SetPos(int) override { }
    void PumpPendingMessages() override { }
    void SetStatusText(const QString&) override { }
    bool IsCancelled() const override { return g_stop.load(); }
    void EnableCancel(bool) override { }
};

} // namespace

int RunCopyToServer(ToolContext& context, const QStringList& arguments)
{
    QCommandLineParser parser;
    const Command& command = *CommandNamed(u"copy-to-server");
    if (const int exit = ParseArguments(context, command, parser, arguments); exit >= 0)
        return exit;
    if (!parser.positionalArguments().isEmpty())
        return Fail(context,
                    QStringLiteral("copy-to-server: unexpected argument: %1").arg(parser.positionalArguments().first()),
                    ExitUsage);
    if (context.server.isEmpty())
        return Fail(context, QStringLiteral("copy-to-server needs --server CONNINFO (or the ArchiveServer setting)"),
                    ExitUsage);
    // Looked up before connecting, so that a wrong archive folder is reported without needing the
    // server.
    if (!QFileInfo::exists(archive::DatabasePath(context.archiveFolder)))
        return Fail(
            context,
            QStringLiteral("copy-to-server: there is no archive on this computer (%1)").arg(context.archiveFolder));
    int exit = ExitFailed;
    const std::unique_ptr<archive::ServerCallStore> store = ConnectServer(context, &exit);
    if (!store)
        return exit;
    // Cleared before the handlers are installed; the other way round, a signal arriving in between
    // would be forgotten.
    g_stop.store(false);
    std::signal(SIGINT, StopCopy);
    std::signal(SIGTERM, StopCopy);
    SignalStop stop;
    const archive::CopyResult result = archive::CopyToServer(context.archiveFolder, *store, &stop);
    // From here on nothing polls the flag, so the default action returns and a further Ctrl+C ends
    // the program at once, for instance while the output is blocked.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    // Every outcome but Done ends here, without the summary of the counts. FailureExit picks the
    // status from the outcome.
    if (result.outcome != archive::CopyResult::Outcome::Done)
        return Fail(context, QStringLiteral("copy-to-server: %1").arg(result.error), FailureExit(result.outcome));
    Output out;
    // The text brings its own newline, as Output adds none.
    const QString done =
        QStringLiteral("Copied %1 calls: %2 new on the server, %3 already there; %4 recordings sent.\n")
            .arg(result.calls)
            .arg(result.added)
            .arg(result.alreadyThere)
            .arg(result.recordingsSent);
    return out.Add(done.toLocal8Bit()) && out.Finish() ? ExitDone : OutputFailed(context);
}

} // namespace kp::archivetool
