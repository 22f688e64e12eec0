#pragma once
// The archive's calls as a table for the page: the calls shown are counted,
// and fetched a page at a time as the view reaches their rows, each page
// sought in the sort key's index from the nearest page already fetched (or
// from either end of the list), so that a filter or a sort over 1,000,000
// calls costs a count and one page; no proxy, and no list of every id.
//
// The search field's queries run on a thread of their own (RequestFilter):
// a newer request interrupts the query still running for an older one, and
// the answer to an older one is dropped, so the list never waits for a query
// it no longer needs. The first page comes first, the count after it.
//
// Columns: the Call Log page's eight (same texts, tooltips and pictures,
// kp::CallCellOf), the note, which is edited in place and saved at once,
// the lock of a protected call and the call's tags.

#include "archive/ArchivedCall.h"
#include "archive/ArchiveFilter.h"
#include "archive/ArchiveReader.h"
#include "archive/CallPages.h"
#include "archive/CallStore.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>

#include <functional>
#include <memory>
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
    ~ArchiveTableModel() override;

    // The archive read from (not owned; null: no archive, an empty list).
    void SetReader(ArchiveReader* reader);
    ArchiveReader* Reader() const { return m_reader; }
    // Or any store (the shared archive on a server); when set it is read and
    // written instead of the reader.
    void SetStore(CallStore* store);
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
    // The same, queried on the list's own thread: the model changes when the
    // answer comes (queryFinished). A request made meanwhile replaces this
    // one and interrupts its query.
    void RequestFilter(const ArchiveFilter& filter);
    // The synchronous queries (SetFilter, Refresh, sort) show their first
    // page at once and leave a count that takes longer than that page to
    // the list's thread (countChanged), instead of counting before they
    // return. Off by default.
    void SetCountInBackground(bool background) { m_countInBackground = background; }

    // A request is being answered.
    bool IsQuerying() const { return m_requested != m_answered; }
    // False while the calls shown are being counted: rowCount() is then the
    // rows fetched so far (countChanged follows).
    bool CountKnown() const { return m_countKnown; }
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
    // Every id shown, in order (a query of its own: for commands on the
    // whole list, not for showing it).
    QList<qint64> Ids() const;
    // The row of call `id`, or -1: its place counted in the sort key's index.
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
    // The answer to RequestFilter is shown (the count may follow:
    // countChanged).
    void queryFinished();
    // rowCount() changed without a reset: the count came after the first page.
    void countChanged();

protected:
    // The picture for DecorationRole; the page, which has the images, says.
    virtual QVariant Picture(int /*number*/) const { return {}; }

private:
    class Worker;
    struct Page {
        std::vector<ArchivedCall> calls; // id 0: gone
        std::vector<ListKey> keys;
    };

    bool Query(bool keepCount);
    QVariant KeepingData(const ArchivedCall& call, int column, int role) const;
    void OnNoteSaved(qint64 id, const QString& note);
    void Fail(const QString& error) const;
    ListQuery CurrentQuery() const { return {m_filter, m_sortColumn, m_sortDescending}; }
    // Shows a query's answer: its first page and its count (-1: not yet).
    void Show(const ListPage& first, qint64 count);
    const Page* PageAt(int page) const;
    void Answered(quint64 generation, const ListPage& first, qint64 count, const QString& error);
    void Counted(quint64 generation, qint64 count, const QString& error);

    bool SaveToStore(int row, const ArchivedCall& call, const QString& note);
    void MakeSource();
    // The current query (or only its count) asked of the worker.
    void RequestOnWorker(bool countOnly);

    ArchiveReader* m_reader = nullptr;
    CallStore* m_store = nullptr;
    NoteConflict m_noteConflict;
    bool m_notesEditable = true;
    // The reader's keyset pages, or the store's.
    std::unique_ptr<ListSource> m_source;
    std::unique_ptr<Worker> m_worker;
    ArchiveFilter m_filter;
    int m_sortColumn = CallColDateTime;
    bool m_sortDescending = true;
    int m_rows = 0;
    bool m_countKnown = false; // m_rows is the count of the filter shown
    bool m_countInBackground = false;
    quint64 m_requested = 0; // the last request's number, and the last answered
    quint64 m_answered = 0;
    // Fetched pages by number.
    mutable QHash<int, Page> m_pages;
    mutable QString m_lastError;
    NoteSaver* m_notes = nullptr; // made on the first note, a child
    QString m_notesFolder;
};

} // namespace kp::archive
