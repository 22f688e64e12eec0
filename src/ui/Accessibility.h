#pragma once
// What a screen reader is told about the controls whose class says too
// little: a link is a link that can be activated, a picture is a graphic
// named by what it shows, and a slider that counts milliseconds speaks
// seconds. Qt's own controls need only names, given where they are made.

#include <QSlider>
#include <QString>

class QLineEdit;
class QWidget;

namespace kp {

// A position slider whose value is milliseconds; a screen reader hears and
// sets whole seconds ("9 of 125 seconds"). A class of its own, so that its
// accessible interface is ours rather than Qt's slider's.
class SecondsSlider : public QSlider {
    Q_OBJECT
public:
    explicit SecondsSlider(Qt::Orientation orientation, QWidget* parent = nullptr);
};

// Installs the accessible interfaces of these controls (once; before the
// first is asked for: the controls call it when made).
void InstallAccessibility();

// `widget` draws a picture: a screen reader hears a graphic named `name`.
void MarkAsPicture(QWidget* widget, const QString& name);

// A control's text as spoken: without its mnemonic marker and with its line
// breaks as blanks ("&Update\nFirmware" -> "Update Firmware").
QString SpokenText(const QString& text);

// Names the clear button of `edit` (Qt leaves it without text).
void NameClearButton(QLineEdit* edit, const QString& name);

} // namespace kp
