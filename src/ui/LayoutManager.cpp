/*
 * Moves and resizes child widgets by rules tied to the edges of their container or of each other.
 * The setters only record rules, one per side of a child; nothing moves until RedrawLayout runs,
 * called directly or by the event filter when the attached container is resized. A layout pass
 * places the children a child depends on first, then turns its rules into a new geometry, one axis
 * at a time.
 */
#include "ui/LayoutManager.h"

#include <QEvent>
#include <QWidget>

namespace {

enum PlaceState { NotPlaced = 0, Placing = 1, Placed = 2 };

int SideOf(const QRect& r, COXLayoutManager::Side side)
{
    switch (side) {
    case COXLayoutManager::Left:
        return r.x();
    case COXLayoutManager::Top:
        return r.y();
    case COXLayoutManager::Right:
        // QRect::right() would be one less: x 10 and width 50 give 60 here, not 59.
        return r.x() + r.width();
    case COXLayoutManager::Bottom:
        return r.y() + r.height();
    }
    return 0;
}

} // namespace

COXLayoutManager::COXLayoutManager(QObject* parent) : QObject(parent) { }

void COXLayoutManager::Attach(QWidget* container)
{
    if (m_container)
        m_container->removeEventFilter(this);
    m_container = container;
    if (m_container)
        m_container->installEventFilter(this);
}

void COXLayoutManager::RemoveAllChildren()
{
    m_children.clear();
}

COXLayoutManager::Child& COXLayoutManager::ChildEntry(QWidget* widget)
{
    for (Child& child : m_children) {
        if (child.widget == widget)
            return child;
    }
    m_children.append(Child{widget, {}});
    return m_children.last();
}

void COXLayoutManager::SetConstraint(QWidget* child, Side side, Side baseSide, int offset, QWidget* base)
{
    if (!child)
        return;
    ChildEntry(child).rules[side] = Rule{base, baseSide, offset, -1};
}

void COXLayoutManager::SetPercentConstraint(QWidget* child, Side side, int percent, int offset)
{
    if (!child)
        return;
    // The clamp keeps percent from going negative, which Edge would read as a rule on a side.
    ChildEntry(child).rules[side] = Rule{nullptr, side, offset, qBound(0, percent, 100)};
}

int COXLayoutManager::Edge(const Rule& rule, bool horizontal) const
{
    const QSize size = m_container ? m_container->size() : QSize();
    // Whole-number division drops the fraction: 50 percent of 333 with offset -4 is 166 - 4 = 162.
    if (rule.percent >= 0)
        return (horizontal ? size.width() : size.height()) * rule.percent / 100 + rule.offset;
    const QRect base = rule.base ? rule.base->geometry() : QRect(QPoint(0, 0), size);
    return SideOf(base, rule.baseSide) + rule.offset;
}

void COXLayoutManager::Place(qsizetype index, QList<int>& state)
{
    if (state[index] != NotPlaced)
        return; // done, or a circle of rules: the base keeps its place
    // Marked before the recursion so that a circle ends: with A and B based on each other, Place
    // for A calls Place for B, whose call back to A returns at once; B then uses A's old geometry
    // and A uses B's new one.
    state[index] = Placing;
    Child& child = m_children[index];

    // The children this one is measured against go first.
    for (const auto& rule : child.rules) {
        if (!rule || !rule->base)
            continue;
        for (qsizetype i = 0; i < m_children.size(); ++i) {
            if (m_children[i].widget == rule->base)
                Place(i, state);
        }
    }

    QWidget* widget = child.widget;
    if (widget) {
        QRect r = widget->geometry();
        auto axis = [&](Side low, Side high, bool horizontal, int start, int length) {
            const auto& lowRule = child.rules[low];
            const auto& highRule = child.rules[high];
            // Edges at 10 and 200 give start 10 and length 190; a high edge at 5 gives length 0,
            // not -5. With only a high rule at 200 and a length of 50, the start is 150.
            if (lowRule && highRule) {
                const int a = Edge(*lowRule, horizontal);
                return std::pair{a, qMax(0, Edge(*highRule, horizontal) - a)};
            }
            if (lowRule)
                return std::pair{Edge(*lowRule, horizontal), length};
            if (highRule)
                return std::pair{Edge(*highRule, horizontal) - length, length};
            return std::pair{start, length};
        };
        const auto [x, width] = axis(Left, Right, true, r.x(), r.width());
        const auto [y, height] = axis(Top, Bottom, false, r.y(), r.height());
        r = QRect(x, y, width, height);
        if (r != widget->geometry())
            widget->setGeometry(r);
    }
    state[index] = Placed;
}

void COXLayoutManager::RedrawLayout()
{
    if (!m_container)
        return;
    // Dropped before state is sized, since state and m_children share their indexes.
    m_children.removeIf([](const Child& child) { return child.widget.isNull(); });
    QList<int> state(m_children.size(), NotPlaced);
    for (qsizetype i = 0; i < m_children.size(); ++i)
        Place(i, state);
}

bool COXLayoutManager::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_container && event->type() == QEvent::Resize)
        RedrawLayout();
    return QObject::eventFilter(watched, event);
}
