// The yardstick of the start-up benchmark: the smallest Qt Widgets program
// of the same kind as ours, a dialog with one label, built with the same Qt
// and flags.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("Hello")));
    dialog.show();
    return dialog.exec();
}
