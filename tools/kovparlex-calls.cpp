// kovparlex-calls: prints a call log as CSV.
//
//   kovparlex-calls [--sort COLUMN [--order asc|desc]] FILE
//   kovparlex-calls --help | --version
//
// Exit status 0 on success, 1 when the file cannot be read or the output
// cannot be written, 2 for bad arguments.

#include "CallsCsv.h"

#include "calllog/CallList.h"
#include "platform/ProductVersion.h"

#include <QString>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kUsage =
    "usage: kovparlex-calls [--sort COLUMN [--order asc|desc]] FILE\n"
    "       kovparlex-calls --help | --version\n"
    "  COLUMN: dir, rec, imp, datetime, callerid, callduration, recduration, filename\n"
    "  Prints the calls of a CallLog.dat as CSV. Without --sort the calls come\n"
    "  newest first; --sort without --order sorts ascending.\n"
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

bool writeOut(const QByteArray& bytes)
{
    return std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout) == static_cast<std::size_t>(bytes.size());
}

} // namespace

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    QString file;
    QString sortName;
    QString orderName;
    bool haveSort = false;
    bool haveOrder = false;
    bool endOfOptions = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (!endOfOptions && (arg == QLatin1String("-h") || arg == QLatin1String("--help")))
            return std::fputs(kUsage, stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
        if (!endOfOptions && (arg == QLatin1String("-v") || arg == QLatin1String("--version")))
            return std::printf("kovparlex-calls %s\n", kp::kProductVersionText) > 0 && std::fflush(stdout) == 0 ? 0 : 1;
        if (!endOfOptions && arg == QLatin1String("--")) {
            endOfOptions = true;
        } else if (!endOfOptions && (arg == QLatin1String("--sort") || arg.startsWith(QLatin1String("--sort=")))) {
            if (haveSort || !optionValue(args, i, QStringLiteral("--sort"), &sortName))
                return usage();
            haveSort = true;
        } else if (!endOfOptions && (arg == QLatin1String("--order") || arg.startsWith(QLatin1String("--order=")))) {
            if (haveOrder || !optionValue(args, i, QStringLiteral("--order"), &orderName))
                return usage();
            haveOrder = true;
        } else if (!endOfOptions && arg.startsWith(QLatin1Char('-')) && arg.size() > 1) {
            return usage();
        } else {
            if (!file.isNull())
                return usage();
            file = arg;
        }
    }
    if (file.isEmpty() || (haveOrder && !haveSort))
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

    CCallList list;
    if (!list.Load(file)) {
        std::fprintf(stderr, "kovparlex-calls: %s: %s\n", qPrintable(file), qPrintable(list.LastError()));
        return 1;
    }
    if (column >= 0)
        list.Sort(column, descending);

    QByteArray out = kp::CsvHeaderLine();
    bool ok = true;
    for (int row = 0; row < list.Count() && ok; ++row) {
        out += kp::CsvLine(list, row);
        if (out.size() >= (1 << 20)) {
            ok = writeOut(out);
            out.clear();
        }
    }
    ok = ok && writeOut(out) && std::fflush(stdout) == 0;
    if (!ok) {
        std::fprintf(stderr, "kovparlex-calls: standard output: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}
