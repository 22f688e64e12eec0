/*
 * Shows the archived calls that pass a filter as table rows, reading them page by page instead of
 * all at once. A query fetches the first page and the count, Show resets the rows to them, and
 * PageAt fetches further pages when a row on them is asked for. Queries run on the calling thread
 * through m_source, or on the Worker's thread, which has its own source and posts its results
 * back. A new query raises m_requested, and worker results that carry an older number are dropped.
 * Notes are saved through the store or, for a local archive, through a NoteSaver.
 */
#include "archive/CoreOnly.h"

#include "archive/ArchiveTableModel.h"

#include "archive/KeepingCsv.h"
#include "archive/LocalCallStore.h"
#include "archive/NoteSaver.h"
#include "calllog/CallList.h"
#include "platform/Resources.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace kp::archive {
// The search field's queries (and the counts), on a thread with its own
// connection, made there by the store's maker.
class ArchiveTableModel::Worker {
public:
    Worker(ArchiveTableModel* model, CallStore::ListSourceMaker make) : m_model(model), m_make(std::move(make))
    {
        // Started in the body, not in the initialiser list: m_thread is declared before the
        // mutexes and m_next, and Run uses those at once.
        m_thread = std::thread([this] { Run(); });
    }

    // m_stop is set before the interrupt, so that Attempt sees it and does not repeat the query
    // that was cut short. The join has to follow: destroying a std::thread that is still joinable
    // ends the program.
    ~Worker()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        InterruptRunning();
        m_wake.notify_one();
        m_thread.join();
    }

    // `countOnly`: the first page is shown already; only the count is asked.
    void Request(quint64 generation, const ListQuery& query, bool countOnly = false)
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            // A job still waiting is overwritten, as only the newest one matters. It must be in
            // place before the interrupt, or Attempt would find nothing newer and run the
            // interrupted query again.
            m_next = Job{generation, query, countOnly};
        }
        InterruptRunning();
        m_wake.notify_one();
    }

