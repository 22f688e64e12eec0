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

#include "CallLogCsv.h"

#include "archive/ArchiveFolder.h"
#include "archivetool/ArchiveTasks.h"
#include "archivetool/ProgramNames.h"
#include "calllog/CallList.h"
#include "calllog/CallLogFile.h"
#include "platform/ProductVersion.h"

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

constexpr const char* kUsage = "usage: kovparlex-calls [--sort COLUMN [--order asc|desc]] FILE\n"
                               "       kovparlex-calls --archive-from FOLDER [--wait SECONDS]\n"
                               "       kovparlex-calls --archive [--sort COLUMN [--order asc|desc]]\n"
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
int runArchiveTask(const std::function<int(const kp::archivetool::ToolContext&)>& task)
{
    kp::archivetool::ToolContext context;
    context.programName = QStringLiteral("kovparlex-calls");
    kp::archivetool::ProgramNames names;
    QString error;
    if (!names.SetUp(&error))
        return kp::archivetool::Fail(context, error);
    context.archiveFolder = kp::archive::DefaultArchiveFolder();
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
    if (tasks != 1 || (haveOrder && !haveSort) || (haveWait && !haveArchiveFrom) || (haveArchiveFrom && haveSort) ||
        (!file.isNull() && file.isEmpty()))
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
        return runArchiveTask([&](const kp::archivetool::ToolContext& context) {
            return kp::archivetool::ArchiveCallsOf(context, archiveFolder, waitSeconds);
        });
    }
    if (listArchived) {
        return runArchiveTask([&](const kp::archivetool::ToolContext& context) {
            kp::archivetool::ListOptions options;
            options.column = column;
            options.descending = descending;
            return kp::archivetool::ListArchive(context, options);
        });
    }
    return listCallLog(file, column, descending);
}
