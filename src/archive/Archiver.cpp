#include "archive/CoreOnly.h"

#include "archive/Archiver.h"

#include "archive/ArchiveBackup.h"
#include "archive/ArchiveDatabase.h"
#include "archive/ArchivedCall.h"
#include "archive/ArchiveFolder.h"
#include "archive/ArchiveProgress.h"
#include "archive/ArchiveTags.h"
#include "archive/CardFolder.h"
#include "archive/DatabaseErrors.h"
#include "archive/RecordingStore.h"
#include "archive/WriterLock.h"
#include "calllog/CallList.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QStorageInfo>

#include <algorithm>
#include <future>
#include <optional>
#include <span>

namespace kp::archive {
namespace {

using Outcome = ArchiveSummary::Outcome;

// A batch is flushed and committed after this many bytes of recordings at
// the latest, so that the copying of the next one and the disk overlap.
constexpr qint64 kBatchBytes = qint64(64) << 20;

const QString kInsert = QStringLiteral(
    "INSERT INTO calls (call_type, recorded, important, call_time, call_time_key, caller_id, call_duration, "
    "rec_duration, file_name, recording_sha256, recording_size, recording_mtime_ns, card_label, card_root, "
    "archived_at, note) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING");

// A call archived before without its recording (the card had not got it
// then) gets the recording now found, rather than a second row beside it.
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
QString SeenQuery(int calls)
{
    QStringList pairs;
    for (int i = 0; i < calls; ++i)
        pairs << QStringLiteral("(call_time = ? AND caller_id = ?)");
    return QStringLiteral("SELECT call_time, caller_id, call_type, call_duration, rec_duration, file_name, "
                          "recording_size, recording_mtime_ns, recording_sha256 FROM calls WHERE ") +
        pairs.join(QStringLiteral(" OR "));
}

// Text for a NOT NULL column: Qt binds a null QString as NULL.
QVariant Text(const QString& text)
{
    return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text);
}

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
        , m_insert(db.Connection())
        , m_recover(db.Connection())
        , m_seenQuery(db.Connection())
    {
        m_insert.prepare(kInsert);
        m_recover.prepare(kRecoverRecording);
        m_seenQuery.setForwardOnly(true);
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
        if (IsKnown(call)) {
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

    // Learns which of `records` were archived before, with one query. False
    // (the reason in the summary) when the database could not be read.
    bool LookUp(std::span<const CallRecord> records)
    {
        m_seen.clear();
        if (records.empty())
            return true;
        if (m_seenSize < int(records.size())) {
            m_seenSize = int(records.size());
            m_seenQuery.prepare(SeenQuery(m_seenSize));
        }
        for (int i = 0; i < m_seenSize; ++i) {
            const CallRecord& record = records[std::min(std::size_t(i), records.size() - 1)];
            m_seenQuery.addBindValue(CCallList::DateTimeText(record));
            m_seenQuery.addBindValue(Text(record.callerNumber()));
        }
        if (!m_seenQuery.exec()) {
            m_summary.error = DatabaseErrorText(m_seenQuery.lastError());
            return false;
        }
        while (m_seenQuery.next()) {
            ArchivedCall c;
            c.callTime = m_seenQuery.value(0).toString();
            c.callerId = m_seenQuery.value(1).toString();
            c.callType = m_seenQuery.value(2).toInt();
            c.callDuration = m_seenQuery.value(3).toInt();
            c.recDuration = m_seenQuery.value(4).toInt();
            c.fileName = m_seenQuery.value(5).toString();
            c.recordingSize = m_seenQuery.value(6).toLongLong();
            c.recordingMtimeNs = m_seenQuery.value(7).toLongLong();
            c.recordingSha256 = m_seenQuery.value(8).toString();
            m_seen.insert(KeyOf(c), c.recordingSha256);
        }
        QString error;
        const bool failed = RowsFailed(m_seenQuery, &error);
        m_seenQuery.finish();
        if (failed)
            m_summary.error = error;
        return !failed;
    }

    bool Full(int calls) const { return m_open.Size() >= calls || m_open.bytes >= kBatchBytes; }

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
        for (std::size_t i = 0; ok && i < count; ++i) {
            const ArchivedCall& call = batch.calls[i];
            if (call.HasRecording()) {
                ok = Recover(call, error);
                if (ok && m_recover.numRowsAffected() > 0) {
                    ++*recovered;
                    continue;
                }
            }
            ok = ok && Insert(call, error);
            *added += ok && m_insert.numRowsAffected() > 0 ? 1 : 0;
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

    bool Insert(const ArchivedCall& call, QString* error)
    {
        for (const QVariant& value :
             {QVariant(call.callType), QVariant(call.recorded), QVariant(call.important), Text(call.callTime),
              QVariant(call.callTimeKey), Text(call.callerId), QVariant(call.callDuration), QVariant(call.recDuration),
              Text(call.fileName), Text(call.recordingSha256), QVariant(call.recordingSize),
              QVariant(call.recordingMtimeNs), Text(call.cardLabel), Text(call.cardRoot), Text(call.archivedAt),
              Text(call.note)})
            m_insert.addBindValue(value);
        if (m_insert.exec())
            return true;
        *error = DatabaseErrorText(m_insert.lastError());
        return false;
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
    QSqlQuery m_insert;
    QSqlQuery m_recover;
    QSqlQuery m_seenQuery;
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
    if (!db.IsWritable()) {
        summary.outcome = Outcome::TooNew;
        return summary;
    }
    RecordingStore store(RecordingsFolder(summary.archiveFolder));
    if (!store.Prepare(&error))
        return fail(error);
    // Nothing is removed, and nothing added, unless the database was read
    // whole and without error.
    const QSet<QString> referenced = ReferencedRecordings(db.Connection(), &error);
    if (!error.isEmpty())
        return fail(error);
    summary.orphansSwept = store.Sweep(referenced);

    {
        Session session(request, summary, db, store);
        int done = 0;
        const std::span<const CallRecord> calls(request.calls);
        bool stop = false;
        for (std::size_t start = 0; start < calls.size() && !stop; start += std::size_t(m_batchCalls)) {
            const auto chunk = calls.subspan(start, std::min(calls.size() - start, std::size_t(m_batchCalls)));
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
