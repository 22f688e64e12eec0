#include "archive/CoreOnly.h"

#include "archive/Archiver.h"

#include "archive/ArchiveBackup.h"
#include "archive/ArchiveDatabase.h"
#include "archive/ArchivedCall.h"
#include "archive/ArchiveFolder.h"
#include "archive/ArchiveProgress.h"
#include "archive/ArchiveRuns.h"
#include "archive/ArchiveTags.h"
#include "archive/CallColumns.h"
#include "archive/CardFolder.h"
#include "archive/DatabaseErrors.h"
#include "archive/DeferredIndexes.h"
#include "archive/RecordingStore.h"
#include "archive/SqliteStatement.h"
#include "archive/WriterLock.h"
#include "calllog/CallList.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QStorageInfo>

#include <algorithm>
#include <future>
#include <numeric>
#include <optional>
#include <span>

namespace kp::archive {
namespace {

using Outcome = ArchiveSummary::Outcome;

// A batch is flushed and committed after this many bytes of recordings at
// the latest, so that the copying of the next one and the disk overlap.
constexpr qint64 kBatchBytes = qint64(64) << 20;

// A batch's rows go in this many per statement: one statement's work for
// many rows, and the search index (a virtual table) moves its new entries to
// the disk once per statement. 7,500 bound values, far below SQLite's limit
// of 32,766 (through Qt's driver, whose preparing time grows with the square
// of their number, this took 0.3 s a statement).
constexpr int kRowsPerInsert = 500;

// A batch of calls without recordings to copy is committed once it has been
// open this long, so that commits stay few for a big card and a kill loses
// little.
constexpr qint64 kBatchMs = 500;

// The calls looked up in the archive with one query.
constexpr int kLookUpCalls = 200;

// The page cache of the writer: the archive's indexes in memory while a big
// card goes in (SQLite's default of 2 MB sent most inserts to the disk), at
// most 256 MiB. About a quarter of a KiB per call.
int CacheKiB(std::size_t calls)
{
    return int(std::clamp<std::size_t>(calls / 4, 2048, 256 * 1024));
}

// A call archived before without its recording (the card had not got it
// then) gets the recording now found, rather than a second row beside it.
// A text value bound as text even when it is empty (Qt binds a null QString
// as NULL).
QVariant Text(const QString& text)
{
    return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text);
}

const QString kRecoverRecording = QStringLiteral(
    "UPDATE calls SET recording_sha256 = ?, recording_size = ?, recording_mtime_ns = ? WHERE call_time = ? AND "
    "caller_id = ? AND call_type = ? AND call_duration = ? AND rec_duration = ? AND file_name = ? AND "
    "recording_sha256 = '' AND recorded <> 0 AND NOT EXISTS (SELECT 1 FROM calls AS other WHERE "
    "other.call_time = calls.call_time AND other.caller_id = calls.caller_id AND other.call_type = calls.call_type "
    "AND other.call_duration = calls.call_duration AND other.rec_duration = calls.rec_duration AND "
    "other.recording_sha256 = ?)");

// What a card's call is looked up by: its identity but for the recording's
// content, and (for a call with a recording) the card file's path, size and
// modification time. A call archived before from the same card file has the
// same recording, which need not be read again; a call without a recording
// archived before needs no insert. This keeps archiving a card that holds
// nothing new quick.
struct SeenKey {
    QString callTime;
    QString callerId;
    int callType = 0;
    int callDuration = 0;
    int recDuration = 0;
    QString fileName; // the rest are empty or 0 for a call without a recording
    qint64 size = 0;
    qint64 mtimeNs = 0;

