// kovparlex-archive: manages the call archive from the command line, a
// command and its options:
//
//   kovparlex-archive [--server CONNINFO | --archive-dir DIR] COMMAND [OPTIONS]
//   kovparlex-archive COMMAND --help
//   kovparlex-archive --help | --version
//
// CSV (UTF-8, one header line) on standard output, one-line messages on
// standard error. Exit status: 0 done; 1 failed, or damage found; 2 bad
// arguments; 75 the archive is busy; 77 not allowed.

#include "archivetool/ArchiveStores.h"
#include "archivetool/ArchiveTool.h"
#include "archivetool/ProgramNames.h"

#include "archive/ArchiveFolder.h"
#include "platform/ProductVersion.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

#include <cstdio>

using namespace kp::archivetool;

namespace {

QString Usage()
{
    QString text =
        QStringLiteral("usage: kovparlex-archive [--server CONNINFO | --archive-dir DIR] COMMAND [OPTIONS]\n"
                       "       kovparlex-archive COMMAND --help\n"
                       "       kovparlex-archive --help | --version\n"
                       "Manages the call archive.\n\n"
                       "Options:\n"
                       "  --archive-dir DIR   the local archive in DIR (a backup, say) instead of the default\n"
                       "  --server CONNINFO   the archive on a database server (a libpq connection string)\n"
                       "  -h, --help          show this help and exit\n"
                       "  -v, --version       show the version and exit\n\n"
                       "Commands:\n");
    for (const Command& command : Commands())
        text += QStringLiteral("  %1\n      %2\n")
                    .arg(QString::fromUtf8(command.usage), QString::fromUtf8(command.summary));
    return text;
}

int Print(FILE* stream, const QString& text)
{
    return std::fputs(text.toLocal8Bit().constData(), stream) >= 0 && std::fflush(stream) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    // Qt's SQL drivers are plugins, which need the application object.
    QCoreApplication app(argc, argv);
    ToolContext context;
    context.programName = QStringLiteral("kovparlex-archive");

    QCommandLineParser parser;
    // Everything from the command's name on is the command's.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")}, QString());
    const QCommandLineOption archiveDir(QStringLiteral("archive-dir"), QString(), QStringLiteral("DIR"));
    const QCommandLineOption server(QStringLiteral("server"), QString(), QStringLiteral("CONNINFO"));
    parser.addOptions({help, version, archiveDir, server});
    if (!parser.parse(app.arguments())) {
        Fail(context, parser.errorText(), ExitUsage);
        Print(stderr, Usage());
        return ExitUsage;
    }
    if (parser.isSet(help))
        return Print(stdout, Usage());
    if (parser.isSet(version))
        return Print(stdout, QStringLiteral("kovparlex-archive %1\n").arg(QLatin1String(kp::kProductVersionText)));

    QStringList arguments = parser.positionalArguments();
    if (arguments.isEmpty()) {
        Print(stderr, Usage());
        return ExitUsage;
    }
    const QString name = arguments.takeFirst();
    const Command* command = CommandNamed(name);
    if (!command)
        return Fail(context, QStringLiteral("unknown command: %1 (kovparlex-archive --help lists them)").arg(name),
                    ExitUsage);
    // copy-to-server alone reads one and writes the other.
    if (parser.isSet(archiveDir) && parser.isSet(server) && name != QLatin1String("copy-to-server"))
        return Fail(context, QStringLiteral("--archive-dir and --server exclude each other"), ExitUsage);
    if (parser.isSet(archiveDir) && parser.value(archiveDir).isEmpty())
        return Fail(context, QStringLiteral("bad value for --archive-dir: it is empty"), ExitUsage);

    ProgramNames names;
    QString error;
    if (!names.SetUp(&error))
        return Fail(context, error);
    context.archiveFolder =
        parser.isSet(archiveDir) ? QDir(parser.value(archiveDir)).absolutePath() : kp::archive::DefaultArchiveFolder();
    // --server for this run, else the setting; `--server ''`: the local archive.
    context.server = parser.isSet(server) ? parser.value(server) : ConfiguredServer();
    if (parser.isSet(archiveDir) && name != QLatin1String("copy-to-server"))
        context.server.clear();
    return command->run(context, arguments);
}
