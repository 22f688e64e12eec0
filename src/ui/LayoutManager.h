#pragma once
// Keeps child controls of a container in place by edge rules when the
// container changes size, for windows laid out from a dialog template:
//
//   a side of a child = a side of the container or of another child + offset
//   a side of a child = a percentage of the container's width or height + offset
//
// Offsets are pixels; positive moves right or down. Edges are those of a
// rectangle's outline: left/top inclusive, right/bottom one past the last
// pixel. A child with rules on both sides of an axis stretches between
// them; with a rule on one side it keeps its size and follows that side;
// without rules on an axis it stays where it is. Rules that refer to other
// children are applied after those children are placed, whatever the order
// in which they were given.

#include <QList>
#include <QObject>
#include <QPointer>

#include <array>
#include <optional>

class QWidget;

class COXLayoutManager : public QObject {
    Q_OBJECT
public:
    enum Side { Left = 0, Top = 1, Right = 2, Bottom = 3 };

    explicit COXLayoutManager(QObject* parent = nullptr);

    // Follows `container`'s size changes from now on (laying out after each);
    // null detaches.
    void Attach(QWidget* container);
    QWidget* Container() const { return m_container; }

    // Forgets every rule.
    void RemoveAllChildren();

    // `side` of `child` at `baseSide` of `base` plus `offset`; a null base is
    // the container (its client area, from 0 to its width and height).
    // Replaces an earlier rule for the same side.
    void SetConstraint(QWidget* child, Side side, Side baseSide, int offset, QWidget* base = nullptr);
    // `side` of `child` at `percent` of the container's width (left and right
    // sides) or height (top and bottom), plus `offset`.
    void SetPercentConstraint(QWidget* child, Side side, int percent, int offset = 0);

    // Places every child with rules for the container's current size.
    void RedrawLayout();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Rule {
        QPointer<QWidget> base; // null: the container
        Side baseSide = Left;
        int offset = 0;
        int percent = -1; // >= 0: a percentage of the container instead of a side
    };
    struct Child {
        QPointer<QWidget> widget;
        std::array<std::optional<Rule>, 4> rules;
    };

    Child& ChildEntry(QWidget* widget);
    void Place(qsizetype index, QList<int>& state);
    int Edge(const Rule& rule, bool horizontal) const;

    QPointer<QWidget> m_container;
    QList<Child> m_children;
};
