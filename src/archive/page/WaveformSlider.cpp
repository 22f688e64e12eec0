/*
 * Draws a horizontal QSlider as a waveform once peaks are set, and leaves the drawing to QSlider
 * while there are none. SetPeaks stores the bytes and their maximum, which paintEvent uses to
 * scale the bars. The mouse handlers turn x into a value through ValueAt and work through the
 * slider's own down state and signals, with or without peaks.
 */
#include "archive/page/WaveformSlider.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <algorithm>

namespace kp {

WaveformSlider::WaveformSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) { }

void WaveformSlider::SetPeaks(const QByteArray& peaks)
{
    m_peaks = peaks;
    m_loudest = 0;
    // The cast to uchar matters where char is signed: a peak of 200 would otherwise read as -56
    // and lose to 0.
    for (const char peak : peaks)
        m_loudest = std::max(m_loudest, int(uchar(peak)));
    updateGeometry();
    update();
}

QSize WaveformSlider::sizeHint() const
{
    const QSize slider = QSlider::sizeHint();
    return m_peaks.isEmpty() ? slider : QSize(slider.width(), std::max(slider.height(), fontMetrics().height() * 2));
}

QSize WaveformSlider::minimumSizeHint() const
{
    // Takes the slider's minimum width but the full hinted height, so a layout can narrow the
    // waveform without flattening it.
    return sizeHint().boundedTo(QSlider::minimumSizeHint().expandedTo(QSize(0, sizeHint().height())));
}

// The inverse of the position computed in paintEvent. With a width of 101 and a range of 0 to
// 1000, x = 25 gives 250; an x outside the widget, as in a drag past its edge, is clamped to the
// nearest end.
int WaveformSlider::ValueAt(int x) const
{
    if (width() <= 1)
        return minimum();
    return QStyle::sliderValueFromPosition(minimum(), maximum(), std::clamp(x, 0, width() - 1), width() - 1);
}

void WaveformSlider::paintEvent(QPaintEvent* event)
{
    if (m_peaks.isEmpty()) {
        QSlider::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const QPalette& pal = palette();
    const QRect area = rect();
    painter.fillRect(area, pal.color(QPalette::Base));
    const int played =
        maximum() > minimum() ? QStyle::sliderPositionFromValue(minimum(), maximum(), value(), area.width() - 1) : 0;
    const QColor playedColour = isEnabled() ? pal.color(QPalette::Highlight) : pal.color(QPalette::Mid);
    QColor restColour = pal.color(QPalette::Text);
    restColour.setAlphaF(0.45f);
    // The quietest recording fills the height: a call is rarely near full scale.
    const double scale = m_loudest > 0 ? 1.0 / m_loudest : 0.0;
    const int middle = area.height() / 2;
    const qsizetype count = m_peaks.size();
    for (int x = 0; x < area.width(); ++x) {
        // Each column shows the loudest peak of its share. With 1000 peaks on 300 pixels, column 0
        // covers peaks 0 to 2; with 100 peaks, column 4 would get an empty range from 1 to 1, so
        // the end is raised to 2.
        const qsizetype first = qsizetype(x) * count / area.width();
        const qsizetype end = std::max(first + 1, qsizetype(x + 1) * count / area.width());
        int peak = 0;
        for (qsizetype i = first; i < end && i < count; ++i)
            peak = std::max(peak, int(uchar(m_peaks[i])));
        // At least one pixel each way, so silence shows as a thin line. With a height of 40 and a
        // loudest peak of 50, a peak of 25 gives 9.
        const int half = std::max(1, int(peak * scale * (middle - 1)));
        painter.setPen(x <= played ? playedColour : restColour);
        painter.drawLine(x, middle - half, x, middle + half);
    }
    painter.setPen(pal.color(QPalette::Text));
    painter.drawLine(played, 0, played, area.height() - 1);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

void WaveformSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !isEnabled()) {
        QSlider::mousePressEvent(event);
        return;
    }
    // Anywhere on the waveform, not a page step towards the handle.
    setSliderDown(true);
    setSliderPosition(ValueAt(event->position().toPoint().x()));
    event->accept();
}

void WaveformSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (isSliderDown()) {
        setSliderPosition(ValueAt(event->position().toPoint().x()));
        event->accept();
        return;
    }
    QSlider::mouseMoveEvent(event);
}

void WaveformSlider::mouseReleaseEvent(QMouseEvent* event)
{
    if (isSliderDown() && event->button() == Qt::LeftButton) {
        setSliderPosition(ValueAt(event->position().toPoint().x()));
        setSliderDown(false); // sliderReleased: the page seeks there
        event->accept();
        return;
    }
    QSlider::mouseReleaseEvent(event);
}

} // namespace kp
