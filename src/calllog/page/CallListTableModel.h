#pragma once
// The call list as seen by the list control: a table over CCallList that
// formats a cell only when the view asks for it (the view asks only for the
// rows it paints). The number of rows is the item count the page sets, as
// with a virtual list, so that the page decides when the view sees a change.

#include "calllog/CallList.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <QList>

#include <functional>

namespace kp {

class CallListTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Called with every cell handed to the view: row, column, tooltip text.
    using CellSupplied = std::function<void(int row, int column, const QString& tooltip)>;

    explicit CallListTableModel(CCallList& calls, QObject* parent = nullptr);

    CCallList& Calls() { return m_calls; }
    const CCallList& Calls() const { return m_calls; }

    // The rows the view shows; resets the view (selection and current row
    // are dropped). Clamped to the model's count.
    void SetItemCount(int count);
    int ItemCount() const { return m_itemCount; }

    // The pictures by their numbers (0 blank .. 6 unanswered).
    void SetImageList(const QList<QIcon>& images) { m_images = images; }
    QIcon Image(int picture) const;

    void SetCellSupplied(CellSupplied callback) { m_cellSupplied = std::move(callback); }

    // What a drag of `rows` carries (the recordings as files); rows can be
    // dragged once it is set.
    using DragData = std::function<QMimeData*(const QList<int>& rows)>;
    void SetDragData(DragData dragData) { m_dragData = std::move(dragData); }

    // Heading alignment per column, shared with the cells.
    static Qt::Alignment ColumnAlignment(int column);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    void multiData(const QModelIndex& index, QModelRoleDataSpan roleDataSpan) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

private:
    // The cell of a painted row, reported to the list's tooltip map.
    CallCell SupplyCell(const QModelIndex& index) const;

    CCallList& m_calls;
    int m_itemCount = 0;
    QList<QIcon> m_images;
    CellSupplied m_cellSupplied;
    DragData m_dragData;
};

} // namespace kp
