#pragma once
// A report-style list with a tooltip for every cell. Each cell's tooltip text
// is kept in a map under the key row * 100 + column (as decimal text) when the
// cell is handed to the view, and shown when the pointer rests on the cell's
// label: its picture or its text, not the empty space around them.

#include <QHash>
#include <QStyledItemDelegate>
#include <QTableView>

namespace kp {

// Draws a cell as a report list does: a picture at the left (centred in a
// centred column), then the text, cut with an ellipsis when too long.
class ListCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int IconSize = 16;
    static constexpr int IconMargin = 4;
    static constexpr int TextMargin = 6;

    using QStyledItemDelegate::QStyledItemDelegate;

    struct Layout {
        QRect icon; // empty when the cell has no picture
        QRect text; // the text as drawn; empty when the cell has no text
        QString shownText;
    };
    // `option` must come from initStyleOption for the cell.
    Layout CellLayout(const QStyleOptionViewItem& option) const;

    // The part of the cell that counts as its label, in view coordinates.
    QRect LabelRect(const QStyleOptionViewItem& option) const;

    // Fills `option` for the cell at `index` as painting does.
    void InitCellOption(QStyleOptionViewItem* option, const QModelIndex& index) const
    {
        initStyleOption(option, index);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget*, const QStyleOptionViewItem&, const QModelIndex&) const override { return nullptr; }
};

} // namespace kp

class CToolTipListCtrl : public QTableView {
    Q_OBJECT
public:
    // Hit-test flags of a point in the list.
    // A cell's picture is part of its label: HitOnItemIcon comes with
    // HitOnItemLabel.
    enum HitFlag : int {
        HitNowhere = 0x1,
        HitOnItemIcon = 0x2,
        HitOnItemLabel = 0x4,
        HitOnItemSpace = 0x8, // on the cell, beside its picture and text
    };

    explicit CToolTipListCtrl(QWidget* parent = nullptr);

    // Deletes all rows and, when that succeeds, all tooltip texts.
    virtual bool DeleteAllItems();
    virtual void DeleteAllToolTips();
    // Sets the tooltip text of a cell, replacing any earlier one.
    virtual void SetItemToolTipText(int row, int column, const QString& text);
    // The tooltip text of a cell; empty when none is set.
    virtual QString GetItemToolTipText(int row, int column) const;
    int ToolTipCount() const { return int(m_toolTips.size()); }

    static QString ToolTipKey(int row, int column);

    // The cell under `pos` (viewport coordinates) and where on it the point
    // lies (HitFlag bits); an invalid index and HitNowhere when on no cell.
    QModelIndex SubItemHitTest(const QPoint& pos, int* flags) const;

    // True while SubItemHitTest measures a cell: the cell handed out then is
    // not being shown, so its tooltip is not stored.
    bool IsHitTesting() const { return m_hitTesting; }

    // The text the tooltip shows for the pointer at `pos`: the stored text of
    // the cell whose label is under it, else empty.
    QString ToolTipTextAt(const QPoint& pos) const;

    // Long tooltips wrap at this width.
    static constexpr int ToolTipMaxWidth = 320;

protected:
    bool viewportEvent(QEvent* event) override;

    int m_hitMask = HitOnItemLabel;

private:
    QHash<QString, QString> m_toolTips;
    mutable bool m_hitTesting = false;
};
