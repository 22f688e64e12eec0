// A small program that plays a running or a newer copy for the
// single-instance tests, so that locks and records cross real processes.
//
//   holder register DELAY_MS MARKER  take the lock, register, and on a close
//                                    request work DELAY_MS, write MARKER, quit
//   holder lock                      take the lock and keep it until killed
//   holder second                    take the lock, close the running copy,
//                                    report each step, exit
#include "platform/InstanceChecker.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace {

const QString kName = QStringLiteral("{6db34e70-3bb0-4cb4-8d1f-e662d97776c1}");

void say(const char* text)
{
    std::printf("%s\n", text);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2)
        return 2;
    const QString mode = args.at(1);
    kp::CInstanceChecker checker(kName);

    if (mode == QLatin1String("register")) {
        const int delayMs = args.value(2).toInt();
        const QString marker = args.value(3);
        checker.LockStartup();
        say(checker.RegisterRunningInstance() ? "registered" : "not-registered");
        checker.SetCloseHandler([&](const kp::CInstanceChecker::CloseAnswer& answer) {
            QThread::msleep(static_cast<unsigned long>(delayMs));
            QFile file(marker);
            if (file.open(QIODevice::WriteOnly))
                file.write("closed");
            file.close();
            say("closed");
            QTimer::singleShot(0, &app, &QCoreApplication::quit);
            answer(true);
        });
        return app.exec();
    }
    if (mode == QLatin1String("lock")) {
        checker.LockStartup();
        say("locked");
        return app.exec();
    }
    if (mode == QLatin1String("second")) {
        checker.LockStartup();
        say("locked");
        if (checker.FindPreviousInstance()) {
            say("found");
            checker.ClosePreviousInstance();
            say("close-answered");
        }
        return 0;
    }
    return 2;
}
