#include "ui/Seams.h"

#include "ui/BlockingOperation.h"
#include "ui/DesktopNotification.h"
#include "ui/ProgressWnd.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QUrl>

#include <memory>

namespace kp {
namespace {

// Cancels a dialog when a window is hidden by the program (closed), not when
// the window manager minimises it.
class CancelWhenHidden : public QObject {
public:
    CancelWhenHidden(QWidget* window, QDialog* dialog) : m_dialog(dialog)
    {
        if (window)
            window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Hide && !event->spontaneous() && m_dialog && m_dialog->isVisible())
            m_dialog->reject();
        return false;
    }

private:
    QPointer<QDialog> m_dialog;
};

class RealSeams final : public UserSeams {
public:
    QMessageBox::StandardButton ShowMessage(QWidget* owner, const QString& caption, const QString& text,
                                            QMessageBox::Icon icon, QMessageBox::StandardButtons buttons) override
    {
        return AskQuestion(owner, caption, text, icon, buttons, QMessageBox::NoButton);
    }

    QMessageBox::StandardButton AskQuestion(QWidget* owner, const QString& caption, const QString& text,
                                            QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton) override
    {
        // The program is ending (a newer copy, a termination signal or the
        // user closed it during long work): the work's own news would keep
        // it waiting, unseen behind the newer copy's window.
        if (BlockingOperation::IsClosePending())
            return QMessageBox::NoButton;
        // While a modal progress window shows, the box belongs to it rather
        // than to its owner: a window manager keeps a dialog above the window
        // it belongs to, so the progress window can never cover the box.
        QWidget* progress = CProgressWnd::ShownModalWindow();
        // A box that ends long work while the user looks at another window
        // is told to the desktop as well.
        if (defaultButton == QMessageBox::NoButton)
            NotifyIfInactive(owner, caption, text);
        // On the heap: a parent that goes while the box shows takes it along.
        const QPointer<QMessageBox> box = new QMessageBox(icon, caption, text, buttons, progress ? progress : owner);
        if (defaultButton != QMessageBox::NoButton)
            box->setDefaultButton(defaultButton);
        const int answer = box->exec();
        if (!box)
            return QMessageBox::NoButton;
        delete box.data();
        return static_cast<QMessageBox::StandardButton>(answer);
    }

    QString BrowseForFolder(QWidget* owner, const QString& title, const QString& startFolder) override
    {
        // No modality: exec() or a static getter would block the main window
        // (and a newer copy asking this one to close would close only the
        // chooser). Its parent is the owner's window, so that a compositor
        // can place it over that window.
        // On the heap: a parent that goes while it shows takes it along.
        const QPointer<QFileDialog> dialog = new QFileDialog(owner ? owner->window() : nullptr, title, startFolder);
        dialog->setWindowModality(Qt::NonModal);
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        QEventLoop loop;
        QObject::connect(dialog, &QDialog::finished, &loop, &QEventLoop::quit);
        QObject::connect(dialog, &QObject::destroyed, &loop, &QEventLoop::quit);
        CancelWhenHidden cancel(owner ? owner->window() : nullptr, dialog);
        dialog->show();
        loop.exec(QEventLoop::DialogExec);
        if (!dialog)
            return {};
        const std::unique_ptr<QFileDialog> done(dialog.data());
        if (done->result() != QDialog::Accepted || done->selectedFiles().isEmpty())
            return {};
        return done->selectedFiles().constFirst();
    }

    QString OpenFile(QWidget* owner, const QString& title, const QString& filterDescription, const QString& fileName,
                     const QString& startFolder) override
    {
        QFileDialog dialog(owner, title, startFolder);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilter(QStringLiteral("%1 (%2)").arg(filterDescription, fileName));
        dialog.selectFile(fileName);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        return dialog.selectedFiles().constFirst();
    }

    bool StartProgram(const QString& program, const QStringList& arguments) override
    {
        if (program.isEmpty())
            return false;
        return QProcess::startDetached(program, arguments);
    }

    bool OpenUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }

    QString SaveFile(QWidget* owner, const QString& title, const QString& filter, const QString& suggestedPath) override
    {
        return QFileDialog::getSaveFileName(owner, title, suggestedPath, filter);
    }

    void Beep() override { QApplication::beep(); }

    bool AskPassword(QWidget* owner, const QString& caption, const QString& prompt, QString* password) override
    {
        bool ok = false;
        *password = QInputDialog::getText(owner, caption, prompt, QLineEdit::Password, QString(), &ok);
        return ok;
    }
    bool AskText(QWidget* owner, const QString& caption, const QString& label, QString* text) override
    {
        bool ok = false;
        const QString answer = QInputDialog::getText(owner, caption, label, QLineEdit::Normal, *text, &ok);
        if (ok)
            *text = answer;
        return ok;
    }

    int RunDialog(QDialog& dialog) override { return dialog.exec(); }
};

UserSeams* g_testSeams = nullptr;

} // namespace

QMessageBox::StandardButton UserSeams::AskQuestion(QWidget* owner, const QString& caption, const QString& text,
                                                   QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                                                   QMessageBox::StandardButton)
{
    return ShowMessage(owner, caption, text, icon, buttons);
}

QString UserSeams::SaveFile(QWidget*, const QString&, const QString&, const QString&)
{
    return {};
}

bool UserSeams::OpenUrl(const QUrl&)
{
    return false;
}

void UserSeams::Beep() { }

bool UserSeams::AskPassword(QWidget*, const QString&, const QString&, QString*)
{
    return false;
}

bool UserSeams::AskText(QWidget*, const QString&, const QString&, QString*)
{
    return false;
}

int UserSeams::RunDialog(QDialog&)
{
    return QDialog::Rejected;
}

UserSeams& Seams()
{
    static RealSeams real;
    return g_testSeams ? *g_testSeams : real;
}

void SetSeamsForTests(UserSeams* seams)
{
    g_testSeams = seams;
}

} // namespace kp
