/*
 * Lays controls out in rows from left to right and starts a new row when the next one no longer
 * fits. DoLayout does the work for both questions Qt asks: heightForWidth runs it without moving
 * anything, setGeometry runs it to place the items, so the height reported matches the rows drawn.
 * Empty items, such as hidden widgets, take no room.
 */
#include "ui/FlowLayout.h"

#include <QWidget>

namespace kp {

FlowLayout::FlowLayout(QWidget* parent) : QLayout(parent) { }

FlowLayout::~FlowLayout()
{
    // The layout owns its items; takeAt returns null once the list is empty, which ends the loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

int FlowLayout::heightForWidth(int width) const
{
    // The height of 0 is no limit: DoLayout reads only the position and width of the rectangle.
    return DoLayout(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const
{
    // The widest single control: anything wider wraps.
    QSize size;
    for (const QLayoutItem* item : m_items) {
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    }
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowLayout::sizeHint() const
{
    // Everything on one row.
    int width = 0;
    int height = 0;
    const int gap = spacing();
    for (const QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        width += (width > 0 ? gap : 0) + hint.width();
        height = qMax(height, hint.height());
    }
    const QMargins margins = contentsMargins();
    return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    DoLayout(rect, true);
}

int FlowLayout::DoLayout(const QRect& rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    const int gap = spacing() >= 0 ? spacing() : 6;
    int y = area.y();
    QList<QLayoutItem*> row;
    int rowWidth = 0;

    // Closes the current row: places its items if asked, then moves y below it and starts an empty
    // row.
    const auto placeRow = [&] {
        if (row.isEmpty())
            return;
        int rowHeight = 0;
        int growing = 0;
        for (QLayoutItem* item : row) {
            rowHeight = qMax(rowHeight, item->sizeHint().height());
            if (item->expandingDirections() & Qt::Horizontal)
                ++growing;
        }
        if (apply) {
            const int spare = qMax(0, area.width() - rowWidth);
            int x = area.x();
            int given = 0;
            int index = 0;
            for (QLayoutItem* item : row) {
                int width = qMin(item->sizeHint().width(), area.width());
                if (growing > 0 && (item->expandingDirections() & Qt::Horizontal)) {
                    ++index;
                    // Shares are cut from a running total so that rounding loses no pixel: 10
                    // spare pixels among 3 growing items give 3, 3 and 4.
                    const int upTo = spare * index / growing;
                    width += upTo - given;
                    given = upTo;
                }
                const int height = qMin(rowHeight, item->maximumSize().height());
                item->setGeometry(QRect(x, y + (rowHeight - height) / 2, width, height));
                x += width + gap;
            }
        }
        y += rowHeight + gap;
        row.clear();
        rowWidth = 0;
    };

    for (QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        const int width = qMin(item->sizeHint().width(), area.width());
        // In a width of 200 with a gap of 6, a row of 150 still takes an item of 44 but not one of
        // 45. The first item of a row is placed without this test.
        if (!row.isEmpty() && rowWidth + gap + width > area.width())
            placeRow();
        rowWidth += (row.isEmpty() ? 0 : gap) + width;
        row.append(item);
    }
    placeRow();
    const QMargins margins = contentsMargins();
    // Each row added a gap below itself, so the last one comes off: two rows of 20 with a gap of 6
    // give 46. Without rows the result is held at 0 before the margins.
    return qMax(0, y - gap - area.y()) + margins.top() + margins.bottom();
}

} // namespace kp
