#pragma once
// The Tags column's cells: each tag a small rounded chip in its colour, its
// name in white or black, whichever reads better on it. What does not fit
// ends in an ellipsis; the tooltip names them all.

#include <QStyledItemDelegate>

namespace kp {

class TagChipDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The text colour that reads on `background`.
    static QColor TextColourOn(const QColor& background);
};

} // namespace kp
