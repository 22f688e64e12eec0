#pragma once
// The list of calls on the Call Log page: a virtual report list over the call
// list model with pictures in the first three columns, a tooltip for every
// cell, sort marks in the header and a sort request to its parent when a
// heading is clicked. Cells cannot be edited; left clicks that miss the cells
// are ignored; an empty list says so. The columns have base widths; a list
// wider than their sum shares the room among the text columns, so that long
// texts are not cut while space is free.

#include "calllog/CallPresentation.h"
#include "calllog/page/ToolTipListCtrl.h"

#include <QHeaderView>
#include <QList>

namespace kp {

class CallListTableModel;

// A header that draws our own sort triangles right of the sorted heading.
class SortHeaderView : public QHeaderView {
    Q_OBJECT
public:
    enum class SortMark { None, Up, Down };

    explicit SortHeaderView(QWidget* parent = nullptr);

    void SetMark(int section, SortMark mark);
    SortMark Mark(int section) const { return m_marks.value(section, SortMark::None); }
    // Where the mark of `section` is drawn, in header coordinates (empty
    // when the section has none).
    QRect MarkRect(int section) const;

    QSize sizeHint() const override;

protected:
    QSize sectionSizeFromContents(int logicalIndex) const override;
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    QRect MarkRect(const QRect& sectionRect, int logicalIndex) const;
    QHash<int, SortMark> m_marks;
};

} // namespace kp

class CCallDetailsCtrl : public CToolTipListCtrl {
    Q_OBJECT
public:
    using SortMark = kp::SortHeaderView::SortMark;

    explicit CCallDetailsCtrl(QWidget* parent = nullptr);

    // Shows `model`; its cells' tooltips go to this list's tooltip map.
    void SetCallModel(kp::CallListTableModel* model);

    // The number of rows shown (the view is reset; selection dropped).
    void SetItemCount(int count);
    int ItemCount() const;
    bool DeleteAllItems() override;

    // The sort shown in the header. Changing it sends no sort request.
    void SetSortColumn(int column, bool descending);
    int SortColumn() const { return m_sortColumn; }
    bool SortDescending() const { return m_sortDescending; }
    SortMark HeaderMark(int column) const;

    // A click on heading `column`: the same column turns descending only
    // from ascending, another column always starts ascending; then the header
    // marks change and sortColumn() is emitted.
    void OnColumnClick(int column);

    // Selected rows in ascending order, and their number.
    QList<int> SelectedRows() const;
    int SelectedCount() const;
    // Focuses the list and makes row 0 the selected, focused row and the
    // anchor of further Shift selections (when there is a row).
    void SelectFirstRow();

    // Whether a cell editor is open (never, by design).
    bool IsEditing() const { return state() == EditingState; }

    // The columns' widths when the list is no wider than their sum. The
    // columns from `firstGrowing` on share any further width in proportion
    // to these; dragging a heading's edge changes that column's base.
    void SetBaseColumnWidths(const QList<int>& widths, int firstGrowing);
    QList<int> BaseColumnWidths() const { return m_baseWidths; }

    // The text shown when the list is empty, and the gap above it.
    QString EmptyText() const;
    static constexpr int EmptyTextTopGap = 10;

signals:
    void sortColumn(int column, bool descending);
    // A double-click on a row.
    void rowDoubleClicked(int row);
    // Return or Enter on the current row.
    void returnPressed(int row);
    // The Delete key.
    void deletePressed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;

private:
    void UpdateHeaderMarks();
    void UpdateRowHeight();
    void FocusForScroll();
    void FitColumns();
    void OnSectionResized(int column, int oldSize, int newSize);

    kp::SortHeaderView* m_header;
    kp::CallListTableModel* m_model = nullptr;
    int m_sortColumn = kp::CallColDateTime;
    bool m_sortDescending = true;
    bool m_ignoringPress = false; // a left press off the cells: its move and release are dropped too
    QList<int> m_baseWidths;
    int m_firstGrowing = 0;
    bool m_fitting = false; // the widths being changed are ours, not the user's
};
