// Play works out of the box: the companion player's setting, put in place by
// the install rules, names xdg-open, and Play hands the recording to whatever
// xdg-open is first on PATH. Here that is a stand-in that writes down what it
// was given; the program is the real start-up with its real player start.
#include "support/RunProgram.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(ShippedPlayer, PlayOpensTheRecordingWithTheDesktopsOpener)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString dest = root.filePath(QStringLiteral("dest"));

    // The companion player's setting, by the install rules themselves.
    QProcessEnvironment installEnv = QProcessEnvironment::systemEnvironment();
    installEnv.insert(QStringLiteral("DESTDIR"), dest);
    const kptest::ProgramRun install = kptest::RunProgram(QStringLiteral("cmake"),
                                                          {QStringLiteral("--install"), QStringLiteral(KP_BUILD_DIR),
                                                           QStringLiteral("--component"), QStringLiteral("settings")},
                                                          installEnv);
    ASSERT_EQ(install.exitCode, 0) << install.out.toStdString() << install.err.toStdString();
    const QString xdgConfigDirs = dest + QStringLiteral("/etc/xdg");
    ASSERT_TRUE(QFileInfo::exists(xdgConfigDirs + QStringLiteral("/Keldane/Kov Desktop/Configuration/global.xml")));

    // A sample card, and the stand-in opener first on PATH.
    const QString card = root.filePath(QStringLiteral("card"));
    ASSERT_EQ(kptest::RunProgram(QStringLiteral(KP_DEMO_CARD_TOOL), {card}).exitCode, 0);
    const QString bin = root.filePath(QStringLiteral("bin"));
    const QString received = root.filePath(QStringLiteral("received"));
    QDir().mkpath(bin);
    {
        QFile opener(bin + QStringLiteral("/xdg-open"));
        ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
        opener.write("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"$KP_RECEIVED.part\"\nmv \"$KP_RECEIVED.part\" "
                     "\"$KP_RECEIVED\"\n");
        opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString home = root.filePath(QStringLiteral("home"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_CONFIG_DIRS"), xdgConfigDirs);
    env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_DOCUMENTS_DIR"), home + QStringLiteral("/Documents"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("PATH"), bin + u':' + env.value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("KP_RECEIVED"), received);
    QDir().mkpath(root.filePath(QStringLiteral("runtime")));
    QFile::setPermissions(root.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const kptest::ProgramRun run =
        kptest::RunProgram(QStringLiteral(KP_APP_HARNESS), {QStringLiteral("play"), card}, env);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("played\n")) << run.out.toStdString();
    EXPECT_FALSE(run.out.contains("message ")) << run.out.toStdString();

    // The opener runs on its own; the program does not wait for it.
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo::exists(received) && waited.elapsed() < 10000)
        QThread::msleep(20);
    // One argument: the full path of the newest call's recording.
    EXPECT_EQ(ReadAll(received).toStdString(),
              ("1\n" + QFile::encodeName(card) + "/2026/12/rec001.wav\n").toStdString());
}

} // namespace
