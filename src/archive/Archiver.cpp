#include "archive/CoreOnly.h"

#include "archive/Archiver.h"

#include "archive/ArchiveDatabase.h"
#include "archive/ArchiveFolder.h"
#include "archive/ArchiveProgress.h"
#include "archive/ArchivedCall.h"
#include "archive/RecordingStore.h"
#include "archive/WriterLock.h"
#include "calllog/CallList.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QStorageInfo>

namespace kp::archive {
namespace {

using Outcome = ArchiveSummary::Outcome;

const QString kInsert = QStringLiteral(
    "INSERT INTO calls (call_type, recorded, important, call_time, call_time_key, caller_id, call_duration, "
    "rec_duration, file_name, recording_sha256, recording_size, recording_mtime_ns, card_label, card_root, "
    "archived_at, note) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING");

// A call archived before from the same card file (same identity but for the
// content, same path, size and modification time) has the same recording:
// the recording need not be read again. This keeps archiving a card that
// holds nothing new quick.
const QString kKnown = QStringLiteral(
    "SELECT recording_sha256 FROM calls WHERE call_time = ? AND caller_id = ? AND call_type = ? AND "
    "call_duration = ? AND rec_duration = ? AND file_name = ? AND recording_size = ? AND "
    "recording_mtime_ns = ? AND recording_sha256 <> ''");

// Text for a NOT NULL column: Qt binds a null QString as NULL.
QVariant Text(const QString& text)
{
    return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text);
}

// The calls of one transaction, counted apart until it is committed.
struct Batch {
    int calls = 0;
    int added = 0;
    int already = 0;
    int missing = 0;
    int unsafe = 0;
};

class Session {
public:
    Session(const ArchiveRequest& request, ArchiveSummary& summary, ArchiveDatabase& db, RecordingStore& store)
        : m_request(request), m_summary(summary), m_store(store), m_insert(db.Connection()),
          m_known(db.Connection()), m_transaction(db.Connection())
    {
        m_insert.prepare(kInsert);
        m_known.prepare(kKnown);
        m_known.setForwardOnly(true);
        m_archivedAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    }

    bool Begin() { return m_transaction.Begin(&m_summary.error); }

    enum class Added { Yes, StoreFailed, CardGone };

    Added Add(const CallRecord& record)
    {
        ArchivedCall call = FromRecord(record);
        call.cardLabel = m_request.cardLabel;
        call.cardRoot = m_request.root;
        call.archivedAt = m_archivedAt;
        ++m_batch.calls;
        if (record.recorded()) {
            switch (TakeRecording(call)) {
            case Take::Stored:
                break;
            case Take::Known:
                ++m_batch.already;
                return Added::Yes;
            case Take::Missing:
                ++m_batch.missing;
                break;
            case Take::Unsafe:
                ++m_batch.unsafe;
                break;
            case Take::StoreFailed:
                --m_batch.calls; // not archived
                return Added::StoreFailed;
            case Take::CardGone:
                --m_batch.calls;
                return Added::CardGone;
            }
        }
        return Insert(call) ? Added::Yes : Added::StoreFailed;
    }

    bool BatchFull(int size) const { return m_batch.calls >= size; }

    // Commits the batch once its recordings are durable and starts the next.
    bool Flush(bool next)
    {
        QString error;
        if (!m_store.Sync(&error) || !m_transaction.Commit(&error)) {
            Discard();
            m_summary.error = error;
            return false;
        }
        m_summary.added += m_batch.added;
        m_summary.alreadyArchived += m_batch.already;
        m_summary.recordingsMissing += m_batch.missing;
        m_summary.recordingsUnsafe += m_batch.unsafe;
        m_batch = {};
        return !next || Begin();
    }

    // Drops the batch: its rows and the recordings stored for them.
    void Discard()
    {
        m_transaction.Rollback();
        m_store.DiscardUnsynced();
        m_batch = {};
    }

private:
    enum class Take { Stored, Known, Missing, Unsafe, StoreFailed, CardGone };

    // A recording that cannot be read: missing, unless the whole card went.
    Take Missing() const
    {
        return !m_request.logPath.isEmpty() && !QFileInfo::exists(m_request.logPath) ? Take::CardGone : Take::Missing;
    }

