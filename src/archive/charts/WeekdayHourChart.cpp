/*
 * Paints a heat map of 7 weekdays by 24 hours and shows a cell's count as a tooltip. The setters
 * store their value and ask for a repaint; nothing is laid out in advance. Grid derives the cell
 * area from font, weekday names and widget size, and CellRect divides it, so painting and tooltip
 * lookup agree on where a cell lies.
 */
#include "archive/charts/WeekdayHourChart.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace kp {

WeekdayHourChart::WeekdayHourChart(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("weekdayHourChart"));
    m_colours = ChartColours::From(palette());
}

void WeekdayHourChart::SetTitle(const QString& title)
{
    m_title = title;
    setAccessibleName(title);
    update();
}

void WeekdayHourChart::SetWeekdays(const QStringList& names)
{
    m_weekdays = names;
    updateGeometry();
    update();
}

void WeekdayHourChart::SetCounts(const archive::WeekdayHourCounts& counts)
{
    m_counts = counts;
    // The busiest single cell sets the scale: its colour is the strongest, and the other cells are
    // shaded by their share of it.
    m_most = 0;
    for (const auto& day : counts)
        m_most = std::max(m_most, *std::max_element(day.begin(), day.end()));
    update();
}

void WeekdayHourChart::SetColours(const ChartColours& colours)
{
    m_colours = colours;
    update();
}

QSize WeekdayHourChart::sizeHint() const
{
    // Each hour column is given four digits' width here and two in the minimum size, where longer
    // counts may go unwritten.
    return {fontMetrics().horizontalAdvance(QLatin1Char('0')) * 4 * 24 + 80, fontMetrics().height() * 14};
}

QSize WeekdayHourChart::minimumSizeHint() const
{
    return {fontMetrics().horizontalAdvance(QLatin1Char('0')) * 2 * 24 + 60, fontMetrics().height() * 11};
}

QRect WeekdayHourChart::Grid() const
{
    const QFontMetrics fm = fontMetrics();
    int names = fm.horizontalAdvance(QStringLiteral("Wed"));
    for (const QString& name : m_weekdays)
        names = std::max(names, fm.horizontalAdvance(name));
    const int margin = fm.height() / 2;
    const int top = margin + fm.height() * 2; // the title, then the hours
    const int left = margin + names + margin;
    // In a widget too small for its labels and margins the width or height comes out negative;
    // normalizing turns the rectangle round so cells are not computed from a negative size.
    return QRect(left, top, width() - left - margin, height() - top - margin).normalized();
}

QRect WeekdayHourChart::CellRect(int weekday, int hour) const
{
    const QRect grid = Grid();
    // Multiplying before dividing spreads the leftover pixels. In a grid 250 wide the cells start
    // at 0, 10, 20 and 31, and hour 23 ends at the grid's edge; dividing first would leave 10
    // pixels bare on the right.
    const int x0 = grid.left() + grid.width() * hour / 24;
    const int x1 = grid.left() + grid.width() * (hour + 1) / 24;
    const int y0 = grid.top() + grid.height() * weekday / 7;
    const int y1 = grid.top() + grid.height() * (weekday + 1) / 7;
    return QRect(QPoint(x0, y0), QPoint(x1 - 2, y1 - 2)); // a line of background between cells
}

QColor WeekdayHourChart::CellColour(qint64 count) const
{
    // With no calls at all there is nothing to divide by, and each cell gets the colour for none.
    return m_colours.Heat(m_most > 0 ? double(count) / double(m_most) : 0.0);
}

void WeekdayHourChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_colours.background);
    const QFontMetrics fm = fontMetrics();
    const int margin = fm.height() / 2;
    painter.setPen(m_colours.text);
    painter.drawText(QRect(0, margin / 2, width(), fm.height()), Qt::AlignHCenter | Qt::AlignVCenter, m_title);

    const QRect grid = Grid();
    // Hour labels: every one when they fit, else every third.
    const int step = grid.width() / 24 >= fm.horizontalAdvance(QStringLiteral("00")) + 4 ? 1 : 3;
    for (int hour = 0; hour < 24; hour += step) {
        const QRect cell = CellRect(0, hour);
        painter.drawText(QRect(cell.left(), grid.top() - fm.height() - 2, cell.width(), fm.height()),
                         Qt::AlignHCenter | Qt::AlignBottom, QStringLiteral("%1").arg(hour, 2, 10, QLatin1Char('0')));
    }
    for (int day = 0; day < 7; ++day) {
        const QRect first = CellRect(day, 0);
        painter.setPen(m_colours.text);
        painter.drawText(QRect(margin, first.top(), grid.left() - 2 * margin, first.height()),
                         Qt::AlignRight | Qt::AlignVCenter, day < m_weekdays.size() ? m_weekdays[day] : QString());
        for (int hour = 0; hour < 24; ++hour) {
            const qint64 count = m_counts[std::size_t(day)][std::size_t(hour)];
            const QRect cell = CellRect(day, hour);
            const QColor fill = CellColour(count);
            painter.fillRect(cell, fill);
            const QString text = QString::number(count);
            // A zero is left to its colour, and a count too wide for its cell is not written; the
            // tooltip still gives both.
            if (count > 0 && fm.horizontalAdvance(text) + 2 <= cell.width()) {
                painter.setPen(m_colours.TextOn(fill));
                painter.drawText(cell, Qt::AlignCenter, text);
            }
        }
    }
    if (hasFocus()) {
        painter.setPen(QPen(m_colours.text, 1, Qt::DotLine));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

bool WeekdayHourChart::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        // Cells are searched with the CellRect used for painting. A pointer on a label or on the
        // line between cells finds none, and the tip is hidden.
        for (int day = 0; day < 7; ++day) {
            for (int hour = 0; hour < 24; ++hour) {
                if (CellRect(day, hour).contains(help->pos())) {
                    QToolTip::showText(help->globalPos(),
                                       QStringLiteral("%1 %2:00: %3")
                                           .arg(day < m_weekdays.size() ? m_weekdays[day] : QString())
                                           .arg(hour, 2, 10, QLatin1Char('0'))
                                           .arg(m_counts[std::size_t(day)][std::size_t(hour)]),
                                       this);
                    return true;
                }
            }
        }
        QToolTip::hideText();
        return true;
    }
    if (event->type() == QEvent::PaletteChange)
        SetColours(ChartColours::From(palette()));
    return QWidget::event(event);
}

} // namespace kp
