// The layout helper: edge and percentage rules applied when asked and on
// every size change of the container, in the order the rules depend on each
// other.
#include "ui/LayoutManager.h"

#include <QCoreApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

using L = COXLayoutManager;

// Six equal children in a shown container with the layout attached but no rules yet. The container
// owns the children, and m_layout is declared after it, so the layout is destroyed first, while
// the container still exists.
class LayoutManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_container = std::make_unique<QWidget>();
        m_container->resize(600, 400);
        for (QWidget*& child : m_children) {
            child = new QWidget(m_container.get());
            child->setGeometry(50, 50, 100, 20);
        }
        // Qt holds back resize events for a hidden widget, so the container must be shown for size
        // changes to reach the layout.
        m_container->show();
        m_layout.Attach(m_container.get());
    }

    void ResizeContainer(int width, int height = 400)
    {
        m_container->resize(width, height);
        QCoreApplication::processEvents();
    }

    // One past the last pixel, unlike QRect::right() and bottom(), which are one less; offsets
    // between edges then add up directly.
    static int Right(const QWidget* w) { return w->x() + w->width(); }
    static int Bottom(const QWidget* w) { return w->y() + w->height(); }

    std::unique_ptr<QWidget> m_container;
    QWidget* m_children[6] = {};
    L m_layout;
};

TEST_F(LayoutManagerTest, RulesFollowEverySizeChangeWhateverOrderTheyWereGivenIn)
{
    // The binding copies the array of pointers, so these names still refer to the fixture's
    // widgets.
    auto [frame, picture, left, right, row, free] = m_children;
    free->setGeometry(33, 44, 55, 66);

    // Given with the dependants first: each is laid out after its bases.
    m_layout.SetConstraint(row, L::Left, L::Right, -205, left);
    m_layout.SetConstraint(right, L::Top, L::Bottom, 5, frame);
    m_layout.SetConstraint(right, L::Right, L::Right, 0, frame);
    m_layout.SetConstraint(right, L::Left, L::Right, 10, left);
    m_layout.SetConstraint(left, L::Top, L::Bottom, 5, frame);
    m_layout.SetConstraint(left, L::Left, L::Left, 0, frame);
    // With left's own left edge at 10 and a container 600 wide, the right edge falls at 288 and
    // the width becomes 278.
    m_layout.SetPercentConstraint(left, L::Right, 48);
    // Only one horizontal edge is bound, so the control moves and keeps its width of 100; frame
    // has both edges bound and stretches instead.
    m_layout.SetConstraint(picture, L::Right, L::Right, -85, frame);
    m_layout.SetConstraint(frame, L::Left, L::Left, 10);
    m_layout.SetConstraint(frame, L::Right, L::Right, -10);
    m_layout.RedrawLayout();

    // The first width equals the one set in SetUp, so that pass checks the explicit RedrawLayout;
    // the others rely on the resize alone. Going back to 640 shows that controls shrink again as
    // well.
    for (const int width : {600, 900, 1700, 640}) {
        SCOPED_TRACE(width);
        ResizeContainer(width);
        EXPECT_EQ(frame->geometry(), QRect(10, 50, width - 20, 20)) << "stretched, vertical place kept";
        EXPECT_EQ(picture->geometry(), QRect(width - 10 - 85 - 100, 50, 100, 20))
            << "size kept, follows the right side";
        EXPECT_EQ(left->geometry(), QRect(10, 75, width * 48 / 100 - 10, 20));
        EXPECT_EQ(right->x(), Right(left) + 10);
        EXPECT_EQ(Right(right), Right(frame));
        EXPECT_EQ(right->y(), Bottom(frame) + 5);
        // At width 600, left ends at 288, so row starts at 83.
        EXPECT_EQ(row->geometry(), QRect(Right(left) - 205, 50, 100, 20));
        EXPECT_EQ(free->geometry(), QRect(33, 44, 55, 66)) << "no rule: left where it was";
    }
}

TEST_F(LayoutManagerTest, RulesCanBeReplacedAndRemoved)
{
    QWidget* child = m_children[0];
    m_layout.SetConstraint(child, L::Left, L::Left, 10);
    m_layout.SetConstraint(child, L::Left, L::Left, 20); // replaces the first
    // 50 % of a height of 300 is 150, less 2 gives a bottom of 148; the height of 20 is kept, so
    // the top is 128.
    m_layout.SetPercentConstraint(child, L::Bottom, 50, -2);
    ResizeContainer(700, 300);
    EXPECT_EQ(child->geometry(), QRect(20, 128, 100, 20));

    m_layout.RemoveAllChildren();
    ResizeContainer(800, 500);
    EXPECT_EQ(child->geometry(), QRect(20, 128, 100, 20)) << "no rules left";

    // A rule on a control that is gone, and rules that refer to each other,
    // neither crash nor hang.
    m_layout.SetConstraint(m_children[1], L::Left, L::Right, 5, m_children[2]);
    // Together with the rule above this is a cycle that no placement can satisfy, so only one of
    // the two rules is checked below.
    m_layout.SetConstraint(m_children[2], L::Left, L::Right, 5, m_children[1]);
    m_layout.SetConstraint(m_children[3], L::Left, L::Left, 7);
    // Deleting the child also takes it out of the container's child list; m_children[3] dangles
    // from here on and must not be used again.
    delete m_children[3];
    ResizeContainer(820, 500);
    m_layout.RedrawLayout();
    EXPECT_EQ(m_children[1]->x(), Right(m_children[2]) + 5);

    // Detached, the container's size changes no longer move anything.
    m_layout.SetConstraint(child, L::Left, L::Left, 30);
    // The rule for 30 has not been laid out yet, so x staying at 20 shows that neither setting a
    // rule nor detaching moves the control.
    m_layout.Attach(nullptr);
    ResizeContainer(900, 500);
    EXPECT_EQ(child->x(), 20);
}

} // namespace