    Take TakeRecording(ArchivedCall& call)
    {
        if (call.fileName.isEmpty())
            return Take::Missing;
        const SourceRecording source(m_request.root, call.fileName);
        if (source.state() == SourceRecording::State::Unsafe)
            return Take::Unsafe;
        if (source.state() == SourceRecording::State::Missing)
            return Missing();
        call.recordingSize = source.size();
        call.recordingMtimeNs = source.mtimeNs();
        if (IsKnown(call))
            return Take::Known;
        QString error;
        switch (m_store.Import(source.fd(), &call.recordingSha256, &call.recordingSize, &error)) {
        case RecordingStore::ImportResult::Stored:
            return Take::Stored;
        case RecordingStore::ImportResult::SourceFailed:
            call.recordingSize = 0;
            call.recordingMtimeNs = 0;
            return Missing();
        case RecordingStore::ImportResult::StoreFailed:
            m_summary.error = error;
            return Take::StoreFailed;
        }
        return Take::StoreFailed;
    }

    bool IsKnown(const ArchivedCall& call)
    {
        for (const QVariant& value : {Text(call.callTime), Text(call.callerId), QVariant(call.callType),
                                      QVariant(call.callDuration), QVariant(call.recDuration), Text(call.fileName),
                                      QVariant(call.recordingSize), QVariant(call.recordingMtimeNs)})
            m_known.addBindValue(value);
        if (!m_known.exec())
            return false;
        bool known = false;
        while (!known && m_known.next())
            known = m_store.Contains(m_known.value(0).toString());
        m_known.finish();
        return known;
    }

    bool Insert(const ArchivedCall& call)
    {
        for (const QVariant& value :
             {QVariant(call.callType), QVariant(call.recorded), QVariant(call.important), Text(call.callTime),
              QVariant(call.callTimeKey), Text(call.callerId), QVariant(call.callDuration),
              QVariant(call.recDuration), Text(call.fileName), Text(call.recordingSha256),
              QVariant(call.recordingSize), QVariant(call.recordingMtimeNs), Text(call.cardLabel),
              Text(call.cardRoot), Text(call.archivedAt), Text(call.note)})
            m_insert.addBindValue(value);
        if (!m_insert.exec()) {
            --m_batch.calls;
            m_summary.error = m_insert.lastError().text();
            return false;
        }
        if (m_insert.numRowsAffected() > 0)
            ++m_batch.added;
        else
            ++m_batch.already;
        return true;
    }

    const ArchiveRequest& m_request;
    ArchiveSummary& m_summary;
    RecordingStore& m_store;
    QSqlQuery m_insert;
    QSqlQuery m_known;
    WriteTransaction m_transaction;
    QString m_archivedAt;
    Batch m_batch;
};

QSet<QString> ReferencedRecordings(QSqlDatabase& db, QString* error)
{
    QSet<QString> names;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT DISTINCT recording_sha256 FROM calls WHERE recording_sha256 <> ''"))) {
        *error = query.lastError().text();
        return {};
    }
    while (query.next())
        names.insert(query.value(0).toString());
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

Archiver::Archiver(ArchiveProgress* progress) : m_progress(progress) {}

ArchiveSummary Archiver::Run(const ArchiveRequest& request)
{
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
    if (!db.Open(DatabasePath(summary.archiveFolder), ArchiveDatabase::Mode::Write, &error))
        return fail(error);
    if (!db.IsWritable()) {
        summary.outcome = Outcome::TooNew;
        return summary;
    }
    RecordingStore store(RecordingsFolder(summary.archiveFolder));
    if (!store.Prepare(&error))
        return fail(error);
    const QSet<QString> referenced = ReferencedRecordings(db.Connection(), &error);
    if (!error.isEmpty())
        return fail(error);
    summary.orphansSwept = store.Sweep(referenced);

    {
        Session run(request, summary, db, store);
        if (!run.Begin())
            return fail({});
        int done = 0;
        for (const CallRecord& record : request.calls) {
            if (IsCancelled()) {
                summary.outcome = Outcome::Cancelled;
                break;
            }
            const Session::Added added = run.Add(record);
            if (added == Session::Added::CardGone) {
                summary.outcome = Outcome::Cancelled;
                break;
            }
            if (added == Session::Added::StoreFailed) {
                // The calls finished before stay; a failed commit drops them too.
                summary.outcome = Outcome::Failed;
                const QString reason = summary.error;
                if (!run.Flush(false))
                    summary.error = reason;
                break;
            }
            ++done;
            if (m_progress)
                m_progress->Advanced(done, summary.total);
            if (run.BatchFull(m_batchCalls) && !run.Flush(true)) {
                summary.outcome = Outcome::Failed;
                break;
            }
        }
        if (summary.outcome != Outcome::Failed && !run.Flush(false))
            summary.outcome = Outcome::Failed;
    }
    return summary;
}

ArchiveSummary ArchiveCalls(const CCallList& calls, const QList<int>& rows, const QString& root,
                            ArchiveProgress* progress)
{
    Archiver archiver(progress);
    return archiver.Run(MakeRequest(calls, rows, root));
}

} // namespace kp::archive
