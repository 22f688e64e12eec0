// kovparlex-calls: prints a call log as CSV, archives a card's calls, and
// lists the call archive.
//
//   kovparlex-calls [--sort COLUMN [--order asc|desc]] FILE
//   kovparlex-calls --archive-from FOLDER [--wait SECONDS]
//   kovparlex-calls --archive [--sort COLUMN [--order asc|desc]]
//   kovparlex-calls --help | --version
//
// Exit status 0 on success, 1 when a file cannot be read or written (or an
// archiving run did not finish), 2 for bad arguments, 75 when another
// program kept the archive busy for longer than --wait allows.

#include "archive/CallsCsv.h"

#include "archive/ArchiveFolder.h"
#include "archivetool/ArchiveStores.h"
#include "archivetool/ArchiveTasks.h"
#include "archivetool/ProgramNames.h"
#include "calllog/CallList.h"
#include "calllog/CallLogFile.h"
#include "platform/ProductVersion.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

constexpr int kDefaultWaitSeconds = kp::archivetool::kDefaultWaitSeconds;

constexpr const char* kUsage =
    "usage: kovparlex-calls [--sort COLUMN [--order asc|desc]] FILE\n"
    "       kovparlex-calls [--server CONNINFO] --archive-from FOLDER [--wait SECONDS]\n"
    "       kovparlex-calls [--server CONNINFO] --archive [--sort COLUMN [--order asc|desc]]\n"
    "       kovparlex-calls --help | --version\n"
    "  COLUMN: dir, rec, imp, datetime, callerid, callduration, recduration, filename\n"
    "  Prints the calls of a CallLog.dat as CSV. Without --sort the calls come\n"
    "  newest first; --sort without --order sorts ascending.\n"
    "  --archive-from FOLDER  archive the calls of FOLDER/CallLog.dat (a card's\n"
    "                         root or a copy) with their recordings, and print\n"
    "                         what was done\n"
    "  --wait SECONDS         how long to wait while another program writes to\n"
    "                         the archive (default 30)\n"
    "  --archive              print the archived calls as CSV, with each call's\n"
    "                         note and archived recording\n"
    "  --server CONNINFO      the archive on a database server (a libpq\n"
    "                         connection string) instead of the ArchiveServer\n"
    "                         setting; '' for this computer's archive\n"
    "  -h, --help     show this help and exit\n"
    "  -v, --version  show the version and exit\n";

int usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

// Takes the value of an option given as "--name VALUE" or "--name=VALUE".
bool optionValue(const QStringList& args, qsizetype& i, const QString& name, QString* value)
{
    const QString& arg = args[i];
    if (arg == name) {
        if (i + 1 >= args.size())
            return false;
        *value = args[++i];
        return true;
    }
    *value = arg.mid(name.size() + 1);
    return true;
}

bool isOption(const QString& arg, const char* name)
{
    return arg == QLatin1String(name) || arg.startsWith(QLatin1String(name) + QLatin1Char('='));
}

bool writeOut(const QByteArray& bytes)
{
    return std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout) ==
        static_cast<std::size_t>(bytes.size());
}

int outputFailed()
{
    std::fprintf(stderr, "kovparlex-calls: standard output: %s\n", std::strerror(errno));
    return 1;
}

// Lines collected and written in large pieces.
class Output {
public:
    bool Add(const QByteArray& line)
    {
        m_buffer += line;
        if (m_buffer.size() < (1 << 20))
            return true;
        const bool ok = writeOut(m_buffer);
        m_buffer.clear();
        return ok;
    }
    bool Finish() { return writeOut(m_buffer) && std::fflush(stdout) == 0; }

private:
    QByteArray m_buffer;
};

int listCallLog(const QString& file, int column, bool descending)
{
    CCallList list;
    if (!list.Load(file)) {
        std::fprintf(stderr, "kovparlex-calls: %s: %s\n", qPrintable(file), qPrintable(list.LastError()));
        return 1;
    }
    if (column >= 0)
        list.Sort(column, descending);
    Output out;
    bool ok = out.Add(kp::CsvHeaderLine());
    for (int row = 0; row < list.Count() && ok; ++row)
        ok = out.Add(kp::CsvLine(list, row));
    return ok && out.Finish() ? 0 : outputFailed();
}

