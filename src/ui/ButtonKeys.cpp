/*
 * Turns a plain Return or Enter press on a button into a click through an event filter, which
 * consumes that key press; other events go on to the button.
 */
#include "ui/ButtonKeys.h"

#include <QAbstractButton>
#include <QKeyEvent>

namespace kp {
namespace {

class ReturnPresses final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
            (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        // click() does nothing on a disabled button, like the mouse.
        static_cast<QAbstractButton*>(watched)->click();
        return true;
    }
};

} // namespace

void PressOnReturn(QAbstractButton* button)
{
    // The button is the filter's parent and deletes it with itself.
    button->installEventFilter(new ReturnPresses(button));
}

} // namespace kp
