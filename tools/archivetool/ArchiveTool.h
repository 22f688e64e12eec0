#pragma once
// What every command of kovparlex-archive (and the archive tasks of
// kovparlex-calls) is given, and how it answers: CSV on standard output,
// one-line messages on standard error, an exit status.

#include <QByteArray>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <vector>

namespace kp::archivetool {

// The exit statuses scripts rely on.
enum Exit : int {
    ExitDone = 0,
    ExitFailed = 1, // failed, or damage found
    ExitUsage = 2,
    ExitBusy = 75,       // EX_TEMPFAIL: another program kept the archive busy
    ExitNotAllowed = 77, // EX_NOPERM: a server role without the right
};

struct ToolContext {
    // The tool's name, before every message on standard error.
    QString programName;
    // The local archive's folder: --archive-dir, else the default one.
    QString archiveFolder;
    // A server's libpq connection string (--server, else the ArchiveServer
    // setting); empty for the local archive.
    QString server;
};

// "PROGRAM: MESSAGE" on standard error; returns `exit`.
int Fail(const ToolContext& context, const QString& message, int exit = ExitFailed);

// Standard output, written in large pieces.
class Output {
public:
    bool Add(const QByteArray& line);
    // Writes what is left and flushes.
    bool Finish();

private:
    QByteArray m_buffer;
};
// Reports a failed write of standard output; returns ExitFailed.
int OutputFailed(const ToolContext& context);

// A command of kovparlex-archive: its name, its usage line, what it does,
// and the function that runs it with the arguments after its name.
struct Command {
    const char* name;
    const char* usage;
    const char* summary;
    int (*run)(ToolContext& context, const QStringList& arguments);
};

// Every command, in the order the help lists them (Commands.cpp).
const std::vector<Command>& Commands();
// The command called `name`, or null.
const Command* CommandNamed(QStringView name);

// Parses a command's arguments into `parser`, which holds the command's
// options (this adds --help). Returns -1 to go on; else the exit status: the
// help printed (ExitDone), or a bad argument reported (ExitUsage).
int ParseArguments(const ToolContext& context, const Command& command, QCommandLineParser& parser,
                   const QStringList& arguments);

// Reads a whole number option in [minimum, maximum]; false, reported as
// "PROGRAM: bad value for --NAME: TEXT", when it is not one.
bool IntegerOption(const ToolContext& context, const QCommandLineParser& parser, const QString& name, int minimum,
                   int maximum, int* value);

} // namespace kp::archivetool
