/*
 * Draws an icon button by hand from two pictures and the pointer's position. Enter and leave
 * events flip one flag and ask for a repaint; paintEvent then takes the picture from CurrentIcon,
 * in its disabled form when the button is disabled, and puts a focus frame on top. Clicking and
 * the pressed state come from QAbstractButton.
 */
#include "ui/ButtonST.h"

#include <QEnterEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

CButtonST::CButtonST(QWidget* parent) : QAbstractButton(parent)
{
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    DrawTransparent(true);
}

void CButtonST::SetIcon(const QIcon& in, const QIcon& out)
{
    m_iconIn = in;
    m_iconOut = out;
    setIcon(in);
    update();
}

void CButtonST::SetTooltipText(const QString& text)
{
    setToolTip(text);
    // The picture says nothing to a screen reader; its tooltip does.
    setAccessibleName(text);
}

void CButtonST::DrawTransparent(bool transparent)
{
    m_transparent = transparent;
    setAutoFillBackground(!transparent);
    // With this set Qt paints no background before paintEvent, so the flag and the fill in
    // paintEvent must change together.
    setAttribute(Qt::WA_NoSystemBackground, transparent);
    update();
}

QIcon CButtonST::CurrentIcon() const
{
    if (m_over || m_iconOut.isNull())
        return m_iconIn;
    return m_iconOut;
}

QSize CButtonST::sizeHint() const
{
    return QSize(24, 24);
}

void CButtonST::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect area = rect();
    if (!m_transparent)
        painter.fillRect(area, palette().button());

    // The picture fills the button less a small margin; a pressed button
    // moves it by one pixel.
    const int side = qMax(1, qMin(area.width(), area.height()) - 4);
    // A 24 x 24 button gives a side of 20; the lower bound of 1 keeps the square from going empty
    // on a tiny button.
    QRect target(0, 0, side, side);
    target.moveCenter(area.center());
    if (isDown())
        target.translate(1, 1);
    const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
    CurrentIcon().paint(&painter, target, Qt::AlignCenter, mode);

    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = area.adjusted(1, 1, -1, -1);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

void CButtonST::enterEvent(QEnterEvent* event)
{
    m_over = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CButtonST::leaveEvent(QEvent* event)
{
    m_over = false;
    update();
    QAbstractButton::leaveEvent(event);
}
