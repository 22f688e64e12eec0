/*
 * Covers the server's part in choosing an archive: reading the configured server, connecting to
 * it, and turning away commands that need local files. Failures are reported here through Fail,
 * and the caller gets the exit status to end with, so it need not print anything more.
 */
#include "archivetool/ArchiveStores.h"

#include "archivetool/TerminalPassword.h"
#include "settings/Settings.h"

namespace kp::archivetool {

QString ConfiguredServer()
{
    CSettings* settings = CSettings::GetInstance();
    settings->Load();
    return settings->GetArchiveServer();
}

int RefuseOnServer(const ToolContext& context, const char* command)
{
    // -1 tells the caller to carry on with the local archive.
    if (context.server.isEmpty())
        return -1;
    const bool checking = qstrcmp(command, "verify") == 0;
    return Fail(context,
                QStringLiteral("%1 works on an archive on this computer, not on the archive server: %2 "
                               "(--server '' or --archive-dir DIR for a local archive)")
                    .arg(QLatin1String(command),
                         checking ? QStringLiteral("the server keeps its calls and recordings whole itself "
                                                   "(foreign keys, one transaction per recording); its "
                                                   "administrator checks the database with pg_amcheck")
                                  : QStringLiteral("its administrator backs the database up and restores it with "
                                                   "pg_dump and pg_restore (or pg_basebackup)")),
                ExitUsage);
}

std::unique_ptr<archive::ServerCallStore> ConnectServer(const ToolContext& context, int* exit)
{
    auto store = std::make_unique<archive::ServerCallStore>();
    QString error;
    TerminalPassword passwords;
    // The kind of failure is read from the store before the return destroys it. *exit is written
    // only on this path, so it means something only beside a null result.
    if (!store->Open(context.server, &error, &passwords)) {
        *exit = Fail(context, error, FailureExit(store->OpenFailure()));
        return {};
    }
    return store;
}

} // namespace kp::archivetool
