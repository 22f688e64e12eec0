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
#include "calllog/CallLogCsv.h"
#include "calllog/CallLogFile.h"
#include "platform/ProductVersion.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>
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

bool writeOut(QByteArrayView bytes)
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

// Writes the header and the lines of the records in `order`, each taken by
// `record`.
template<typename Record> bool writeCallLog(const std::vector<std::uint32_t>& order, Record record)
{
    const kp::CallLogCsvWriter writer;
    bool ok = writeOut(kp::CsvHeaderLine());
    constexpr qsizetype kChunk = 1 << 20;
    QByteArray buffer(kChunk + writer.MaxLine(), Qt::Uninitialized);
    char* const begin = buffer.data();
    char* out = begin;
    for (std::size_t i = 0; i < order.size() && ok; ++i) {
        out = writer.Write(record(order[i]), out);
        if (out - begin >= kChunk || i + 1 == order.size()) {
            ok = writeOut(QByteArrayView(begin, out - begin));
            out = begin;
        }
    }
    return ok && std::fflush(stdout) == 0;
}

// A million calls in a fraction of a second: the log is mapped, not copied;
// its order is sorted as indices; a record is decoded when its line is
// written, and the line written as bytes. The orders by text (caller id,
// file name) compare whole records and read the log as the list does.
int listCallLog(const QString& file, int column, bool descending)
{
    const int sortColumn = column >= 0 ? column : int(CCallList::ColDateTime);
    const bool newestFirst = column < 0 || descending;
    CallLogFile::FileIdentity identity;
    QFile log(file);
    const uchar* map = nullptr;
    qint64 size = 0;
    if (sortColumn != CCallList::ColCallerId && sortColumn != CCallList::ColFilename &&
        CallLogFile::Identify(file, &identity) && log.open(QIODevice::ReadOnly)) {
        size = log.size() / CallRecord::Size * CallRecord::Size;
        map = size > 0 ? log.map(0, size) : nullptr;
    }
    if (map) {
        const auto at = [map](std::uint32_t i) {
            return CallRecord::FromBytes(QByteArrayView(map + qint64(i) * CallRecord::Size, CallRecord::Size));
        };
        std::vector<std::uint32_t> used;
        used.reserve(std::size_t(size / CallRecord::Size));
        for (qint64 i = 0; i < size / CallRecord::Size; ++i) {
            if (map[i * CallRecord::Size + CallRecord::OffUsed] != 0)
                used.push_back(std::uint32_t(i));
        }
        std::vector<std::pair<std::int64_t, std::uint32_t>> keyed(used.size());
        // The keys from the stored bytes, as CallRecord decodes them.
        for (std::size_t i = 0; i < used.size(); ++i) {
            const uchar* r = map + qint64(used[i]) * CallRecord::Size;
            const auto seconds = [r](int offset) { return r[offset] * 3600 + r[offset + 1] * 60 + r[offset + 2]; };
            std::int64_t key = 0;
            switch (sortColumn) {
            case CCallList::ColDir:
                key = r[CallRecord::OffCallType];
                break;
            case CCallList::ColRec:
                key = r[CallRecord::OffRecorded];
                break;
            case CCallList::ColImp:
                key = r[CallRecord::OffImportant];
                break;
            case CCallList::ColCallDuration:
                key = seconds(CallRecord::OffCallHours);
                break;
            case CCallList::ColRecDuration:
                key = seconds(CallRecord::OffRecHours);
                break;
            default:
                key = kp::CallTimeKey(2000 + r[CallRecord::OffYear], r[CallRecord::OffMonth], r[CallRecord::OffDay],
                                      r[CallRecord::OffHour], r[CallRecord::OffMinute]);
                break;
            }
            keyed[i] = {newestFirst ? -key : key, used[i]};
        }
        std::sort(keyed.begin(), keyed.end());
        for (std::size_t i = 0; i < keyed.size(); ++i)
            used[i] = keyed[i].second;
        return writeCallLog(used, at) ? 0 : outputFailed();
    }

    CallRecords records;
    QString error;
    if (!CallLogFile::Read(file, &records, &error)) {
        std::fprintf(stderr, "kovparlex-calls: %s: %s\n", qPrintable(file), qPrintable(error));
        return 1;
    }
    const std::vector<std::uint32_t> order = CCallList::SortedOrder(records, sortColumn, newestFirst);
    return writeCallLog(order, [&records](std::uint32_t i) -> const CallRecord& { return records[i]; })
        ? 0
        : outputFailed();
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
                kp::archivetool::ListOptions options;
                options.column = task.column;
                options.descending = task.descending;
                return kp::archivetool::ListArchive(context, options);
            },
            task.haveServer, task.server);
    case Task::Kind::ListLog:
        break;
    }
    return listCallLog(task.file, task.column, task.descending);
}
