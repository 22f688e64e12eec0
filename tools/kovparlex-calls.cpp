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

#include <QCommandLineParser>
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

// The command line: one task, each with its own options. A mistake is named
// on standard error, followed by the usage, with exit status 2.
struct Task {
    enum class Kind { ListLog, ArchiveFrom, ListArchive } kind = Kind::ListLog;
    QString file;
    QString archiveFolder;
    int waitSeconds = kDefaultWaitSeconds;
    int column = -1;
    bool descending = false;
    // --server for this run (haveServer; empty: the local archive), else the
    // ArchiveServer setting.
    bool haveServer = false;
    QString server;
};

int badArguments(const QString& what)
{
    std::fprintf(stderr, "kovparlex-calls: %s\n", qPrintable(what));
    return usage();
}

// Reads `args` (the program's name first) into `task`; an empty text when
// they make one task, else what is wrong.
QString parseArguments(const QStringList& args, Task* task, bool* help, bool* version)
{
    QCommandLineParser parser;
    const QCommandLineOption helpOption(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption versionOption(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    const QCommandLineOption sort(QStringLiteral("sort"), {}, QStringLiteral("COLUMN"));
    const QCommandLineOption order(QStringLiteral("order"), {}, QStringLiteral("asc|desc"));
    const QCommandLineOption archiveFrom(QStringLiteral("archive-from"), {}, QStringLiteral("FOLDER"));
    const QCommandLineOption wait(QStringLiteral("wait"), {}, QStringLiteral("SECONDS"));
    const QCommandLineOption archive(QStringLiteral("archive"));
    const QCommandLineOption server(QStringLiteral("server"), {}, QStringLiteral("CONNINFO"));
    parser.addOptions({helpOption, versionOption, sort, order, archiveFrom, wait, archive, server});
    parser.addPositionalArgument(QStringLiteral("FILE"), {});
    // Short options are never run together ("-hv" is no option); the value
    // after an option that takes one may start with a dash.
    const QStringList takingValues = {QStringLiteral("--sort"), QStringLiteral("--order"),
                                      QStringLiteral("--archive-from"), QStringLiteral("--wait"),
                                      QStringLiteral("--server")};
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == QLatin1String("--"))
            break;
        if (takingValues.contains(arg))
            ++i;
        else if (arg.size() > 2 && arg.startsWith(QLatin1Char('-')) && arg[1] != QLatin1Char('-'))
            return QStringLiteral("unknown option: %1").arg(arg);
    }
    if (!parser.parse(args))
        return parser.errorText();
    // Help and version are answered whatever else was given.
    *help = parser.isSet(helpOption);
    *version = parser.isSet(versionOption);
    if (*help || *version)
        return {};

    for (const QCommandLineOption* once : {&sort, &order, &archiveFrom, &wait, &server}) {
        if (parser.values(*once).size() > 1)
            return QStringLiteral("--%1 given more than once").arg(once->names().constFirst());
    }
    if (parser.optionNames().count(QStringLiteral("archive")) > 1)
        return QStringLiteral("--archive given more than once");
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1)
        return QStringLiteral("one call log at a time: %1").arg(files.join(QLatin1Char(' ')));

    const bool haveSort = parser.isSet(sort);
    const bool haveArchiveFrom = parser.isSet(archiveFrom);
    const bool listArchived = parser.isSet(archive);
    const int tasks = int(!files.isEmpty()) + int(haveArchiveFrom) + int(listArchived);
    if (tasks == 0)
        return QStringLiteral("nothing to do");
    if (tasks > 1)
        return QStringLiteral("one task at a time: a FILE, --archive-from or --archive");
    if (parser.isSet(order) && !haveSort)
        return QStringLiteral("--order without --sort");
    if (parser.isSet(wait) && !haveArchiveFrom)
        return QStringLiteral("--wait without --archive-from");
    if (haveArchiveFrom && haveSort)
        return QStringLiteral("--sort does not go with --archive-from");
    if (parser.isSet(server) && !haveArchiveFrom && !listArchived)
        return QStringLiteral("--server goes with --archive-from or --archive");
    task->haveServer = parser.isSet(server);
    task->server = parser.value(server);

    if (haveSort) {
        const QString name = parser.value(sort);
        task->column = kp::CsvColumnByName(name);
        if (task->column < 0)
            return QStringLiteral("unknown column: %1").arg(name);
        const QString direction = parser.value(order);
        if (direction == QLatin1String("desc"))
            task->descending = true;
        else if (parser.isSet(order) && direction != QLatin1String("asc"))
            return QStringLiteral("unknown order: %1").arg(direction);
    }
    if (haveArchiveFrom) {
        task->kind = Task::Kind::ArchiveFrom;
        task->archiveFolder = parser.value(archiveFrom);
        if (task->archiveFolder.isEmpty())
            return QStringLiteral("--archive-from needs a folder");
        if (parser.isSet(wait)) {
            const QString text = parser.value(wait);
            bool ok = false;
            task->waitSeconds = text.toInt(&ok);
            if (!ok || task->waitSeconds < 0 || task->waitSeconds > 24 * 3600)
                return QStringLiteral("bad number of seconds: %1").arg(text);
        }
    } else if (listArchived) {
        task->kind = Task::Kind::ListArchive;
    } else {
        task->file = files.constFirst();
        if (task->file.isEmpty())
            return QStringLiteral("an empty file name");
    }
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    // Qt's SQL drivers are plugins, which need the application object.
    QCoreApplication app(argc, argv);
    Task task;
    bool help = false;
    bool version = false;
    if (const QString wrong = parseArguments(QCoreApplication::arguments(), &task, &help, &version); !wrong.isEmpty())
        return badArguments(wrong);
    if (help)
        return std::fputs(kUsage, stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
    if (version)
        return std::printf("kovparlex-calls %s\n", kp::kProductVersionText) > 0 && std::fflush(stdout) == 0 ? 0 : 1;
    switch (task.kind) {
    case Task::Kind::ArchiveFrom:
        return runArchiveTask(
            [&](const kp::archivetool::ToolContext& context) {
                return kp::archivetool::ArchiveCallsOf(context, task.archiveFolder, task.waitSeconds);
            },
            task.haveServer, task.server);
    case Task::Kind::ListArchive:
        return runArchiveTask(
            [&](const kp::archivetool::ToolContext& context) {
                return kp::archivetool::ListArchive(context, {.column = task.column, .descending = task.descending});
            },
            task.haveServer, task.server);
    case Task::Kind::ListLog:
        break;
    }
    return listCallLog(task.file, task.column, task.descending);
}
