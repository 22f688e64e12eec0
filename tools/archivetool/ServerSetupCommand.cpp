// server-setup: the shared archive's schema, group roles and rights on the
// server, run once by the database's owner (again after an upgrade).
#include "archivetool/ArchiveStores.h"
#include "archivetool/Commands.h"
#include "archivetool/TerminalPassword.h"

#include "archive/ArchiveDatabase.h"
#include "archive/server/ServerConnection.h"
#include "archive/server/ServerSchema.h"

namespace kp::archivetool {

// Works on a bare ServerConnection, where the other commands go through ConnectServer and get a
// store. It ends at the first step that fails, and the message of success is printed only after
// the schema call has returned true.
int RunServerSetup(ToolContext& context, const QStringList& arguments)
{
    QCommandLineParser parser;
    const Command& command = *CommandNamed(u"server-setup");
    if (const int exit = ParseArguments(context, command, parser, arguments); exit >= 0)
        return exit;
    if (!parser.positionalArguments().isEmpty())
        return Fail(context,
                    QStringLiteral("server-setup: unexpected argument: %1").arg(parser.positionalArguments().first()),
                    ExitUsage);
    // There is no local counterpart to set up, so a run without a server is a usage error here,
    // while other commands fall back to the local archive.
    if (context.server.isEmpty())
        return Fail(context, QStringLiteral("server-setup needs --server CONNINFO (or the ArchiveServer setting)"),
                    ExitUsage);
    archive::ServerConnection connection;
    QString error;
    TerminalPassword passwords;
    if (!connection.Open(context.server, &error, &passwords))
        return Fail(context, error);
    if (!archive::SetUpServerSchema(connection, &error))
        return Fail(context, QStringLiteral("server-setup: %1").arg(error));
    Output out;
    // Both version numbers are the program's own and aren't read back from the server. The role
    // names are plain text in this message, so they have to be changed along with the roles the
    // schema uses.
    const QString done =
        QStringLiteral("The archive on the server is set up (schema %1, server schema %2); grant kovparlex_listener, "
                       "kovparlex_archiver or kovparlex_supervisor to each login role.\n")
            .arg(archive::ArchiveDatabase::CurrentSchemaVersion())
            .arg(archive::CurrentServerSchemaVersion());
    // If printing fails the set-up still stands; the status then tells of the output alone.
    return out.Add(done.toLocal8Bit()) && out.Finish() ? ExitDone : OutputFailed(context);
}

} // namespace kp::archivetool
