#pragma once
// Every place where the program asks the user something or starts another
// program goes through this one interface, so that widget tests can answer
// and record it. The real implementation shows Qt dialogs and starts
// processes.

#include <QMessageBox>
#include <QString>
#include <QStringList>

class QDialog;
class QUrl;
class QWidget;

namespace kp {

class UserSeams {
public:
    virtual ~UserSeams() = default;

    // A message box with the given caption, text, icon and buttons; returns
    // the button pressed. While the program is on its way out after a close
    // that waited for running work (BlockingOperation::IsClosePending), the
    // real seams show nothing and return NoButton.
    virtual QMessageBox::StandardButton ShowMessage(QWidget* owner, const QString& caption, const QString& text,
                                                    QMessageBox::Icon icon, QMessageBox::StandardButtons buttons) = 0;

    // A question: a message box as above whose `defaultButton` is the one
    // that Enter presses. A seam that does not override it asks through
    // ShowMessage.
    virtual QMessageBox::StandardButton AskQuestion(QWidget* owner, const QString& caption, const QString& text,
                                                    QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                                                    QMessageBox::StandardButton defaultButton);

    // A folder chooser opening at `startFolder`; returns the chosen folder, or
    // empty when cancelled. It waits until the chooser is done, but the
    // chooser is not modal (it belongs to `owner`'s window, which places it):
    // that window and every other stay usable meanwhile. It is cancelled when `owner`'s
    // window closes (null: by nothing).
    virtual QString BrowseForFolder(QWidget* owner, const QString& title, const QString& startFolder) = 0;

    // A file-open chooser limited to files named `fileName`; returns the
    // chosen file, or empty when cancelled.
    virtual QString OpenFile(QWidget* owner, const QString& title, const QString& filterDescription,
                             const QString& fileName, const QString& startFolder) = 0;

    // A file-save chooser for files of `filter` ("Zip archives (*.zip)"),
    // opening at `suggestedPath`; returns the chosen path, or empty when
    // cancelled. A seam that does not override it chooses nothing.
    virtual QString SaveFile(QWidget* owner, const QString& title, const QString& filter, const QString& suggestedPath);

    // Starts `program` with `arguments` (no shell), without waiting for it.
    virtual bool StartProgram(const QString& program, const QStringList& arguments) = 0;

    // Opens `url` with the desktop's default program for it (a web page in
    // the browser, a mailto: address in the mail program); false when it
    // cannot. A seam that does not override it opens nothing.
    virtual bool OpenUrl(const QUrl& url);

    // The warning sound. A seam that does not override it stays silent.
    virtual void Beep();

    // Asks for a password (`prompt` names whose and where), the typing
    // hidden; false when the user declined. A seam that does not override it
    // declines.
    virtual bool AskPassword(QWidget* owner, const QString& caption, const QString& prompt, QString* password);

    // A line of text asked for under `label` (*text the starting value and
    // the answer); false when cancelled. A seam that does not override it
    // answers nothing (cancelled).
    virtual bool AskText(QWidget* owner, const QString& caption, const QString& label, QString* text);

    // One of the program's own dialogs run modally; its result (QDialog's
    // Accepted, Rejected or its own). A seam that does not override it
    // leaves the dialog as it is and returns Rejected.
    virtual int RunDialog(QDialog& dialog);
};

// The seams in use: the real ones unless a test installed others.
UserSeams& Seams();

// Installs `seams` (not owned) for tests; null restores the real ones.
void SetSeamsForTests(UserSeams* seams);

} // namespace kp
