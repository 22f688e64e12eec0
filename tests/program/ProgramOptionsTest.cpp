// --help and --version of both programs, run as a user runs them: they print
// and exit 0 without a display, and leave the configuration alone.
#include "platform/ProductVersion.h"
#include "support/RunProgram.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The paths of the two built programs, put in by the build as macros.
const QString kProgram = QStringLiteral(KP_PROGRAM);
const QString kCallsTool = QStringLiteral(KP_CALLS_TOOL);

using Outcome = kptest::ProgramRun;

// Gives each test an empty private root and starts the programs as child processes whose home and
// XDG folders lie below it. What a run leaves on disk can then be listed with Written().
class ProgramOptions : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_root.isValid()); }

    // Runs `program` with a private home and XDG folders and, unless a
    // platform is asked for, no display at all: a window could not open.
    Outcome Start(const QString& program, const QStringList& args, const QString& platform = QString(),
                  const QString& stdoutFile = QString())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // XDG_DOCUMENTS_DIR is dropped as well, so that a value from the tester's session cannot
        // lead outside the private root.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_DOCUMENTS_DIR"})
            env.remove(QString::fromLatin1(name));
        // With xcb and no DISPLAY, Qt cannot finish its start-up, so a program that answers must
        // have done so before creating its application object.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform.isEmpty() ? QStringLiteral("xcb") : platform);
        // The folder is named but not created, so its mere existence after a run shows that the
        // program wrote something.
        const QString home = m_root.filePath(QStringLiteral("home"));
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_CONFIG_DIRS"), m_root.filePath(QStringLiteral("etc-xdg")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_root.filePath(QStringLiteral("runtime")));
        return kptest::RunProgram(program, args, env, stdoutFile);
    }

    // Everything below the private root: nothing may appear there.
    QStringList Written() const
    {
        QStringList all;
        // Hidden and system entries are included because configuration folders and lock files
        // often have names that start with a dot.
        QDirIterator it(m_root.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            all << it.next();
        return all;
    }

    QTemporaryDir m_root;
};

TEST_F(ProgramOptions, HelpAndVersionPrintAndExitWithoutADisplayOrTheConfiguration)
{
    // The whole output is compared, so the line break at the end counts and nothing may be printed
    // beside the version.
    const QByteArray version = QByteArray(kp::kProductVersionText) + '\n';
    struct Case {
        QString program;
        QStringList args;
        QByteArray exactOut; // empty: check `outContains`
        QList<QByteArray> outContains;
    };
    const Case cases[] = {
        {kProgram, {QStringLiteral("--version")}, "kovparlex " + version, {}},
        {kProgram, {QStringLiteral("-v")}, "kovparlex " + version, {}},
        // Qt's own options may stand before it; -reverse is not read as -r -e -v.
        {kProgram,
         {QStringLiteral("-platform"), QStringLiteral("xcb"), QStringLiteral("--version")},
         "kovparlex " + version,
         {}},
        {kProgram, {QStringLiteral("--help")}, {}, {"Usage: kovparlex", "--version", "-platform"}},
        {kProgram, {QStringLiteral("-h")}, {}, {"Usage: kovparlex", "--help"}},
        {kProgram, {QStringLiteral("--bogus"), QStringLiteral("--help")}, {}, {"Usage: kovparlex"}},
        {kCallsTool, {QStringLiteral("--version")}, "kovparlex-calls " + version, {}},
        {kCallsTool, {QStringLiteral("-v")}, "kovparlex-calls " + version, {}},
        {kCallsTool, {QStringLiteral("--help")}, {}, {"usage: kovparlex-calls", "--version", "--sort COLUMN"}},
    };
    for (const Case& c : cases) {
        // Names the program and its arguments in each failure message, as the cases share the same
        // checks.
        const std::string what = (QFileInfo(c.program).fileName() + u' ' + c.args.join(u' ')).toStdString();
        const Outcome r = Start(c.program, c.args);
        EXPECT_EQ(r.exitCode, 0) << what << ": " << r.err.toStdString();
        // Even a warning from Qt on the error stream fails the case.
        EXPECT_EQ(r.err, QByteArray()) << what;
        if (!c.exactOut.isEmpty()) {
            EXPECT_EQ(r.out, c.exactOut) << what;
        }
        for (const QByteArray& part : c.outContains) {
            EXPECT_TRUE(r.out.contains(part)) << what << ": " << r.out.toStdString();
        }
        // The root is shared by the cases of this loop, so something left behind by one would show
        // up in those after it too.
        EXPECT_EQ(Written(), QStringList()) << what << ": no folder, lock, log or configuration is made";
    }
    // -reverse is one of Qt's options, not -r -e -v bundled: without a
    // display the program then stops in Qt's start-up, not with a version.
    const Outcome reverse = Start(kProgram, {QStringLiteral("-reverse")});
    EXPECT_NE(reverse.exitCode, 0);
    // Checked apart from the exit code, because the version could be printed before a failing
    // exit.
    EXPECT_FALSE(reverse.out.contains("kovparlex " + version));
}

TEST_F(ProgramOptions, ArgumentsQtDoesNotTakeAreRefused)
{
    // The offscreen platform lets Qt start without a display, so a failure here comes from the
    // arguments and not from a missing screen.
    const QString offscreen = QStringLiteral("offscreen");
    struct Case {
        QStringList args;
        QByteArray complaint;
    };
    // In the last case Qt takes -style together with its value fusion, and only "extra" is left to
    // complain about.
    const Case cases[] = {
        {{QStringLiteral("--bogus")}, "Unknown option 'bogus'."},
        {{QStringLiteral("/media/card/CallLog.dat")}, "Unexpected argument '/media/card/CallLog.dat'."},
        {{QStringLiteral("-style"), QStringLiteral("fusion"), QStringLiteral("extra")}, "Unexpected argument 'extra'."},
    };
    for (const Case& c : cases) {
        const std::string what = c.args.join(u' ').toStdString();
        const Outcome r = Start(kProgram, c.args, offscreen);
        // 2 stands for wrong arguments, apart from the 1 of an answer that could not be written.
        EXPECT_EQ(r.exitCode, 2) << what;
        EXPECT_EQ(r.out, QByteArray()) << what;
        EXPECT_TRUE(r.err.contains("kovparlex: " + c.complaint)) << what << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("Try 'kovparlex --help'")) << what;
        // The refusal must come before the settings are loaded or saved, as either would need
        // folders below the home.
        EXPECT_FALSE(QDir(m_root.filePath(QStringLiteral("home"))).exists())
            << what << ": the configuration stays untouched";
    }
}

TEST_F(ProgramOptions, AnAnswerThatCannotBeWrittenIsAFailure)
{
    for (const QString& program : {kProgram, kCallsTool}) {
        for (const QString& option : {QStringLiteral("--version"), QStringLiteral("--help")}) {
            // /dev/full opens like any file but fails each write with "no space left". Output is
            // usually buffered, so the program notices only if it checks the result of its final
            // flush.
            const Outcome r = Start(program, {option}, QString(), QStringLiteral("/dev/full"));
            EXPECT_EQ(r.exitCode, 1) << program.toStdString() << ' ' << option.toStdString();
        }
    }
}

} // namespace