// The archive's tasks, as kovparlex-archive's add and list run them; the
// archive's folder follows the program's names, which a branding library may
// change.
int runArchiveTask(const std::function<int(const kp::archivetool::ToolContext&)>& task, bool haveServer,
                   const QString& server)
{
    kp::archivetool::ToolContext context;
    context.programName = QStringLiteral("kovparlex-calls");
    kp::archivetool::ProgramNames names;
    QString error;
    if (!names.SetUp(&error))
        return kp::archivetool::Fail(context, error);
    context.archiveFolder = kp::archive::DefaultArchiveFolder();
    context.server = haveServer ? server : kp::archivetool::ConfiguredServer();
    return task(context);
}

} // namespace

int main(int argc, char** argv)
{
    // Qt's SQL drivers are plugins, which need the application object.
    QCoreApplication app(argc, argv);
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    QString file;
    QString sortName;
    QString orderName;
    QString archiveFolder;
    QString waitText;
    bool haveSort = false;
    bool haveOrder = false;
    bool haveArchiveFrom = false;
    bool haveWait = false;
    bool listArchived = false;
    bool endOfOptions = false;
    QString server;
    bool haveServer = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (!endOfOptions && (arg == QLatin1String("-h") || arg == QLatin1String("--help")))
            return std::fputs(kUsage, stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
        if (!endOfOptions && (arg == QLatin1String("-v") || arg == QLatin1String("--version")))
            return std::printf("kovparlex-calls %s\n", kp::kProductVersionText) > 0 && std::fflush(stdout) == 0 ? 0 : 1;
        if (!endOfOptions && arg == QLatin1String("--")) {
            endOfOptions = true;
        } else if (!endOfOptions && isOption(arg, "--sort")) {
            if (haveSort || !optionValue(args, i, QStringLiteral("--sort"), &sortName))
                return usage();
            haveSort = true;
        } else if (!endOfOptions && isOption(arg, "--order")) {
            if (haveOrder || !optionValue(args, i, QStringLiteral("--order"), &orderName))
                return usage();
            haveOrder = true;
        } else if (!endOfOptions && isOption(arg, "--archive-from")) {
            if (haveArchiveFrom || !optionValue(args, i, QStringLiteral("--archive-from"), &archiveFolder) ||
                archiveFolder.isEmpty())
                return usage();
            haveArchiveFrom = true;
        } else if (!endOfOptions && isOption(arg, "--wait")) {
            if (haveWait || !optionValue(args, i, QStringLiteral("--wait"), &waitText))
                return usage();
            haveWait = true;
        } else if (!endOfOptions && isOption(arg, "--server")) {
            if (haveServer || !optionValue(args, i, QStringLiteral("--server"), &server))
                return usage();
            haveServer = true;
        } else if (!endOfOptions && arg == QLatin1String("--archive")) {
            if (listArchived)
                return usage();
            listArchived = true;
        } else if (!endOfOptions && arg.startsWith(QLatin1Char('-')) && arg.size() > 1) {
            return usage();
        } else {
            if (!file.isNull())
                return usage();
            file = arg;
        }
    }

    // One task at a time, each with its own options.
    const int tasks = int(!file.isNull()) + int(haveArchiveFrom) + int(listArchived);
    if (tasks != 1 || (haveServer && !file.isNull()) || (haveOrder && !haveSort) || (haveWait && !haveArchiveFrom) ||
        (haveArchiveFrom && haveSort) || (!file.isNull() && file.isEmpty()))
        return usage();
    int column = -1;
    bool descending = false;
    if (haveSort) {
        column = kp::CsvColumnByName(sortName);
        if (column < 0)
            return usage();
        if (haveOrder) {
            if (orderName == QLatin1String("desc"))
                descending = true;
            else if (orderName != QLatin1String("asc"))
                return usage();
        }
    }

    if (haveArchiveFrom) {
        int waitSeconds = kDefaultWaitSeconds;
        if (haveWait) {
            bool ok = false;
            waitSeconds = waitText.toInt(&ok);
            if (!ok || waitSeconds < 0 || waitSeconds > 24 * 3600)
                return usage();
        }
        return runArchiveTask(
            [&](const kp::archivetool::ToolContext& context) {
                return kp::archivetool::ArchiveCallsOf(context, archiveFolder, waitSeconds);
            },
            haveServer, server);
    }
    if (listArchived) {
        return runArchiveTask(
            [&](const kp::archivetool::ToolContext& context) {
                return kp::archivetool::ListArchive(context, {.column = column, .descending = descending});
            },
            haveServer, server);
    }
    return listCallLog(file, column, descending);
}