private:
    struct Job {
        quint64 generation = 0;
        ListQuery query;
        bool countOnly = false;
    };

    // Cuts short the query in hand, if there is one. m_sourceMutex keeps the source alive during
    // the call, because Run clears m_source under the same lock before destroying it. The
    // interrupt is counted first, so that Attempt can tell it from an error of the query's own.
    void InterruptRunning()
    {
        const std::lock_guard<std::mutex> lock(m_sourceMutex);
        if (m_source && m_busy.load()) {
            ++m_interrupts;
            m_source->Interrupt();
        }
    }

    // A newer request waits: the current one's work is of no use.
    bool Superseded()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_next.has_value() || m_stop;
    }

    // Takes the newest job, opens the source if there is none yet, posts the first page, then
    // counts. The source is made and destroyed inside this function because a Qt SQL connection
    // may be used only on the thread that created it.
    void Run()
    {
        std::unique_ptr<ListSource> source;
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stop || m_next.has_value(); });
                if (m_stop)
                    break;
                job = *m_next;
                m_next.reset();
            }
            QString error;
            if (!source) {
                // A failed opening ends this job only: source stays null, so the next request
                // tries again. The error goes to the handler that matches what was asked for.
                std::unique_ptr<ListSource> made = m_make(&error);
                if (!made) {
                    Post([generation = job.generation, countOnly = job.countOnly, error](ArchiveTableModel* model) {
                        if (countOnly)
                            model->Counted(generation, -1, error);
                        else
                            model->Answered(generation, {}, 0, error);
                    });
                    continue;
                }
                const std::lock_guard<std::mutex> lock(m_sourceMutex);
                source = std::move(made);
                m_source = source.get();
            }
            // The calls may have changed since the last request (archived,
            // deleted, noted by any program): nothing learnt is kept.
            source->Changed();
            ListPage first;
            if (job.countOnly) {
                // Counted below.
            } else if (!Attempt([&] { return source->Page(job.query, std::nullopt, 0, kPageSize, &first, &error); })) {
                // A superseded query was cut short on purpose, so its error is not reported; the
                // newer job answers instead.
                if (!Superseded())
                    Post([generation = job.generation, error](ArchiveTableModel* model) {
                        model->Answered(generation, {}, 0, error);
                    });
                continue;
            }
            // A page that is not full is the whole list, so its size is the count. If a page held
            // 100 rows, 37 calls would give 37 and no count query; exactly 100 would give -1,
            // since more may follow.
            const bool full = job.countOnly || int(first.calls.size()) == kPageSize;
            const qint64 shown = full ? -1 : qint64(first.calls.size());
            // Posted before the count starts, so the rows appear without waiting for it.
            if (!job.countOnly)
                Post([generation = job.generation, first = std::move(first), shown](ArchiveTableModel* model) {
                    model->Answered(generation, first, shown, QString());
                });
            if (!full || Superseded())
                continue;
            qint64 count = -1;
            if (!Attempt([&] { return (count = source->Count(job.query.filter, &error)) >= 0; })) {
                if (Superseded())
                    continue;
            }
            Post([generation = job.generation, count, error](ArchiveTableModel* model) {
                model->Counted(generation, count, error);
            });
        }
        {
            // Withdrawn under the lock before the source is destroyed, so InterruptRunning cannot
            // reach a dead object.
            const std::lock_guard<std::mutex> lock(m_sourceMutex);
            m_source = nullptr;
        }
        source.reset();
    }

    // Runs `query`, again when an interrupt meant for an older request
    // reached it, unless a newer request waits.
    template<typename Query> bool Attempt(Query query)
    {
        for (int tries = 0; tries < 3; ++tries) {
            // Read before m_busy is set: interrupts are counted only while it is set, so one that
            // hits this query changes the number. Example: Request stores job 2, the worker ends
            // job 1 and starts job 2, and only then the interrupt arrives. Job 2 fails with
            // nothing newer waiting and a changed number, so it runs again. An unchanged number
            // means a real error.
            const int interrupts = m_interrupts.load();
            m_busy.store(true);
            const bool ok = query();
            m_busy.store(false);
            if (ok)
                return true;
            if (Superseded() || m_interrupts.load() == interrupts)
                return false;
        }
        return false;
    }

    // Queued to the model's thread, so `deliver` touches the model only there, and results arrive
    // in the order posted: Answered before Counted.
    template<typename Deliver> void Post(Deliver deliver)
    {
        // Dropped with the model: the context object is the model itself.
        QMetaObject::invokeMethod(
            m_model, [model = m_model, deliver = std::move(deliver)]() mutable { deliver(model); },
            Qt::QueuedConnection);
    }

    ArchiveTableModel* m_model;
    CallStore::ListSourceMaker m_make;
    std::thread m_thread;
    // Guards m_next and m_stop, which the model's thread writes and Run waits on.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<Job> m_next;
    bool m_stop = false;
    // Guards m_source, a pointer to the source that Run owns; null until it is opened and again
    // when the thread ends.
    std::mutex m_sourceMutex;
    ListSource* m_source = nullptr;
    std::atomic<bool> m_busy{false};
    std::atomic<int> m_interrupts{0};
};

ArchiveTableModel::ArchiveTableModel(QObject* parent) : QAbstractTableModel(parent) { }

ArchiveTableModel::~ArchiveTableModel()
{
    // The worker goes first, while the model is still whole: its thread may post to the model
    // until it is joined.
    m_worker.reset();
}

void ArchiveTableModel::SetReader(ArchiveReader* reader)
{
    m_reader = reader;
    MakeSource();
}

void ArchiveTableModel::SetStore(CallStore* store)
{
    m_store = store;
    MakeSource();
}

// Makes the source for the calling thread. A store goes before a reader, and one that fails does
// not fall back to the reader; a reader counts only if its database is open now. The worker is
// dropped too, as its connection belongs to the earlier archive, and the next request makes a new
// one. The rows stay as they are until a query runs.
void ArchiveTableModel::MakeSource()
{
    m_worker.reset();
    m_source.reset();
    QString error;
    if (m_store && !(m_source = m_store->ListSourceHere(&error)))
        m_lastError = error;
    else if (!m_store && m_reader && m_reader->Database().IsOpen())
        m_source = std::make_unique<SqlListSource>(m_reader->Database().Connection());
}

// Needs a store or a reader: the callers come here only with an m_source, which cannot exist
// without one of them. The maker gets its own copy of the folder, because it runs on the worker's
// thread and must not read m_reader there.
void ArchiveTableModel::RequestOnWorker(bool countOnly)
{
    if (!m_worker) {
        CallStore::ListSourceMaker make;
        if (m_store)
            make = m_store->ListSourceElsewhere();
        else
            make = [folder = m_reader->ArchiveFolder()](QString* error) { return OpenLocalListSource(folder, error); };
        m_worker = std::make_unique<Worker>(this, std::move(make));
    }
    m_worker->Request(m_requested, CurrentQuery(), countOnly);
}

