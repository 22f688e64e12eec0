#include "program/ProgramOptions.h"

#include "platform/ProductVersion.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

namespace kp {
namespace {

const QCommandLineOption& HelpOption()
{
    static const QCommandLineOption option(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    return option;
}

const QCommandLineOption& VersionOption()
{
    static const QCommandLineOption option(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    return option;
}

// Long options may have one dash as well, as Qt's own (-platform) do, so a
// Qt option is never read as a bundle of short ones (-reverse is not -v).
void Prepare(QCommandLineParser& parser)
{
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption(HelpOption());
    parser.addOption(VersionOption());
}

} // namespace

InformationRequest FindInformationRequest(const QStringList& arguments)
{
    QCommandLineParser parser;
    Prepare(parser);
    // Qt's options are unknown here and make parse() fail; the options that
    // matter are recorded all the same.
    parser.parse(arguments);
    if (parser.isSet(HelpOption()))
        return InformationRequest::Help;
    if (parser.isSet(VersionOption()))
        return InformationRequest::Version;
    return InformationRequest::None;
}

QString UnexpectedArgumentsError(const QStringList& arguments)
{
    QCommandLineParser parser;
    Prepare(parser);
    if (!parser.parse(arguments))
        return parser.errorText();
    const QStringList extra = parser.positionalArguments();
    if (!extra.isEmpty())
        return QStringLiteral("Unexpected argument '%1'.").arg(extra.constFirst());
    return {};
}

QString ProgramHelpText()
{
    return QStringLiteral("Usage: kovparlex [Qt options]\n"
                          "       kovparlex --help | --version\n"
                          "\n"
                          "Kov Parlex, the companion program of the Kov Call Tessel telephone call\n"
                          "recorder: finds the recorder's memory card and lists, plays, copies, imports\n"
                          "and deletes its calls, and updates the recorder's firmware.\n"
                          "\n"
                          "Options:\n"
                          "  -h, --help     Show this help and exit.\n"
                          "  -v, --version  Show the version and exit.\n"
                          "\n"
                          "Qt's standard options (-platform NAME, -style NAME, -display DISPLAY, ...)\n"
                          "are accepted. See kovparlex(1) for the files the program reads and writes.\n");
}

QString ProgramVersionText()
{
    return QStringLiteral("kovparlex %1\n").arg(QLatin1String(kProductVersionText));
}

} // namespace kp
