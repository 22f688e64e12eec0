#pragma once
// The archive's calls as a table for the page: the ids of the calls shown,
// in order, from one query per filter and sort; the calls themselves
// fetched by id a page at a time when the view asks for a row, and kept
// while the list scrolls near them. No OFFSET paging and no proxy, so a
// filter or a sort over 100,000 calls costs one indexed query.
//
// Columns: the Call Log page's eight (same texts, tooltips and pictures,
// kp::CallCellOf), the note, which is edited in place and saved at once,
// the lock of a protected call and the call's tags.

#include "archive/ArchivedCall.h"
#include "archive/ArchiveFilter.h"
#include "archive/ArchiveReader.h"
#include "archive/CallStore.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>

#include <functional>
#include <vector>

namespace kp::archive {

class NoteSaver;

class ArchiveTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The picture number (CCallList::Picture) of the columns Dir, Rec, Imp.
    static constexpr int PictureRole = Qt::UserRole + 1;
    // The Tags column's tags: a list of {name, colour} string lists.
    static constexpr int TagsRole = Qt::UserRole + 2;
    // The picture number of the lock in the Protected column (after the
    // call list's own, CCallList::Picture).
    static constexpr int kLockPicture = 7;
    // Calls fetched at once when the view reaches a row not yet fetched.
    static constexpr int kPageSize = 200;
    // Pages kept; beyond this the cache starts again around the row asked.
    static constexpr int kCachedPages = 64;

    explicit ArchiveTableModel(QObject* parent = nullptr);

    // The archive read from (not owned; null: no archive, an empty list).
    void SetReader(ArchiveReader* reader);
    ArchiveReader* Reader() const { return m_reader; }
    // Or any store (the shared archive on a server); when set it is read and
    // written instead of the reader.
    void SetStore(CallStore* store) { m_store = store; }
    CallStore* Store() const { return m_store; }
    // Asked when a note changed elsewhere since it was read: true keeps the
    // user's (saved over the other), false takes the other one. Unset: the
    // other is kept.
    using NoteConflict = std::function<bool(const QString& theirs, const QString& mine)>;
    void SetNoteConflictHandler(NoteConflict ask) { m_noteConflict = std::move(ask); }
    // False where the user may not write notes (a server role).
    void SetNotesEditable(bool editable) { m_notesEditable = editable; }

    // Queries the ids again for `filter` and the current sort and resets the
    // view. False (and an empty list) with LastError() when the query failed.
    bool SetFilter(const ArchiveFilter& filter);
    // The same filter and sort, queried again (the archive changed).
    bool Refresh();
    const ArchiveFilter& Filter() const { return m_filter; }
    QString LastError() const { return m_lastError; }

    int SortColumn() const { return m_sortColumn; }
    bool SortDescending() const { return m_sortDescending; }
    // Sets the order without querying (before the first Refresh).
    void SetSortOrder(int column, bool descending);

    // The call of `row`, fetched when needed; null when out of range or gone.
    const ArchivedCall* CallAt(int row) const;
    qint64 IdAt(int row) const;
    const QList<qint64>& Ids() const { return m_ids; }
    // The row of call `id`, or -1.
    int RowOf(qint64 id) const;

    // Fetches the calls shown again, keeping the list's rows and selection
    // (their tags or protection changed).
    void ReloadCalls();

    // Saves the note of the call in `row` on the note saver's thread: the
    // row shows it once it is stored, or noteNotSaved() hands it back.
    // False (with noteNotSaved) at once for an archive of a newer program.
    bool SetNoteAt(int row, const QString& note);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

signals:
    // A query or a note's save failed (LastError() says why).
    void failed(const QString& error);
    // The note typed for `row` could not be saved (`reason` says why): it is
    // handed back so that it stays in its editor.
    void noteNotSaved(int row, const QString& note, const QString& reason);

protected:
    // The picture for DecorationRole; the page, which has the images, says.
    virtual QVariant Picture(int /*number*/) const { return {}; }

private:
    bool Query();
    QVariant KeepingData(const ArchivedCall& call, int column, int role) const;
    void OnNoteSaved(qint64 id, const QString& note);
    void Fail(const QString& error) const;

    bool SaveToStore(int row, const ArchivedCall& call, const QString& note);

    ArchiveReader* m_reader = nullptr;
    CallStore* m_store = nullptr;
    NoteConflict m_noteConflict;
    bool m_notesEditable = true;
    ArchiveFilter m_filter;
    int m_sortColumn = CallColDateTime;
    bool m_sortDescending = true;
    QList<qint64> m_ids;
    // Fetched pages by number; each holds its rows' calls (id 0: gone).
    mutable QHash<int, std::vector<ArchivedCall>> m_pages;
    mutable QString m_lastError;
    NoteSaver* m_notes = nullptr; // made on the first note, a child
    QString m_notesFolder;
};

} // namespace kp::archive