void ArchiveTableModel::SetSortOrder(int column, bool descending)
{
    // A column outside the table sorts by date and time instead. The rows keep their old order
    // until the next query.
    m_sortColumn = column >= 0 && column < ArchiveColumnCount ? column : int(CCallList::ColDateTime);
    m_sortDescending = descending;
}

bool ArchiveTableModel::SetFilter(const ArchiveFilter& filter)
{
    m_filter = filter;
    return Query(false);
}

void ArchiveTableModel::RequestFilter(const ArchiveFilter& filter)
{
    // The worker reads the archive on its own connection.
    if (!m_source) {
        SetFilter(filter);
        return;
    }
    m_filter = filter;
    // m_answered stays behind until Answered runs; meanwhile the rows shown are still those of the
    // earlier filter.
    ++m_requested;
    RequestOnWorker(false);
}

bool ArchiveTableModel::Refresh()
{
    if (m_source)
        m_source->Changed();
    return Query(false);
}

// The query on the calling thread. The count comes the cheapest way there is: the size of a page
// that is not full, the known count for a sort, a count left to the worker, or else a count made
// here. Raising both numbers together lets the worker's count pass the checks in Counted. Without
// a source the list becomes empty and the result is true.
bool ArchiveTableModel::Query(bool keepCount)
{
    // Answers on their way for older requests are dropped.
    m_answered = ++m_requested;
    // A new filter or a refresh: the calls may have changed meanwhile (a
    // sort keeps what was learnt of the same calls).
    if (m_source && !keepCount)
        m_source->Changed();
    ListPage first;
    QString error;
    qint64 count = 0;
    bool ok = true;
    if (m_source) {
        ok = m_source->Page(CurrentQuery(), std::nullopt, 0, kPageSize, &first, &error);
        if (ok && int(first.calls.size()) < kPageSize)
            count = qint64(first.calls.size());
        else if (ok && keepCount && m_countKnown)
            count = m_rows;
        else if (ok && m_countInBackground)
            count = -1; // asked for below, once the page is shown
        else if (ok)
            ok = (count = m_source->Count(m_filter, &error)) >= 0;
    }
    // A failed query empties the list, so that no rows remain that do not match m_filter. Fail
    // comes after Show, so whoever handles the signal finds the model already reset.
    if (!ok) {
        first = ListPage();
        count = 0;
    }
    Show(first, count);
    if (!ok)
        Fail(error);
    if (ok && count < 0)
        RequestOnWorker(true);
    return ok;
}

// A negative count means not known yet: m_rows is then the size of the first page, and Counted
// adds the rest. The cache is emptied within the reset, because under a new filter or order the
// same page number stands for other calls.
void ArchiveTableModel::Show(const ListPage& first, qint64 count)
{
    beginResetModel();
    m_pages.clear();
    if (!first.calls.empty())
        m_pages.insert(0, Page{first.calls, first.keys});
    m_countKnown = count >= 0;
    m_rows = int(m_countKnown ? count : qint64(first.calls.size()));
    endResetModel();
}

void ArchiveTableModel::Answered(quint64 generation, const ListPage& first, qint64 count, const QString& error)
{
    if (generation != m_requested)
        return; // an older request's answer, or one a synchronous query replaced
    m_answered = generation;
    Show(first, error.isEmpty() ? count : 0);
    if (!error.isEmpty())
        Fail(error);
    emit queryFinished();
}

void ArchiveTableModel::Counted(quint64 generation, qint64 count, const QString& error)
{
    // The count must belong to the page on show, which must still be the newest one asked for; a
    // count already known is not replaced.
    if (generation != m_answered || generation != m_requested || m_countKnown)
        return;
    if (!error.isEmpty()) {
        Fail(error);
        return;
    }
    m_countKnown = true;
    // With 100 rows shown and a count of 250, rows 100 to 249 are inserted. Unlike a reset, this
    // lets a view keep its selection and scroll position.
    if (count > m_rows) {
        beginInsertRows(QModelIndex(), m_rows, int(count) - 1);
        m_rows = int(count);
        endInsertRows();
    } else if (count < m_rows) { // the archive changed meanwhile
        beginResetModel();
        m_rows = int(count);
        m_pages.clear();
        endResetModel();
    }
    emit countChanged();
}

// Const because pages are fetched from const methods such as data; emitting the signal needs the
// cast.
void ArchiveTableModel::Fail(const QString& error) const
{
    m_lastError = error;
    emit const_cast<ArchiveTableModel*>(this)->failed(error);
}

