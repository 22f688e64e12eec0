#pragma once
// A row of controls that wraps: each at its preferred width, left to right,
// on as many rows as the width needs; what a row has to spare goes to the
// controls of that row that want to grow (horizontal policy Expanding).
// With a large font on a small screen the controls move to a second row
// instead of being squeezed into each other.

#include <QLayout>
#include <QList>

namespace kp {

class FlowLayout : public QLayout {
    Q_OBJECT
public:
    explicit FlowLayout(QWidget* parent = nullptr);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override;

    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Places the items in `rect` (only measures when `apply` is false);
    // returns the height used.
    int DoLayout(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> m_items;
};

} // namespace kp
