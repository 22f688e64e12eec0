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
//   kp_app_harness update            presses Update Firmware, which stands
//                                    for a long update: the progress window,
//                                    pumped until cancelled (20 s at most),
//                                    then 1.5 s of work that cannot stop; it
//                                    prints "update-started",
//                                    "update-cancelled" (when it was) and
//                                    "update-ended window-open" (or
//                                    "window-closed"), then tells the
//                                    outcome in a real message box and
//                                    prints "update-message-skipped" when
//                                    none was shown (the program is ending)
//   kp_app_harness titles            prints "title <title>" at every change
//   kp_app_harness play CARD         runs on the card folder CARD (as if it
//                                    were mounted), presses Play Call, prints
//                                    "played" and closes; the player starts
//                                    for real, message boxes are printed as
//                                    "message <text>" instead of shown
#include "app/KovSDRecorderApp.h"
#include "app/KovTabCtrl.h"
#include "calllog/page/CallLogDlg.h"
#include "platform/TerminationSignals.h"
#include "platform/VolumeSource.h"
#include "ui/ProgressWnd.h"
#include "ui/Seams.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace {

void say(const QString& text)
{
    std::printf("%s\n", qUtf8Printable(text));
    std::fflush(stdout);
}

// Starts programs for real; says what a message box would have shown.
class ReportingSeams final : public kp::UserSeams {
public:
    explicit ReportingSeams(kp::UserSeams& real) : m_real(real) { }
    QMessageBox::StandardButton ShowMessage(QWidget*, const QString&, const QString& text, QMessageBox::Icon,
                                            QMessageBox::StandardButtons) override
    {
        say("message " + text);
        return QMessageBox::Ok;
    }
    QString BrowseForFolder(QWidget*, const QString&, const QString&) override { return {}; }
    QString OpenFile(QWidget*, const QString&, const QString&, const QString&, const QString&) override { return {}; }
    bool StartProgram(const QString& program, const QStringList& arguments) override
    {
        return m_real.StartProgram(program, arguments);
    }

private:
    kp::UserSeams& m_real;
};

// Pumps the progress window every 10 ms until `done`.
template<typename Done> void Work(CProgressWnd& progress, Done done)
{
    while (!done()) {
        progress.PumpPendingMessages();
        QThread::msleep(10);
    }
}

// Stands for a firmware update, as the page runs it.
void RunLongUpdate(const QWidget& window)
{
    CProgressWnd progress(QStringLiteral("Task in progress..."));
    progress.BeginModal();
    say(QStringLiteral("update-started"));
    QElapsedTimer running;
    running.start();
    Work(progress, [&] { return progress.IsCancelled() || running.elapsed() > 20000; });
    if (progress.IsCancelled())
        say(QStringLiteral("update-cancelled"));
    QElapsedTimer copying; // onto the card: not stopped by a cancel
    copying.start();
    Work(progress, [&] { return copying.elapsed() > 1500; });
    progress.DestroyWindow();
    say(window.isVisible() ? QStringLiteral("update-ended window-open") : QStringLiteral("update-ended window-closed"));
    // The work's news, as the update tells its outcome: through the real
    // seams, whose box would wait for a click that never comes.
    const auto answer =
        kp::Seams().ShowMessage(const_cast<QWidget*>(&window), QStringLiteral("Harness"),
                                QStringLiteral("The update has ended"), QMessageBox::Information, QMessageBox::Ok);
    say(answer == QMessageBox::NoButton ? QStringLiteral("update-message-skipped")
                                        : QStringLiteral("update-message-answered"));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication qtApp(argc, argv);
    const QStringList args = qtApp.arguments();
    const QString mode = args.value(1, QStringLiteral("window"));
    // As the program: a termination request closes the windows.
    kp::TerminationSignals termination;
    QObject::connect(&termination, &kp::TerminationSignals::received, &qtApp, &QApplication::closeAllWindows);

    CKovSDRecorderApp app;
    ReportingSeams reporting(kp::Seams());
    if (mode == QLatin1String("play")) {
        const QString card = args.value(2);
        CKovSDRecorderDlg::CardSources sources;
        sources.volumes = std::make_shared<kp::ListVolumeSource>(
            QList<kp::Volume>{{card, card + QLatin1Char('/'), QStringLiteral("vfat"), QStringLiteral("card"), -1}});
        app.SetCardSources(sources);
        kp::SetSeamsForTests(&reporting);
    }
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
            } else if (mode == QLatin1String("play")) {
                // The card's newest call is selected once its log has loaded.
                CCallLogDlg* page = dialog.TabCtrl()->CallLogPageObject();
                if (auto* play = qobject_cast<QAbstractButton*>(page->GetDlgItem(CCallLogDlg::IDC_PLAY_CALL)))
                    play->click();
                say(QStringLiteral("played"));
                dialog.accept();
            } else if (mode == QLatin1String("update")) {
                CCallLogDlg* page = dialog.TabCtrl()->CallLogPageObject();
                page->SetCommandHandler(CCallLogDlg::Command::UpdateFirmware,
                                        [&dialog](CCallLogDlg&) { RunLongUpdate(dialog); });
                page->OnUpdateFirmware();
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