// Returns the page from the cache or fetches it on the calling thread; null when it lies past the
// rows, there is no source or the query fails. Use the pointer at once, as a later fetch may evict
// the page.
const ArchiveTableModel::Page* ArchiveTableModel::PageAt(int number) const
{
    if (auto it = m_pages.constFind(number); it != m_pages.constEnd())
        return &*it;
    if (!m_source)
        return nullptr;
    const int begin = number * kPageSize;
    const int end = std::min(m_rows, begin + kPageSize);
    if (begin >= end)
        return nullptr;
    // Sought from the nearest page fetched, on either side, or from either
    // end of the list: the fewest calls passed over.
    ListQuery query = CurrentQuery();
    std::optional<ListKey> after;
    qint64 skip = begin;
    bool backwards = false;
    // The end of the list can serve as a start only when the count is known; before that m_rows is
    // just the rows read so far.
    if (m_countKnown && m_rows - end < skip) {
        skip = m_rows - end;
        backwards = true;
    }
    for (auto it = m_pages.constBegin(); it != m_pages.constEnd(); ++it) {
        if (it->keys.empty())
            continue;
        // Suppose pages of 100 and 1000 rows, with page 7 (rows 700 to 799) wanted: from the front
        // 700 calls are skipped, from the end 200. With page 5 cached, 100 are skipped after its
        // last key; with page 8 cached, none, reading backwards from its first key. An earlier
        // page must be full, or its last key would not be that of its last row.
        if (it.key() < number && begin - (it.key() + 1) * kPageSize < skip && int(it->keys.size()) == kPageSize) {
            skip = begin - (it.key() + 1) * kPageSize;
            after = it->keys.back();
            backwards = false;
        } else if (it.key() > number && it.key() * kPageSize - end < skip) {
            skip = it.key() * kPageSize - end;
            after = it->keys.front();
            backwards = true;
        }
    }
    if (backwards)
        query.descending = !query.descending;
    ListPage fetched;
    QString error;
    if (!m_source->Page(query, after, skip, end - begin, &fetched, &error)) {
        Fail(error);
        return nullptr;
    }
    // Read in the opposite order, the calls nearest the starting point came first; turned round,
    // they match the rows again.
    if (backwards) {
        std::reverse(fetched.calls.begin(), fetched.calls.end());
        std::reverse(fetched.keys.begin(), fetched.keys.end());
    }
    // Fewer calls than rows: some went since the count; their rows stay
    // empty until the next query.
    fetched.calls.resize(std::size_t(end - begin));
    // The keys are cut but not filled up, unlike the calls: a page with calls missing then has
    // fewer keys than rows and is not taken as a full earlier page above.
    fetched.keys.resize(std::min(fetched.keys.size(), std::size_t(end - begin)));
    if (m_pages.size() >= kCachedPages) {
        // The page farthest away goes.
        auto farthest = m_pages.begin();
        for (auto it = m_pages.begin(); it != m_pages.end(); ++it) {
            if (std::abs(it.key() - number) > std::abs(farthest.key() - number))
                farthest = it;
        }
        m_pages.erase(farthest);
    }
    return &*m_pages.insert(number, Page{std::move(fetched.calls), std::move(fetched.keys)});
}

// May run a query, when the row's page is not cached. With pages of 100, row 250 is entry 50 of
// page 2. Null also stands for a row whose call has gone since the count: such entries were filled
// in by PageAt and have the id 0.
const ArchivedCall* ArchiveTableModel::CallAt(int row) const
{
    if (row < 0 || row >= m_rows)
        return nullptr;
    const Page* page = PageAt(row / kPageSize);
    if (!page)
        return nullptr;
    const std::size_t index = std::size_t(row % kPageSize);
    if (index >= page->calls.size())
        return nullptr;
    const ArchivedCall& call = page->calls[index];
    return call.id != 0 ? &call : nullptr;
}

qint64 ArchiveTableModel::IdAt(int row) const
{
    const ArchivedCall* call = CallAt(row);
    return call ? call->id : 0;
}

// Asks the archive for the ids of the whole list in its current order, not just of the pages
// fetched, and leaves the cache alone.
QList<qint64> ArchiveTableModel::Ids() const
{
    QString error;
    QList<qint64> ids;
    if (m_store)
        ids = m_store->OrderedIds(m_filter, m_sortColumn, m_sortDescending, &error);
    else if (m_reader && m_reader->Database().IsOpen())
        ids = m_reader->OrderedIds(m_filter, m_sortColumn, m_sortDescending, &error);
    else
        return {};
    if (!error.isEmpty())
        Fail(error);
    return ids;
}

