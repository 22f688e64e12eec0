#pragma once
// Runs a program to its end and keeps what it said: for tests of the
// command-line programs.

#include "support/EndWithTest.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace kptest {

struct ProgramRun {
    int exitCode = -1; // -1: did not end normally within 30 s
    QByteArray out;
    QByteArray err;
};

// `env` defaults to this process's environment; with `stdoutFile` set the
// program writes its standard output there instead; `workingDirectory`
// defaults to this process's.
inline ProgramRun RunProgram(const QString& program, const QStringList& args,
                             const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                             const QString& stdoutFile = QString(), const QString& workingDirectory = QString())
{
    QProcess p;
    p.setProcessEnvironment(env);
    if (!workingDirectory.isEmpty())
        p.setWorkingDirectory(workingDirectory);
    if (!stdoutFile.isEmpty())
        p.setStandardOutputFile(stdoutFile);
    EndWithTest(p);
    p.start(program, args);
    ProgramRun r;
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

} // namespace kptest