    friend bool operator==(const SeenKey&, const SeenKey&) = default;
    friend size_t qHash(const SeenKey& k, size_t seed = 0)
    {
        return qHashMulti(seed, k.callTime, k.callerId, k.callType, k.callDuration, k.recDuration, k.fileName, k.size,
                          k.mtimeNs);
    }
};

SeenKey KeyOf(const ArchivedCall& c)
{
    if (!c.HasRecording() && c.recordingSize == 0 && c.recordingMtimeNs == 0)
        return {c.callTime, c.callerId, c.callType, c.callDuration, c.recDuration, {}, 0, 0};
    return {c.callTime,    c.callerId, c.callType,      c.callDuration,
            c.recDuration, c.fileName, c.recordingSize, c.recordingMtimeNs};
}

// The archived calls with the dates and times and callers of a batch: one
// seek each in the identity's index. Prepared once for a batch's size; a
// shorter batch repeats its last call.
const QString kSeenColumns = QStringLiteral("SELECT ") + SeenCallColumnsSql() + QStringLiteral(" FROM calls ");

QString SeenQuery(int calls)
{
    QStringList pairs;
    for (int i = 0; i < calls; ++i)
        pairs << QStringLiteral("(call_time = ? AND caller_id = ?)");
    return kSeenColumns + QStringLiteral("WHERE ") + pairs.join(QStringLiteral(" OR "));
}

// The archived calls between the first and the last date and time of a
// batch: one range of the identity's index, read in a row. A card's calls
// come in the order of their times, so a batch's range holds few calls but
// its own; at most the bound number (else the pairs are asked for).
const QString kSeenRange =
    kSeenColumns + QStringLiteral("WHERE call_time >= ? AND call_time <= ? ORDER BY call_time LIMIT ?");
constexpr int kSeenRangeShare = 4; // calls in the range per call of the batch, at most

// A batch of calls whose recordings are stored: its files are flushed to
// disk, then its rows are inserted and committed. Counted apart until then.
struct Batch {
    std::vector<ArchivedCall> calls; // to insert
    // Calls whose recording the hashing thread is naming, by their index.
    std::vector<std::pair<std::size_t, std::shared_ptr<RecordingStore::Naming>>> namings;
    // Calls whose stored recording was missing or damaged, by their index,
    // with the name it had: brought back when the card's copy has it.
    std::vector<std::pair<std::size_t, QString>> repairs;
    int repaired = 0;
    int known = 0; // archived before: nothing to insert
    int missing = 0;
    int unsafe = 0;
    qint64 bytes = 0;             // copied into the store
    QStringList newFiles;         // stored for this batch
    QStringList repairedFiles;    // stored again in place of damaged ones
    std::future<QString> flushed; // the flush's error text, empty on success

    int Size() const { return int(calls.size()) + known; }
};

// The calls of a run, a batch at a time. While one batch's files are flushed
// to disk, the next batch's recordings are copied, so that the copying and
// the disk work at the same time.
class Session {
public:
    enum class Added { Yes, StoreFailed, CardGone };

