// The program with a window step that reports what happens, for the tests
// that start real copies of it: it prints "shown <title>" when its main
// window runs and "closed" when that window has closed.
//
//   kp_app_harness window            the plain program
//   kp_app_harness messagebox        opens a message box over its window and
//                                    prints "messagebox-open" once it shows and
//                                    "messagebox-closed" when the box
//                                    has gone
//   kp_app_harness chooser           opens the real folder chooser from the
//                                    Call Log page and prints "chooser-open"
//                                    once it shows and "chooser-closed" when
//                                    the page is done with it
//   kp_app_harness grab FILE         saves a picture of its window to FILE
//                                    and closes
//   kp_app_harness titles            prints "title <title>" at every change
#include "app/KovSDRecorderApp.h"
#include "app/KovTabCtrl.h"
#include "calllog/CallLogDlg.h"
#include "ui/Seams.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

namespace {

void say(const QString& text)
{
    std::printf("%s\n", qUtf8Printable(text));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication qtApp(argc, argv);
    const QStringList args = qtApp.arguments();
    const QString mode = args.value(1, QStringLiteral("window"));

    CKovSDRecorderApp app;
    app.SetRunModal([&](CKovSDRecorderDlg& dialog) {
        if (mode == QLatin1String("titles"))
            QObject::connect(&dialog, &QWidget::windowTitleChanged, [](const QString& t) { say("title " + t); });
        QTimer::singleShot(0, &dialog, [&] {
            say("shown " + dialog.windowTitle());
            if (mode == QLatin1String("messagebox")) {
                // Runs inside the box's own event loop, so the box is up.
                QTimer::singleShot(0, [] { say(QStringLiteral("messagebox-open")); });
                kp::Seams().ShowMessage(&dialog, QStringLiteral("Harness"), QStringLiteral("A pop-up"),
                                        QMessageBox::Information, QMessageBox::Ok);
                say(QStringLiteral("messagebox-closed"));
            } else if (mode == QLatin1String("chooser")) {
                QTimer::singleShot(0, [] { say(QStringLiteral("chooser-open")); });
                dialog.TabCtrl()->CallLogPageObject()->OnBrowse();
                say(QStringLiteral("chooser-closed"));
            } else if (mode == QLatin1String("grab")) {
                QTimer::singleShot(300, &dialog, [&] {
                    dialog.grab().save(args.value(2));
                    dialog.accept();
                });
            }
        });
        const int result = dialog.DoModal();
        say(QStringLiteral("closed"));
        return result;
    });
    return app.Run();
}
