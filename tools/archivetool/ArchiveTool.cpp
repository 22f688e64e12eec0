/*
 * The groundwork under the commands: it looks a command up, parses its arguments, reports on
 * standard error and sends results to standard output. A command calls ParseArguments first and
 * goes on only when that returns -1. It then gathers its lines in an Output and must end with
 * Finish, or the last piece stays in memory and is lost. When a write fails, OutputFailed turns
 * errno into the message, so it has to come straight after the failure.
 */
#include "archivetool/ArchiveTool.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kp::archivetool {

namespace {

bool WriteOut(const QByteArray& bytes)
{
    return std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout) ==
        static_cast<std::size_t>(bytes.size());
}

} // namespace

int Fail(const ToolContext& context, const QString& message, int exit)
{
    std::fprintf(stderr, "%s: %s\n", qPrintable(context.programName), qPrintable(message));
    return exit;
}

bool Output::Add(const QByteArray& line)
{
    // Lines are held until they reach 1 << 20 bytes (1 MiB), so true may mean only that the line
    // was stored.
    m_buffer += line;
    if (m_buffer.size() < (1 << 20))
        return true;
    const bool ok = WriteOut(m_buffer);
    // Cleared even after a failed write. Callers must therefore remember a false, because a later
    // Finish could find an empty buffer and succeed.
    m_buffer.clear();
    return ok;
}

bool Output::Finish()
{
    const bool ok = WriteOut(m_buffer);
    m_buffer.clear();
    // fwrite may only fill the C library's own buffer, so an error such as a full disk can first
    // show at fflush.
    return ok && std::fflush(stdout) == 0;
}

int OutputFailed(const ToolContext& context)
{
    return Fail(context, QStringLiteral("standard output: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
}

const Command* CommandNamed(QStringView name)
{
    for (const Command& command : Commands()) {
        if (name == QLatin1String(command.name))
            return &command;
    }
    return nullptr;
}

int ParseArguments(const ToolContext& context, const Command& command, QCommandLineParser& parser,
                   const QStringList& arguments)
{
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this command's help and exit."));
    parser.addOption(help);
    parser.setApplicationDescription(QString::fromUtf8(command.summary));
    // parse() skips the first element as the program's name, so the command's name fills that
    // place. Unlike process(), it returns on an error and leaves the exit status to the caller.
    if (!parser.parse(QStringList{QString::fromUtf8(command.name)} + arguments))
        return Fail(context, QStringLiteral("%1: %2").arg(QString::fromUtf8(command.name), parser.errorText()),
                    ExitUsage);
    if (parser.isSet(help)) {
        // Qt's help names the program; ours begins with the command's usage.
        QString text = parser.helpText();
        // Without a newline this is -1, and mid(0) below then keeps the whole text.
        const qsizetype firstLineEnd = text.indexOf(QLatin1Char('\n'));
        text = QStringLiteral("usage: %1 %2\n").arg(context.programName, QString::fromUtf8(command.usage)) +
            text.mid(firstLineEnd + 1);
        const QByteArray bytes = text.toLocal8Bit();
        return WriteOut(bytes) && std::fflush(stdout) == 0 ? ExitDone : OutputFailed(context);
    }
    // Below every status in Exit, so callers can test for >= 0 to stop.
    return -1;
}

bool IntegerOption(const ToolContext& context, const QCommandLineParser& parser, const QString& name, int minimum,
                   int maximum, int* value)
{
    const QString text = parser.value(name);
    bool ok = false;
    const int number = text.toInt(&ok);
    // toInt gives 0 on bad text, which may lie within the range, so ok is tested as well. On
    // failure *value keeps what it held.
    if (!ok || number < minimum || number > maximum) {
        Fail(context, QStringLiteral("bad value for --%1: %2").arg(name, text), ExitUsage);
        return false;
    }
    *value = number;
    return true;
}

} // namespace kp::archivetool
