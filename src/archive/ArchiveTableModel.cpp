#include "archive/CoreOnly.h"

#include "archive/ArchiveTableModel.h"

#include "archive/KeepingCsv.h"
#include "archive/NoteSaver.h"
#include "calllog/CallList.h"
#include "platform/Resources.h"

namespace kp::archive {

ArchiveTableModel::ArchiveTableModel(QObject* parent) : QAbstractTableModel(parent) { }

void ArchiveTableModel::SetReader(ArchiveReader* reader)
{
    m_reader = reader;
}

void ArchiveTableModel::SetSortOrder(int column, bool descending)
{
    m_sortColumn = column >= 0 && column < ArchiveColumnCount ? column : int(CCallList::ColDateTime);
    m_sortDescending = descending;
}

bool ArchiveTableModel::SetFilter(const ArchiveFilter& filter)
{
    m_filter = filter;
    return Query();
}

bool ArchiveTableModel::Refresh()
{
    return Query();
}

bool ArchiveTableModel::Query()
{
    QList<qint64> ids;
    QString error;
    bool ok = true;
    if (m_store) {
        ids = m_store->OrderedIds(m_filter, m_sortColumn, m_sortDescending, &error);
        ok = error.isEmpty();
    } else if (m_reader && m_reader->Database().IsOpen()) {
        ids = m_reader->OrderedIds(m_filter, m_sortColumn, m_sortDescending, &error);
        ok = error.isEmpty();
    }
    beginResetModel();
    m_ids = std::move(ids);
    m_pages.clear();
    endResetModel();
    if (!ok)
        Fail(error);
    return ok;
}

void ArchiveTableModel::Fail(const QString& error) const
{
    m_lastError = error;
    emit const_cast<ArchiveTableModel*>(this)->failed(error);
}

const ArchivedCall* ArchiveTableModel::CallAt(int row) const
{
    if (row < 0 || row >= m_ids.size() || (!m_reader && !m_store))
        return nullptr;
    const int page = row / kPageSize;
    auto it = m_pages.find(page);
    if (it == m_pages.end()) {
        if (m_pages.size() >= kCachedPages)
            m_pages.clear();
        const QList<qint64> ids = m_ids.mid(qsizetype(page) * kPageSize, kPageSize);
        QString error;
        std::vector<ArchivedCall> fetched = m_store ? m_store->Fetch(ids, &error) : m_reader->Fetch(ids, &error);
        if (!error.isEmpty()) {
            Fail(error);
            return nullptr;
        }
        // Fetch leaves out the calls that are gone: line the rest up with
        // their rows, an empty call (id 0) standing for a gone one.
        std::vector<ArchivedCall> rows(std::size_t(ids.size()));
        std::size_t next = 0;
        for (qsizetype i = 0; i < ids.size() && next < fetched.size(); ++i) {
            if (fetched[next].id == ids[i])
                rows[std::size_t(i)] = std::move(fetched[next++]);
        }
        it = m_pages.insert(page, std::move(rows));
    }
    const ArchivedCall& call = (*it)[std::size_t(row % kPageSize)];
    return call.id != 0 ? &call : nullptr;
}

qint64 ArchiveTableModel::IdAt(int row) const
{
    return row >= 0 && row < m_ids.size() ? m_ids[row] : 0;
}

int ArchiveTableModel::RowOf(qint64 id) const
{
    return int(m_ids.indexOf(id));
}

bool ArchiveTableModel::SetNoteAt(int row, const QString& note)
{
    const ArchivedCall* call = CallAt(row);
    if (!call || (!m_reader && !m_store))
        return false;
    if (call->note == note)
        return true;
    if (m_store)
        return SaveToStore(row, *call, note);
    if (m_reader->Database().SchemaVersion() > ArchiveDatabase::CurrentSchemaVersion()) {
        m_lastError = LoadResString(ids::IDS_ARCHIVE_TOO_NEW).replace(QLatin1String("%s"), m_reader->ArchiveFolder());
        emit noteNotSaved(row, note, m_lastError);
        return false;
    }
    // Saved off this thread; the row shows the note once it is stored.
    if (!m_notes || m_notesFolder != m_reader->ArchiveFolder()) {
        delete m_notes;
        m_notesFolder = m_reader->ArchiveFolder();
        m_notes = new NoteSaver(m_notesFolder, this);
        connect(m_notes, &NoteSaver::saved, this, &ArchiveTableModel::OnNoteSaved);
        connect(m_notes, &NoteSaver::notSaved, this, [this](qint64 id, const QString& text, const QString& reason) {
            m_lastError = reason;
            // The note typed is handed back, never dropped.
            emit noteNotSaved(RowOf(id), text, reason);
        });
    }
    m_notes->Save(call->id, note);
    return true;
}

void ArchiveTableModel::OnNoteSaved(qint64 id, const QString& note)
{
    // The cached copy follows; the row keeps its place until the next query,
    // even when the list is sorted or filtered by the note.
    const int row = RowOf(id);
    const auto page = m_pages.find(row / kPageSize);
    if (row < 0 || page == m_pages.end())
        return;
    ArchivedCall& call = (*page)[std::size_t(row % kPageSize)];
    if (call.id != id)
        return;
    call.note = note;
    emit dataChanged(index(row, ArchiveColNote), index(row, ArchiveColNote));
}

bool ArchiveTableModel::SaveToStore(int row, const ArchivedCall& call, const QString& note)
{
    QString error;
    QString readNote = call.note;
    for (int round = 0; round < 3; ++round) {
        switch (m_store->SaveNote(call.id, readNote, note, &error)) {
        case NoteSave::Saved:
            const_cast<ArchivedCall&>(call).note = note;
            emit dataChanged(index(row, ArchiveColNote), index(row, ArchiveColNote));
            return true;
        case NoteSave::Changed: {
            // Another desk saved first: the user chooses.
            const std::vector<ArchivedCall> now = m_store->Fetch({call.id}, &error);
            if (now.empty())
                break;
            const QString theirs = now.front().note;
            if (!m_noteConflict || !m_noteConflict(theirs, note)) {
                const_cast<ArchivedCall&>(call).note = theirs;
                emit dataChanged(index(row, ArchiveColNote), index(row, ArchiveColNote));
                return false;
            }
            readNote = theirs;
            continue;
        }
        case NoteSave::Gone:
            Fail(QStringLiteral("the call is no longer in the archive"));
            return false;
        case NoteSave::NotAllowed:
        case NoteSave::Failed:
            Fail(error);
            return false;
        }
        break;
    }
    Fail(error.isEmpty() ? QStringLiteral("the note keeps changing elsewhere") : error);
    return false;
}

void ArchiveTableModel::ReloadCalls()
{
    m_pages.clear();
    if (!m_ids.isEmpty())
        emit dataChanged(index(0, 0), index(int(m_ids.size()) - 1, ArchiveColumnCount - 1));
}

// The lock and the tags (after the list's columns and the note).
QVariant ArchiveTableModel::KeepingData(const ArchivedCall& call, int column, int role) const
{
    if (column == ArchiveColProtected) {
        switch (role) {
        case Qt::ToolTipRole:
            if (!call.isProtected)
                return {};
            return call.protectReason.isEmpty()
                ? LoadResString(ids::IDS_ARCHIVE_PROTECTED)
                : LoadResString(ids::IDS_ARCHIVE_PROTECTED_BECAUSE).replace(QLatin1String("%s"), call.protectReason);
        case Qt::AccessibleTextRole:
            return call.isProtected ? LoadResString(ids::IDS_ARCHIVE_PROTECTED) : QString();
        case PictureRole:
            return call.isProtected ? kLockPicture : 0;
        case Qt::DecorationRole:
            return call.isProtected ? Picture(kLockPicture) : QVariant();
        default:
            return {};
        }
    }
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole: {
        const QString names = TagNamesText(call);
        return names.isEmpty() && role == Qt::ToolTipRole ? QVariant() : QVariant(names);
    }
    case TagsRole: {
        QVariantList tags;
        for (const Tag& tag : call.tags)
            tags.append(QStringList{tag.name, tag.colour});
        return tags;
    }
    default:
        return {};
    }
}

int ArchiveTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_ids.size());
}

int ArchiveTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ArchiveColumnCount;
}

QVariant ArchiveTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const int column = index.column();
    if (role == Qt::TextAlignmentRole)
        return column >= ArchiveColNote ? int(Qt::AlignLeft | Qt::AlignVCenter)
                                        : int(CCallList::ColumnAlignment(column));
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::ToolTipRole && role != Qt::DecorationRole &&
        role != PictureRole && role != TagsRole && role != Qt::AccessibleTextRole)
        return {};
    const ArchivedCall* call = CallAt(index.row());
    if (!call)
        return {};
    if (column == ArchiveColProtected || column == ArchiveColTags)
        return KeepingData(*call, column, role);
    if (column == ArchiveColNote) {
        if (role == Qt::EditRole || role == Qt::ToolTipRole)
            return call->note;
        if (role == Qt::DisplayRole) // one line in the list; the tooltip has it all
            return QString(call->note).replace(QLatin1Char('\n'), QLatin1Char(' '));
        return {};
    }
    const CallCell cell = CellOf(*call, column);
    const bool pictureColumn = column <= CCallList::ColImp;
    switch (role) {
    case Qt::DisplayRole:
        return pictureColumn ? QVariant() : QVariant(cell.text);
    case Qt::ToolTipRole:
        return cell.tooltip.isEmpty() ? QVariant() : QVariant(cell.tooltip);
    case PictureRole:
        return pictureColumn ? QVariant(cell.picture) : QVariant();
    case Qt::DecorationRole:
        return pictureColumn ? Picture(cell.picture) : QVariant();
    default:
        return {};
    }
}

bool ArchiveTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.column() != ArchiveColNote || role != Qt::EditRole)
        return false;
    return SetNoteAt(index.row(), value.toString());
}

QVariant ArchiveTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ArchiveColumnCount)
        return {};
    if (section == ArchiveColProtected) {
        // A lock for a heading, as narrow as the pictures below it.
        if (role == Qt::DecorationRole)
            return Picture(kLockPicture);
        if (role == Qt::ToolTipRole || role == Qt::AccessibleTextRole)
            return LoadResString(ids::IDS_COLUMN_PROTECTED);
        return {};
    }
    if (role == Qt::DisplayRole) {
        if (section == ArchiveColTags)
            return LoadResString(ids::IDS_COLUMN_TAGS);
        return section == ArchiveColNote ? LoadResString(ids::IDS_COLUMN_NOTE)
                                         : LoadResString(ids::IDS_COLUMN_DIR + section);
    }
    if (role == Qt::TextAlignmentRole)
        return section >= ArchiveColNote ? int(Qt::AlignLeft | Qt::AlignVCenter)
                                         : int(CCallList::ColumnAlignment(section));
    return {};
}

Qt::ItemFlags ArchiveTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    if (index.column() == ArchiveColNote && m_notesEditable)
        flags |= Qt::ItemIsEditable;
    return flags;
}

void ArchiveTableModel::sort(int column, Qt::SortOrder order)
{
    SetSortOrder(column, order == Qt::DescendingOrder);
    Query();
}

} // namespace kp::archive