    Session(const ArchiveRequest& request, ArchiveSummary& summary, ArchiveDatabase& db, RecordingStore& store)
        : m_request(request)
        , m_summary(summary)
        , m_db(db)
        , m_store(store)
        , m_card(request.root)
        , m_handle(SqliteHandle(db.Connection()))
        , m_recover(db.Connection())
    {
        m_opened.start();
        m_recover.prepare(kRecoverRecording);
        m_archivedAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    }
    ~Session() { Abandon(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Added Add(const CallRecord& record)
    {
        ArchivedCall call = FromRecord(record);
        call.cardLabel = m_request.cardLabel;
        call.cardRoot = m_request.root;
        call.archivedAt = m_archivedAt;
        std::shared_ptr<RecordingStore::Naming> naming;
        QString repairing;
        if (record.recorded()) {
            switch (TakeRecording(call, &naming, &repairing)) {
            case Take::Stored:
                m_open.bytes += call.recordingSize;
                break;
            case Take::Known:
                ++m_open.known;
                return Added::Yes;
            case Take::Missing:
                ++m_open.missing;
                call.recordingSize = call.recordingMtimeNs = 0;
                break;
            case Take::Unsafe:
                ++m_open.unsafe;
                call.recordingSize = call.recordingMtimeNs = 0;
                break;
            case Take::StoreFailed:
                return Added::StoreFailed;
            case Take::CardGone:
                return Added::CardGone;
            }
        }
        // A repair's copy may already be stored under the old name by now
        // (the store writes in the background): it is still a repair, not a
        // call known as it was.
        if (repairing.isEmpty() && IsKnown(call)) {
            ++m_open.known;
        } else {
            if (naming)
                m_open.namings.emplace_back(m_open.calls.size(), std::move(naming));
            if (!repairing.isEmpty())
                m_open.repairs.emplace_back(m_open.calls.size(), repairing);
            m_open.calls.push_back(std::move(call));
        }
        return Added::Yes;
    }

    // The archived calls `query` gives, remembered by their keys: how many,
    // or -1 (the reason in the summary) when the rows could not be read whole.
    qint64 Collect(SqliteStatement& query)
    {
        qint64 rows = 0;
        while (query.Next()) {
            ++rows;
            ArchivedCall c;
            c.callTime = query.Text(SeenPlace("call_time"));
            c.callerId = query.Text(SeenPlace("caller_id"));
            c.callType = int(query.Int(SeenPlace("call_type")));
            c.callDuration = int(query.Int(SeenPlace("call_duration")));
            c.recDuration = int(query.Int(SeenPlace("rec_duration")));
            c.fileName = query.Text(SeenPlace("file_name"));
            c.recordingSize = query.Int(SeenPlace("recording_size"));
            c.recordingMtimeNs = query.Int(SeenPlace("recording_mtime_ns"));
            c.recordingSha256 = query.Text(SeenPlace("recording_sha256"));
            m_seen.insert(KeyOf(c), c.recordingSha256);
        }
        // A damaged page ends the rows too: never taken for fewer calls.
        const bool failed = query.Failed();
        if (failed)
            m_summary.error = DatabaseErrorText(QSqlError(QString(), query.Error(), QSqlError::StatementError));
        query.Reset();
        return failed ? -1 : rows;
    }

    // Learns which of `records` were archived before, with one query. False
    // (the reason in the summary) when the database could not be read.
    bool LookUp(std::span<const CallRecord> records)
    {
        m_seen.clear();
        if (records.empty())
            return true;
        QString first = CCallList::DateTimeText(records.front());
        QString last = first;
        for (const CallRecord& record : records) {
            const QString time = CCallList::DateTimeText(record);
            first = std::min(first, time);
            last = std::max(last, time);
        }
        if (!m_seenRange.IsPrepared())
            m_seenRange.Prepare(m_handle, kSeenRange);
        m_seenRange.Reset();
        m_seenRange.Bind(1, first);
        m_seenRange.Bind(2, last);
        const qint64 bound = qint64(records.size()) * kSeenRangeShare + 1;
        m_seenRange.Bind(3, bound);
        const qint64 inRange = Collect(m_seenRange);
        if (inRange < 0)
            return false;
        if (inRange < bound)
            return true;
        // Too many calls in the range (the batch's times far apart): one seek
        // for each call's date, time and caller.
        m_seen.clear();
        if (m_seenSize < int(records.size())) {
            m_seenSize = int(records.size());
            m_seenQuery.Prepare(m_handle, SeenQuery(m_seenSize));
        }
        m_seenQuery.Reset();
        for (int i = 0; i < m_seenSize; ++i) {
            const CallRecord& record = records[std::min(std::size_t(i), records.size() - 1)];
            m_seenQuery.Bind(2 * i + 1, CCallList::DateTimeText(record));
            m_seenQuery.Bind(2 * i + 2, record.callerNumber());
        }
        return Collect(m_seenQuery) >= 0;
    }

    bool Full(int calls) const
    {
        return m_open.Size() >= calls || m_open.bytes >= kBatchBytes ||
            (m_open.Size() >= kLookUpCalls && m_opened.elapsed() >= kBatchMs);
    }

    // Starts the flush of the open batch, after committing the one before.
    bool Seal()
    {
        if (m_failed)
            return false;
        if (QString error; !m_store.Settle(&error)) {
            m_summary.error = error;
            Abandon();
            return false;
        }
        for (const auto& [index, naming] : m_open.namings)
            m_open.calls[index].recordingSha256 = naming->sha256;
        m_open.namings.clear();
        for (const auto& [index, sha256] : m_open.repairs)
            m_open.repaired += m_open.calls[index].recordingSha256 == sha256 ? 1 : 0;
        m_open.repairs.clear();
        m_open.newFiles = m_store.TakeNewFiles();
        m_open.repairedFiles = m_store.TakeRepairedFiles();
        if (m_pending && !CommitPending())
            return false;
        if (m_open.Size() == 0 && m_open.newFiles.isEmpty() && m_open.repairedFiles.isEmpty())
            return true;
        m_pending = std::move(m_open);
        m_open = Batch();
        m_opened.start();
        if (m_pending->newFiles.isEmpty() && m_pending->repairedFiles.isEmpty()) {
            std::promise<QString> nothing;
            nothing.set_value(QString());
            m_pending->flushed = nothing.get_future();
        } else {
            m_pending->flushed = std::async(std::launch::async, &RecordingStore::SyncFileSystem, m_store.Folder());
        }
        return true;
    }

    // Commits every call added, and flushes the file system once more for
    // the database, so that what the summary reports is on disk: the user
    // may wipe the card next. False
    // (with the reason in the summary) when that failed: then nothing after
    // the last commit stays.
    bool Finish()
    {
        if (!Seal() || (m_pending && !CommitPending()))
            return false;
        if (m_committed) {
            if (const QString error = RecordingStore::SyncFileSystem(m_store.Folder()); !error.isEmpty()) {
                m_summary.error = error;
                return false;
            }
        }
        return true;
    }

private:
    enum class Take { Stored, Known, Missing, Unsafe, StoreFailed, CardGone };

    // A recording that cannot be read: missing, unless the whole card went.
    Take Missing() const
    {
        return !m_request.logPath.isEmpty() && !QFileInfo::exists(m_request.logPath) ? Take::CardGone : Take::Missing;
    }

    Take TakeRecording(ArchivedCall& call, std::shared_ptr<RecordingStore::Naming>* naming, QString* repairing)
    {
        if (call.fileName.isEmpty())
            return Take::Missing;
        const CardFolder::Recording found = m_card.Find(call.fileName);
        if (found.state == CardFolder::State::Unsafe)
            return Take::Unsafe;
        if (found.state == CardFolder::State::Missing)
            return Missing();
        call.recordingSize = found.size;
        call.recordingMtimeNs = found.mtimeNs;
        if (!m_request.rereadRecordings && IsKnown(call))
            return Take::Known;
        // Archived before from this card file, but its stored copy is gone
        // or fails the quick check: the card's copy is stored again.
        if (const auto seen = m_seen.constFind(KeyOf(call)); seen != m_seen.cend() && !seen->isEmpty() &&
            !(m_store.Contains(*seen) && m_store.LooksWhole(*seen, call.recordingSize)))
            *repairing = *seen;
        const OpenRecording source(found);
        if (source.state() == CardFolder::State::Unsafe)
            return Take::Unsafe;
        if (source.state() == CardFolder::State::Missing)
            return Missing();
        call.recordingMtimeNs = source.mtimeNs();
        QString error;
        switch (m_store.Begin(source.fd(), naming, &call.recordingSize, &error)) {
        case RecordingStore::ImportResult::Stored:
            return Take::Stored;
        case RecordingStore::ImportResult::SourceFailed:
            return Missing();
        case RecordingStore::ImportResult::StoreFailed:
            m_summary.error = error;
            return Take::StoreFailed;
        }
        return Take::StoreFailed;
    }

    // Archived before: with the same recording from the same card file (and
    // that recording still stored), or as the same call without one.
    bool IsKnown(const ArchivedCall& call) const
    {
        const auto seen = m_seen.constFind(KeyOf(call));
        return seen != m_seen.cend() &&
            (seen->isEmpty() ? !call.HasRecording()
                             : m_store.Contains(*seen) && m_store.LooksWhole(*seen, call.recordingSize));
    }

    // Waits for the pending batch's flush, then inserts and commits its rows.
    bool CommitPending()
    {
        Batch& batch = *m_pending;
        QString error = batch.flushed.get();
        int added = 0;
        int recovered = 0;
        std::size_t kept = batch.calls.size();
        bool full = false;
        if (error.isEmpty() && kept > 0) {
            // A full disk keeps what fits: the rows are tried again without
            // the last call until they go in (its recording's file, removed,
            // makes room too).
            while (!CommitCalls(batch, kept, &added, &recovered, &error) &&
                   (full = full || LooksFull(error, m_store.Folder())) && kept > 0) {
                --kept;
                DiscardFilesOfDropped(batch, kept);
            }
            if (full)
                error = NoSpaceText();
        }
        if (!error.isEmpty() && !full) {
            m_summary.error = error;
            Abandon();
            return false;
        }
        m_summary.added += added;
        m_summary.alreadyArchived += int(kept) - added + batch.known;
        m_summary.recordingsMissing += batch.missing;
        m_summary.recordingsUnsafe += batch.unsafe;
        m_summary.recordingsRepaired += batch.repaired + recovered;
        if (full) {
            m_summary.error = error;
            m_pending.reset();
            Abandon();
            return false;
        }
        m_pending.reset();
        return true;
    }

    // Inserts the first `count` calls of `batch` in one transaction; a call
    // archived before without its recording gets the recording instead.
    bool CommitCalls(const Batch& batch, std::size_t count, int* added, int* recovered, QString* error)
    {
        *added = *recovered = 0;
        error->clear();
        WriteTransaction transaction(m_db.Connection());
        bool ok = transaction.Begin(error);
        // Oldest first, as the identity's index orders them: a card lists
        // its newest first, and keys inserted in falling order leave every
        // page of an index half empty (a third of the file).
        std::vector<std::size_t> order;
        order.reserve(count);
        for (std::size_t i = 0; ok && i < count; ++i) {
            const ArchivedCall& call = batch.calls[i];
            if (call.HasRecording()) {
                ok = Recover(call, error);
                if (ok && m_recover.numRowsAffected() > 0) {
                    ++*recovered;
                    continue;
                }
            }
            order.push_back(i);
        }
        std::stable_sort(order.begin(), order.end(), [&batch](std::size_t a, std::size_t b) {
            return batch.calls[a].callTime < batch.calls[b].callTime;
        });
        // The run's card and time, kept once: in this transaction, so that
        // a run whose calls are rolled back leaves none.
        qint64 runId = -1;
        if (ok && !order.empty()) {
            runId = ArchiveRuns(m_db.Connection()).IdOf(m_request.cardLabel, m_request.root, m_archivedAt, error);
            ok = runId >= 0;
        }
        for (std::size_t start = 0; ok && start < order.size();) {
            const std::size_t rows = std::min(order.size() - start, std::size_t(kRowsPerInsert));
            SqliteStatement& insert = InsertFor(int(rows));
            insert.Reset();
            for (std::size_t i = 0; i < rows; ++i)
                Bind(insert, int(i) * kWrittenCallColumnCount, batch.calls[order[start + i]], runId);
            ok = insert.Run();
            if (!ok)
                *error = DatabaseErrorText(QSqlError(QString(), insert.Error(), QSqlError::StatementError));
            else
                *added += std::max(0, insert.Changes()); // a conflict adds none
            start += rows;
        }
        // The tag rules, for the calls of this run, with the rows.
        if (ok && *added > 0)
            ok = ApplyTagRules(m_db.Connection(), m_archivedAt, error) >= 0;
        if (ok && transaction.Commit(error)) {
            m_committed = true;
            return true;
        }
        if (error->isEmpty())
            *error = QStringLiteral("the calls could not be written");
        return false;
    }

    // The files stored for the calls of `batch` from `kept` on that no kept
    // call names.
    void DiscardFilesOfDropped(Batch& batch, std::size_t kept)
    {
        QSet<QString> named;
        for (std::size_t i = 0; i < kept; ++i)
            named.insert(batch.calls[i].recordingSha256);
        QStringList drop;
        QStringList keep;
        for (const QString& name : std::as_const(batch.newFiles))
            (named.contains(name) ? keep : drop).append(name);
        m_store.Discard(drop);
        batch.newFiles = keep;
    }

    bool Recover(const ArchivedCall& call, QString* error)
    {
        for (const QVariant& value :
             {Text(call.recordingSha256), QVariant(call.recordingSize), QVariant(call.recordingMtimeNs),
              Text(call.callTime), Text(call.callerId), QVariant(call.callType), QVariant(call.callDuration),
              QVariant(call.recDuration), Text(call.fileName), Text(call.recordingSha256)})
            m_recover.addBindValue(value);
        if (m_recover.exec())
            return true;
        *error = DatabaseErrorText(m_recover.lastError());
        return false;
    }

    // The statement for `rows` rows: the full one, or the last of a batch's
    // (prepared again when its size changes).
    SqliteStatement& InsertFor(int rows)
    {
        if (rows == kRowsPerInsert) {
            if (!m_insertMany.IsPrepared())
                m_insertMany.Prepare(m_handle, InsertCallsSql(kRowsPerInsert));
            return m_insertMany;
        }
        if (rows != m_insertRestRows) {
            m_insertRest.Prepare(m_handle, InsertCallsSql(rows));
            m_insertRestRows = rows;
        }
        return m_insertRest;
    }

    // The values of `call`, archived in run `runId`, from place `first` + 1
    // on, each at its column's place.
    static void Bind(SqliteStatement& insert, int first, const ArchivedCall& call, qint64 runId)
    {
        const auto at = [first](int place) { return first + place + 1; };
        insert.Bind(at(WrittenPlace("call_type")), qint64(call.callType));
        insert.Bind(at(WrittenPlace("recorded")), qint64(call.recorded));
        insert.Bind(at(WrittenPlace("important")), qint64(call.important));
        insert.Bind(at(WrittenPlace("call_time")), call.callTime);
        insert.Bind(at(WrittenPlace("call_time_key")), call.callTimeKey);
        insert.Bind(at(WrittenPlace("caller_id")), call.callerId);
        insert.Bind(at(WrittenPlace("call_duration")), qint64(call.callDuration));
        insert.Bind(at(WrittenPlace("rec_duration")), qint64(call.recDuration));
        insert.Bind(at(WrittenPlace("file_name")), call.fileName);
        insert.Bind(at(WrittenPlace("recording_sha256")), call.recordingSha256);
        insert.Bind(at(WrittenPlace("recording_size")), call.recordingSize);
        insert.Bind(at(WrittenPlace("recording_mtime_ns")), call.recordingMtimeNs);
        insert.Bind(at(WrittenPlace("run_id")), runId);
        insert.Bind(at(WrittenPlace("note")), call.note);
        insert.Bind(at(WrittenPlace("note_folded")), call.note.isEmpty() ? QString() : FoldForSearch(call.note));
    }

    // Drops what is not committed: the rows, and the recordings stored for
    // them (no committed row names those).
    void Abandon()
    {
        if (m_pending) {
            if (m_pending->flushed.valid())
                m_pending->flushed.wait();
            m_store.Discard(m_pending->newFiles);
            m_pending.reset();
        }
        m_store.Settle(nullptr); // the recordings being named are stored, then dropped
        m_store.Discard(m_store.TakeNewFiles());
        m_open = Batch();
        m_failed = true;
    }

    const ArchiveRequest& m_request;
    ArchiveSummary& m_summary;
    ArchiveDatabase& m_db;
    RecordingStore& m_store;
    CardFolder m_card;
    sqlite3* m_handle;
    SqliteStatement m_insertMany; // kRowsPerInsert rows, prepared when first needed
    SqliteStatement m_insertRest; // the rest of a batch
    int m_insertRestRows = 0;
    QElapsedTimer m_opened; // since the open batch began
    SqliteStatement m_seenRange;
    SqliteStatement m_seenQuery;
    QSqlQuery m_recover;
    int m_seenSize = 0;             // the calls m_seenQuery is prepared for
    QHash<SeenKey, QString> m_seen; // archived calls of the batch -> their stored recording
    QString m_archivedAt;
    Batch m_open;                   // calls being added
    std::optional<Batch> m_pending; // flushing; committed before the next
    bool m_failed = false;
    bool m_committed = false; // rows committed this run
};

// Every stored recording a row names, for the sweep. The sweep removes what
// this does not name, so it must be whole: a read error fails it (a damaged
// page ends the rows early), and the rows read must be as many as the
// database counts by another of its trees.
QSet<QString> ReferencedRecordings(QSqlDatabase& db, QString* error)
{
    QSet<QString> names;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // Plain rows, each name once in the set: cheaper than DISTINCT.
    if (!query.exec(QStringLiteral("SELECT recording_sha256 FROM calls"))) {
        *error = DatabaseErrorText(query.lastError());
        return {};
    }
    qint64 rows = 0;
    while (query.next()) {
        ++rows;
        if (QString name = query.value(0).toString(); !name.isEmpty())
            names.insert(std::move(name));
    }
    if (RowsFailed(query, error))
        return {};
    QSqlQuery count(db);
    if (!count.exec(QStringLiteral("SELECT COUNT(*) FROM calls")) || !count.next()) {
        *error = DatabaseErrorText(count.lastError());
        return {};
    }
    if (count.value(0).toLongLong() != rows) {
        *error = QStringLiteral("the database is damaged (it counts %1 calls, but %2 could be read)")
                     .arg(count.value(0).toLongLong())
                     .arg(rows);
        return {};
    }
    return names;
}

qint64 CallCount(QSqlDatabase& db)
{
    QSqlQuery query(db);
    return query.exec(QStringLiteral("SELECT COUNT(*) FROM calls")) && query.next() ? query.value(0).toLongLong() : -1;
}

} // namespace

QString VolumeLabel(const QString& folder)
{
    return QStorageInfo(folder).name();
}

ArchiveRequest MakeRequest(const CCallList& calls, const QList<int>& rows, const QString& root)
{
    ArchiveRequest request;
    request.calls.reserve(std::size_t(rows.size()));
    for (const int row : rows) {
        if (row >= 0 && row < calls.Count())
            request.calls.push_back(calls.Record(row));
    }
    request.root = root;
    request.logPath = calls.LoadedPath();
    request.cardLabel = VolumeLabel(root);
    return request;
}

namespace {
std::atomic<ServerArchiving> g_serverArchiving{nullptr};
}

void SetServerArchiving(ServerArchiving run)
{
    g_serverArchiving.store(run);
}

Archiver::Archiver(ArchiveProgress* progress) : m_progress(progress) { }

ArchiveSummary Archiver::Run(const ArchiveRequest& request)
{
    if (!request.server.isEmpty()) {
        if (const ServerArchiving run = g_serverArchiving.load())
            return run(request, m_progress, &m_cancelled);
        ArchiveSummary none;
        none.outcome = ArchiveSummary::Outcome::Failed;
        none.archiveFolder = request.server;
        none.error = QStringLiteral("this program cannot reach an archive server");
        return none;
    }
    ArchiveSummary summary;
    summary.total = int(request.calls.size());
    summary.archiveFolder = request.archiveFolder.isEmpty() ? DefaultArchiveFolder() : request.archiveFolder;
    auto fail = [&summary](const QString& error) {
        summary.outcome = Outcome::Failed;
        if (!error.isEmpty())
            summary.error = error;
        return summary;
    };
    if (summary.archiveFolder.isEmpty())
        return fail(QStringLiteral("there is no folder for local data"));
    if (!QDir().mkpath(summary.archiveFolder) || !QFileInfo(summary.archiveFolder).isDir())
        return fail(QStringLiteral("the folder cannot be made"));

    QString error;
    WriterLock lock(LockPath(summary.archiveFolder));
    switch (lock.Acquire(
        request.lockTimeoutMs, [this] { return IsCancelled(); },
        [this] {
            if (m_progress)
                m_progress->WaitingForArchive();
        },
        &error)) {
    case WriterLock::Result::Acquired:
        break;
    case WriterLock::Result::Busy:
        summary.outcome = Outcome::Busy;
        return summary;
    case WriterLock::Result::Cancelled:
        summary.outcome = Outcome::Cancelled;
        return summary;
    case WriterLock::Result::Failed:
        return fail(error);
    }

    ArchiveDatabase db;
    if (!db.Open(DatabasePath(summary.archiveFolder), ArchiveDatabase::Mode::Write, &error)) {
        if (error.contains(QLatin1String("database is locked"))) {
            summary.outcome = Outcome::Busy;
            return summary;
        }
        return fail(error);
    }
    QSqlQuery(db.Connection()).exec(QStringLiteral("PRAGMA cache_size=-%1").arg(CacheKiB(request.calls.size())));
    if (!db.IsWritable()) {
        summary.outcome = Outcome::TooNew;
        return summary;
    }
    // A big run killed before it made its indexes again: now.
    if (!RestoreIndexes(db.Connection(), &error))
        return fail(error);
    RecordingStore store(RecordingsFolder(summary.archiveFolder));
    if (!store.Prepare(&error))
        return fail(error);
    // Nothing is removed, and nothing added, unless the database was read
    // whole and without error.
    const QSet<QString> referenced = ReferencedRecordings(db.Connection(), &error);
    if (!error.isEmpty())
        return fail(error);
    summary.orphansSwept = store.Sweep(referenced);

    // Should the indexes not be dropped, the run goes on with them.
    const bool deferred = WorthDeferringIndexes(qint64(request.calls.size()), CallCount(db.Connection())) &&
        DeferIndexes(db.Connection(), &error);
    {
        Session session(request, summary, db, store);
        int done = 0;
        const std::span<const CallRecord> calls(request.calls);
        bool stop = false;
        const std::size_t lookUp = std::size_t(std::min(m_batchCalls, kLookUpCalls));
        for (std::size_t start = 0; start < calls.size() && !stop; start += lookUp) {
            const auto chunk = calls.subspan(start, std::min(calls.size() - start, lookUp));
            if (!session.LookUp(chunk)) {
                summary.outcome = Outcome::Failed;
                break;
            }
            for (const CallRecord& record : chunk) {
                stop = true;
                if (IsCancelled()) {
                    summary.outcome = Outcome::Cancelled;
                    break;
                }
                const Session::Added added = session.Add(record);
                if (added == Session::Added::CardGone) {
                    summary.outcome = Outcome::Cancelled;
                    break;
                }
                if (added == Session::Added::StoreFailed) {
                    summary.outcome = Outcome::Failed;
                    break;
                }
                ++done;
                if (m_progress)
                    m_progress->Advanced(done, summary.total);
                if (session.Full(m_batchCalls) && !session.Seal()) {
                    summary.outcome = Outcome::Failed;
                    break;
                }
                stop = false;
            }
        }
        // The calls finished before a cancel or a failure stay archived.
        const QString reason = summary.error;
        if (!session.Finish()) {
            summary.outcome = Outcome::Failed;
            if (!reason.isEmpty())
                summary.error = reason;
        }
    }
    // The calls are archived either way; without their indexes the list
    // would be slow until the next run makes them.
    if (deferred && !RestoreIndexes(db.Connection(), &error)) {
        summary.outcome = Outcome::Failed;
        summary.error = error;
    }
    // The backup after the run, still under its lock: a consistent copy of
    // what the run left.
    if (!request.backupFolder.isEmpty() && summary.outcome != Outcome::Busy) {
        const BackupResult backup = BackUpArchive(summary.archiveFolder, request.backupFolder, -1);
        if (backup.outcome != BackupResult::Outcome::Done || !backup.problems.isEmpty()) {
            summary.backupFolder = request.backupFolder;
            summary.backupError = backup.outcome == BackupResult::Outcome::Done
                ? backup.problems.join(QLatin1Char('\n'))
                : BackupSummaryText(backup, request.backupFolder);
        }
    }
    // Another program's write lock held past the wait: busy, not broken.
    if (summary.outcome == Outcome::Failed && summary.error.contains(QLatin1String("database is locked")))
        summary.outcome = Outcome::Busy;
    return summary;
}

} // namespace kp::archive
