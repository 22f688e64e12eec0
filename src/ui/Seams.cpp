#include "ui/Seams.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QProcess>
#include <QUrl>

namespace kp {
namespace {

class RealSeams final : public UserSeams {
public:
    QMessageBox::StandardButton ShowMessage(QWidget* owner, const QString& caption, const QString& text,
                                            QMessageBox::Icon icon,
                                            QMessageBox::StandardButtons buttons) override
    {
        QMessageBox box(icon, caption, text, buttons, owner);
        return static_cast<QMessageBox::StandardButton>(box.exec());
    }

    QString BrowseForFolder(QWidget* owner, const QString& title, const QString& startFolder) override
    {
        return QFileDialog::getExistingDirectory(owner, title, startFolder, QFileDialog::ShowDirsOnly);
    }

    QString OpenFile(QWidget* owner, const QString& title, const QString& filterDescription,
                     const QString& fileName, const QString& startFolder) override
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

    void Beep() override { QApplication::beep(); }
};

UserSeams* g_testSeams = nullptr;

} // namespace

bool UserSeams::OpenUrl(const QUrl&)
{
    return false;
}

void UserSeams::Beep() {}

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
