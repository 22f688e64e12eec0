/*
 * Presents the call list to a Qt view as a flat table whose cells are fetched from the list on
 * request and not kept here. The page sets how many rows exist, and the cell and drag methods
 * check rows against that number, not against the list itself. Text and picture requests go
 * through one helper that also passes the cell's tooltip to a callback. Dragging stays off until a
 * function that builds the drag data is set.
 */
#include "calllog/page/CallListTableModel.h"

#include "platform/Resources.h"

#include <QMimeData>

#include <algorithm>

namespace kp {

CallListTableModel::CallListTableModel(CCallList& calls, QObject* parent) : QAbstractTableModel(parent), m_calls(calls)
{ }

void CallListTableModel::SetItemCount(int count)
{
    beginResetModel();
    // With 20 calls, a count of 50 becomes 20 and -1 becomes 0. The number does not follow the
    // list afterwards, so it must be set again when the list shrinks.
    m_itemCount = qBound(0, count, m_calls.Count());
    endResetModel();
}

QIcon CallListTableModel::Image(int picture) const
{
    // Gives a null icon for a number without a picture, as for every number before the images are
    // set.
    if (picture < 0 || picture >= m_images.size())
        return {};
    return m_images.at(picture);
}

Qt::Alignment CallListTableModel::ColumnAlignment(int column)
{
    return CCallList::ColumnAlignment(column);
}

int CallListTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_itemCount;
}

int CallListTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : CCallList::ColumnCount;
}

CallCell CallListTableModel::SupplyCell(const QModelIndex& index) const
{
    CallCell cell = m_calls.Cell(index.row(), index.column());
    // Calling an empty std::function would throw, so the callback stays optional.
    if (m_cellSupplied)
        m_cellSupplied(index.row(), index.column(), cell.tooltip);
    return cell;
}

QVariant CallListTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_itemCount)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        // Columns up to ColImp show a picture and no text; the later ones do the reverse.
        if (index.column() <= CCallList::ColImp)
            return {};
        return SupplyCell(index).text;
    case Qt::DecorationRole:
        if (index.column() > CCallList::ColImp)
            return {};
        return Image(SupplyCell(index).picture);
    case Qt::TextAlignmentRole:
        return int(ColumnAlignment(index.column()));
    // Reads the list directly, so a screen reader's request does not reach the tooltip callback.
    case Qt::AccessibleTextRole:
        // A screen reader reads a picture by its tooltip ("Incoming Call",
        // "Recorded", "Important"), a text as it is shown.
        if (index.column() <= CCallList::ColImp)
            return m_calls.Cell(index.row(), index.column()).tooltip;
        return m_calls.Cell(index.row(), index.column()).text;
    default:
        return {};
    }
}

// The view's delegate asks for all roles of a cell at once; the cell is
// formatted once for them.
void CallListTableModel::multiData(const QModelIndex& index, QModelRoleDataSpan roleDataSpan) const
{
    const bool valid = index.isValid() && index.row() < m_itemCount;
    bool wantsCell = false;
    for (QModelRoleData& roleData : roleDataSpan) {
        // Clears every role before the validity check, so an invalid index or an unhandled role
        // leaves no old value in the span.
        roleData.clearData();
        if (roleData.role() == Qt::DisplayRole || roleData.role() == Qt::DecorationRole)
            wantsCell = true;
    }
    if (!valid)
        return;
    CallCell cell;
    // Skipped when only other roles are asked for; the empty cell is then never read below.
    if (wantsCell)
        cell = SupplyCell(index);
    const bool pictureColumn = index.column() <= CCallList::ColImp;
    for (QModelRoleData& roleData : roleDataSpan) {
        switch (roleData.role()) {
        case Qt::DisplayRole:
            if (!pictureColumn)
                roleData.setData(cell.text);
            break;
        case Qt::DecorationRole:
            if (pictureColumn)
                roleData.setData(Image(cell.picture));
            break;
        case Qt::TextAlignmentRole:
            roleData.setData(int(ColumnAlignment(index.column())));
            break;
        default:
            break;
        }
    }
}

QVariant CallListTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= CCallList::ColumnCount)
        return {};
    // The heading strings must have consecutive ids in column order: section 3 loads
    // IDS_COLUMN_DIR + 3.
    if (role == Qt::DisplayRole)
        return kp::LoadResString(kp::ids::IDS_COLUMN_DIR + section);
    if (role == Qt::TextAlignmentRole)
        return int(ColumnAlignment(section));
    return {};
}

Qt::ItemFlags CallListTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Selectable and enabled; never editable; dragged as files.
    const Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    return m_dragData ? flags | Qt::ItemIsDragEnabled : flags;
}

QStringList CallListTableModel::mimeTypes() const
{
    return {QStringLiteral("text/uri-list")};
}

QMimeData* CallListTableModel::mimeData(const QModelIndexList& indexes) const
{
    if (!m_dragData)
        return nullptr;
    QList<int> rows;
    for (const QModelIndex& index : indexes) {
        // A selected row arrives as one index per column, so its number is kept once: rows 5, 5, 2
        // end up as 2, 5.
        if (index.isValid() && index.row() < m_itemCount && !rows.contains(index.row()))
            rows.append(index.row());
    }
    std::sort(rows.begin(), rows.end());
    return m_dragData(rows);
}

} // namespace kp
