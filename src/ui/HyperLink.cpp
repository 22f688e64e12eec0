/*
 * Draws a text that acts as a link and opens its address on a left click or on Space. The address
 * is worked out afresh from target and text whenever it is needed, so the tooltip and the opening
 * follow the same rule. A change of text or font refits the widget, while hovering only repaints
 * it. Mouse and keyboard both end in Open, which reports the outcome through a signal.
 */
#include "ui/HyperLink.h"

#include "ui/Accessibility.h"
#include "ui/PageColours.h"
#include "ui/Seams.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QUrl>

CXHyperLink::CXHyperLink(QWidget* parent) : QWidget(parent)
{
    // A screen reader hears a link it can activate.
    kp::InstallAccessibility();
    // Nothing is drawn behind the text: the parent's background shows.
    setAutoFillBackground(false);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void CXHyperLink::SetWindowText(const QString& text)
{
    // The first call, while m_text is still null, reads the control's size before FitToText below
    // replaces it. With a font 16 pixels high, a control 40 high and 200 wide wraps at 200, and
    // one 30 high keeps a single line.
    if (m_text.isNull() && height() >= 2 * fontMetrics().height())
        m_wrapWidth = width();
    // Never stored as null, so that a later call cannot take the first-call branch again.
    m_text = text.isNull() ? QStringLiteral("") : text;
    setToolTip(GetURL());
    setAccessibleName(m_text);
    FitToText();
    update();
}

void CXHyperLink::SetURL(const QString& target)
{
    m_target = target;
    setToolTip(GetURL());
}

QString CXHyperLink::GetURL() const
{
    return NormalisedTarget(m_target.trimmed().isEmpty() ? m_text : m_target);
}

QString CXHyperLink::NormalisedTarget(const QString& target)
{
    const QString trimmed = target.trimmed();
    if (trimmed.isEmpty())
        return trimmed;
    // A scheme is letters, digits, '+', '-' or '.' before a colon; digits
    // after the colon are a port (www.example.com:8080), not a scheme's data.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:(?!\\d)"));
    if (scheme.match(trimmed).hasMatch())
        return trimmed;
    return QStringLiteral("https://") + trimmed;
}

int CXHyperLink::TextFlags() const
{
    return Qt::AlignLeft | Qt::AlignTop | Qt::TextExpandTabs |
        (m_wrapWidth > 0 ? Qt::TextWordWrap : Qt::TextSingleLine);
}

QSize CXHyperLink::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    // The height 0x7fff leaves the text free to run to as many lines as it needs; the result may
    // be narrower than m_wrapWidth, which stays as it was for the next text.
    if (m_wrapWidth > 0)
        return metrics.boundingRect(QRect(0, 0, m_wrapWidth, 0x7fff), TextFlags(), m_text).size();
    return {metrics.horizontalAdvance(m_text), metrics.height()};
}

void CXHyperLink::FitToText()
{
    resize(sizeHint());
}

void CXHyperLink::SetHovering(bool hovering)
{
    if (m_hovering == hovering)
        return;
    m_hovering = hovering;
    update();
}

QColor CXHyperLink::ShownColour() const
{
    // The one blue on a light page; on a dark scheme's page the scheme's own
    // link colour, lightened where it would be too dark to read.
    if (!kp::IsDarkPalette(palette()))
        return LinkColour();
    const QColor link = palette().color(QPalette::Link);
    // Lightness runs from 0 to 255: a link of (0, 0, 238) has 119 and is replaced, while the
    // fallback has 193.
    return link.lightness() >= 140 ? link : QColor(138, 180, 248);
}

void CXHyperLink::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QFont font = this->font();
    // Only a copy is underlined: setting the widget's own font would send a FontChange and refit
    // the control.
    font.setUnderline(m_hovering);
    painter.setFont(font);
    painter.setPen(ShownColour());
    painter.drawText(rect(), TextFlags(), m_text);

    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.backgroundColor = palette().color(backgroundRole());
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

void CXHyperLink::enterEvent(QEnterEvent* event)
{
    SetHovering(true);
    QWidget::enterEvent(event);
}

void CXHyperLink::leaveEvent(QEvent* event)
{
    SetHovering(false);
    m_pressed = false;
    QWidget::leaveEvent(event);
}

void CXHyperLink::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_pressed = true;
}

void CXHyperLink::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // A press that ends off the link is no click.
    const bool click = m_pressed && rect().contains(event->position().toPoint());
    m_pressed = false;
    if (click)
        Open();
}

void CXHyperLink::keyPressEvent(QKeyEvent* event)
{
    // Auto-repeat is left out so that holding the key down opens the target once.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier && !event->isAutoRepeat()) {
        Open();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CXHyperLink::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        FitToText();
    else if (event->type() == QEvent::EnabledChange && !isEnabled())
        SetHovering(false);
    QWidget::changeEvent(event);
}

void CXHyperLink::Open()
{
    const QString target = GetURL();
    // An empty target never reaches OpenUrl and counts as a failure.
    const bool succeeded = !target.isEmpty() && kp::Seams().OpenUrl(QUrl(target, QUrl::TolerantMode));
    if (!succeeded)
        kp::Seams().Beep();
    emit opened(target, succeeded);
}