int ArchiveTableModel::RowOf(qint64 id) const
{
    for (auto it = m_pages.constBegin(); it != m_pages.constEnd(); ++it) {
        for (std::size_t i = 0; i < it->calls.size(); ++i) {
            if (it->calls[i].id == id)
                return it.key() * kPageSize + int(i);
        }
    }
    if (!m_source)
        return -1;
    // Its place, counted through the sort key's index, and the page there
    // fetched to be sure of it.
    QString error;
    const qint64 position = m_source->Position(CurrentQuery(), id, &error);
    if (!error.isEmpty()) {
        Fail(error);
        return -1;
    }
    if (position < 0)
        return -1;
    if (position < m_rows && IdAt(int(position)) == id)
        return int(position);
    // The calls changed since they were counted: read up to it.
    for (int row = 0; row < m_rows; ++row) {
        if (IdAt(row) == id)
            return row;
    }
    return -1;
}

// For a local archive, true means only that the note was handed over for saving: the row still
// shows the old text, and the result comes later through OnNoteSaved or noteNotSaved. With a store
// the save is finished on return. An unchanged note succeeds without a save.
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
        // The row is looked up again by id, as the list may have been sorted or filtered since the
        // note was typed; it is -1 when the call is not found.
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
    // The search index changed: counts learnt before are stale.
    if (m_source)
        m_source->Changed();
    // The cached copy follows; the row keeps its place until the next query,
    // even when the list is sorted or filtered by the note.
    const int row = RowOf(id);
    const auto page = m_pages.find(row / kPageSize);
    // For row -1 the division gives page 0, which may well be cached, so the sign has to be tested
    // before the remainder is used as an index.
    if (row < 0 || page == m_pages.end() || std::size_t(row % kPageSize) >= page->calls.size())
        return;
    ArchivedCall& call = page->calls[std::size_t(row % kPageSize)];
    if (call.id != id)
        return;
    call.note = note;
    emit dataChanged(index(row, ArchiveColNote), index(row, ArchiveColNote));
}

// Saves only over the note last read, so that another desk's text is not overwritten unseen.
// Example: "a" was read, "b" typed, and the store now holds "c": the save reports Changed, and if
// the user keeps "b", the next round saves it over "c". After three rounds that all met a change
// it gives up. `call` is the cached copy, which is updated in place.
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
            // This leaves the switch, and the break after it leaves the loop, so the failure is
            // reported below.
            if (now.empty())
                break;
            const QString theirs = now.front().note;
            // Without a handler to ask, the other desk's note stays. The row then shows it, and
            // false is returned without a failure being signalled.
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

// Keeps the rows and their number but drops the cached pages, so each call is read afresh when a
// view next asks for it. An empty list has no valid index to announce.
void ArchiveTableModel::ReloadCalls()
{
    m_pages.clear();
    if (m_source)
        m_source->Changed();
    if (m_rows > 0)
        emit dataChanged(index(0, 0), index(m_rows - 1, ArchiveColumnCount - 1));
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
        // An invalid value gives no tooltip at all; the other roles get the empty text.
        return names.isEmpty() && role == Qt::ToolTipRole ? QVariant() : QVariant(names);
    }
    case TagsRole: {
        QVariantList tags;
        // Each tag becomes a list of two strings, the name and then the colour; whoever draws them
        // relies on that order.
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
    return parent.isValid() ? 0 : m_rows;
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
    // Alignment depends on the column alone, so it is answered before CallAt, which might query
    // the archive.
    if (role == Qt::TextAlignmentRole)
        return column >= ArchiveColNote ? int(Qt::AlignLeft | Qt::AlignVCenter)
                                        : int(CCallList::ColumnAlignment(column));
    // Views ask for many more roles, such as fonts and colours; turning them away here saves
    // fetching a page for nothing.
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
        // The replacement works on a copy, so the cached note keeps its line breaks for editing
        // and for the tooltip.
        if (role == Qt::DisplayRole) // one line in the list; the tooltip has it all
            return QString(call->note).replace(QLatin1Char('\n'), QLatin1Char(' '));
        return {};
    }
    const CallCell cell = CellOf(*call, column);
    // The columns up to ColImp show a picture instead of text, so they return nothing for the
    // display role.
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
        // The heading's resource id is found by adding the column number, so the ids from
        // IDS_COLUMN_DIR on must stay in column order.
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
    // While an answer is pending, m_filter is already the new one but m_rows still counts the old
    // calls, so the count is not kept then. Query also raises m_requested, which drops that
    // pending answer.
    Query(!IsQuerying()); // the same calls: the count stays
}

} // namespace kp::archive
