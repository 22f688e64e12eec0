// Archiving a card's calls into the server's archive: each recording stored
// (once, by content) in its own transaction, then the batch's calls in one
// multi-row insert that adds each call once, whichever desk comes first.
#include "archive/CoreOnly.h"

#include "archive/Archiver.h"
#include "archive/ArchiveTags.h"
#include "archive/CallColumns.h"
#include "archive/CardFolder.h"
#include "archive/server/ServerCallStore.h"
#include "calllog/CallList.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>

#include <set>
#include <span>
#include <tuple>

namespace kp::archive {
namespace {

using Outcome = ArchiveSummary::Outcome;
// Calls per look-up and per insert transaction: 450 calls go as 200, 200 and 50. A failure undoes
// the rows of its own batch only.
constexpr std::size_t kBatchCalls = 200;

// A call archived before, as a card shows it again: its identity without the
// recording's content, and the card file's path, size and time, so that a
// card archived again costs no reading of its recordings.
using SeenKey = std::tuple<QString, QString, int, int, int, QString, qint64, qint64>;

// Both sides of the comparison must fill these fields alike. The content hash is left out because
// it is not known until the recording has been read.
SeenKey KeyOf(const ArchivedCall& c)
{
    return {c.callTime,    c.callerId, c.callType,      c.callDuration,
            c.recDuration, c.fileName, c.recordingSize, c.recordingMtimeNs};
}

// Fetches the stored calls that share a time and a number with one of the records. That is only a
// rough match; the caller decides by looking up the full key.
std::set<SeenKey> Seen(QSqlDatabase& db, std::span<const CallRecord> records)
{
    std::set<SeenKey> seen;
    if (records.empty())
        return seen;
    QStringList pairs;
    for (std::size_t i = 0; i < records.size(); ++i)
        pairs << QStringLiteral("(call_time = ? AND caller_id = ?)");
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT ") + SeenCallColumnsSql() + QStringLiteral(" FROM calls WHERE ") +
                  pairs.join(QStringLiteral(" OR ")));
    for (const CallRecord& record : records) {
        query.addBindValue(CCallList::DateTimeText(record));
        const QString caller = record.callerNumber();
        // A null number has to be bound as empty text, since in SQL a comparison with NULL matches
        // no row.
        query.addBindValue(caller.isNull() ? QStringLiteral("") : caller);
    }
    // Should the look-up fail, every call goes the long way, which comes to
    // the same.
    if (!query.exec())
        return seen;
    while (query.next()) {
        seen.insert({query.value(SeenPlace("call_time")).toString(), query.value(SeenPlace("caller_id")).toString(),
                     query.value(SeenPlace("call_type")).toInt(), query.value(SeenPlace("call_duration")).toInt(),
                     query.value(SeenPlace("rec_duration")).toInt(), query.value(SeenPlace("file_name")).toString(),
                     query.value(SeenPlace("recording_size")).toLongLong(),
                     query.value(SeenPlace("recording_mtime_ns")).toLongLong()});
    }
    return seen;
}

} // namespace

ArchiveSummary ServerCallStore::Archive(const ArchiveRequest& request, Progress* progress)
{
    ArchiveSummary summary;
    summary.total = int(request.calls.size());
    summary.archiveFolder = Where();
    // Taken once, so that the calls of all batches carry the same time and ask for the same run,
    // which is looked up by label, root and time.
    const QString archivedAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    CardFolder card(request.root);
    const std::span<const CallRecord> all(request.calls);
    int done = 0;
    // Ends the run after the current batch has been dealt with. An empty error leaves an earlier
    // message in place.
    auto stop = [&summary](Outcome outcome, const QString& error = QString()) {
        summary.outcome = outcome;
        if (!error.isEmpty())
            summary.error = error;
    };
    for (std::size_t start = 0; start < all.size() && summary.outcome == Outcome::Done; start += kBatchCalls) {
        const auto records = all.subspan(start, std::min(kBatchCalls, all.size() - start));
        const std::set<SeenKey> seen = Seen(m_connection.Db(), records);
        std::vector<ArchivedCall> batch;
        int known = 0;
        int missing = 0;
        int unsafe = 0;
        for (const CallRecord& record : records) {
            if (m_cancelled.load() || (m_externalCancel && m_externalCancel->load())) {
                stop(Outcome::Cancelled);
                // Leaves the loop over the records only. The calls already in the batch are still
                // inserted below, and the outer loop then ends on the outcome.
                break;
            }
            ArchivedCall call = FromRecord(record);
            call.cardLabel = request.cardLabel;
            call.cardRoot = request.root;
            call.archivedAt = archivedAt;
            if (record.recorded()) {
                const CardFolder::Recording found =
                    call.fileName.isEmpty() ? CardFolder::Recording{} : card.Find(call.fileName);
                const kp::archive::OpenRecording source(found);
                // The search and the opening can each report this state, so both are asked. The
                // call itself is still archived, without a recording's hash.
                if (found.state == CardFolder::State::Unsafe || source.state() == CardFolder::State::Unsafe) {
                    ++unsafe;
                } else if (found.state != CardFolder::State::Found || source.state() != CardFolder::State::Found) {
                    // A file that is not found may mean that the whole card is gone. If the log
                    // has vanished as well, the run stops here, so the remaining calls are not
                    // archived as having lost their recordings. Without a log path this test is
                    // skipped.
                    if (!request.logPath.isEmpty() && !QFileInfo::exists(request.logPath)) {
                        stop(Outcome::Cancelled); // the card was pulled
                        break;
                    }
                    ++missing;
                } else {
                    // Size and time belong to the key, so they must be set before the look-up in
                    // seen. They come from the opened file, the one whose content is stored.
                    call.recordingSize = source.size();
                    call.recordingMtimeNs = source.mtimeNs();
                    if (seen.count(KeyOf(call)) > 0) {
                        ++known;
                        if (progress)
                            progress->SetSteps(++done, summary.total);
                        continue;
                    }
                    QString error;
                    switch (m_recordings.Store(source.fd(), &call.recordingSha256, &call.recordingSize, &error)) {
                    case ServerRecordings::Stored::Added:
                    case ServerRecordings::Stored::Known:
                        break;
                    case ServerRecordings::Stored::SourceFailed:
                        // The call is kept without its recording. Hash, size and time are cleared
                        // together so that the row does not name content that was never stored.
                        call.recordingSha256.clear();
                        call.recordingSize = call.recordingMtimeNs = 0;
                        ++missing;
                        break;
                    case ServerRecordings::Stored::NotAllowed:
                        stop(Outcome::NotAllowed, error);
                        break;
                    case ServerRecordings::Stored::Failed:
                        stop(Outcome::Failed, error);
                        break;
                    }
                    // The breaks above only left the switch. This one leaves the record loop,
                    // before the call whose recording was refused or failed can join the batch.
                    if (summary.outcome != Outcome::Done)
                        break;
                }
            } else if (seen.count(KeyOf(call)) > 0) {
                ++known;
                if (progress)
                    progress->SetSteps(++done, summary.total);
                continue;
            }
            batch.push_back(std::move(call));
            if (progress)
                progress->SetSteps(++done, summary.total);
        }
        // The calls finished before a cancel or a failure stay archived.
        QString error;
        FailureKind kind = FailureKind::Failed;
        // The batch's calls with the tags the rules give them, in one
        // transaction, as on this computer.
        QSqlDatabase& db = m_connection.Db();
        // From here on a negative count means failure at whichever step. An empty batch gives 0
        // and commits nothing new.
        int added = db.transaction() ? InsertCalls(batch, &error, &kind) : -1;
        // Rules run only when rows were added, and before the commit: if they fail, the new calls
        // are rolled back with them and do not stay behind untagged.
        if (added > 0 && ApplyTagRules(db, archivedAt, &error) < 0)
            added = -1;
        if (added >= 0 && !db.commit()) {
            error = db.lastError().text();
            added = -1;
        }
        if (added < 0) {
            // A transaction that could not start has set no text yet. The driver's error is read
            // before the rollback, which could replace it.
            if (error.isEmpty())
                error = db.lastError().text();
            db.rollback();
            // A refusal met before (a recording) stays the reason.
            const bool refused = summary.outcome == Outcome::NotAllowed || kind == FailureKind::NotAllowed;
            // A cancelled run whose last insert fails ends as Failed, not Cancelled. The counts of
            // this batch are not added to the summary.
            stop(refused ? Outcome::NotAllowed : Outcome::Failed, error);
            break;
        }
        summary.added += added;
        // Calls that were sent but not inserted were there already. With 150 known from the
        // look-up, 50 in the batch and 48 added, this gives 50 - 48 + 150 = 152.
        summary.alreadyArchived += int(batch.size()) - added + known;
        summary.recordingsMissing += missing;
        summary.recordingsUnsafe += unsafe;
    }
    return summary;
}

namespace {

// Opens a store for this one run, so the connection lasts no longer than the run. If opening
// fails, the summary still gives the number of calls asked for.
ArchiveSummary RunForServer(const ArchiveRequest& request, Progress* progress, const std::atomic<bool>* cancelled)
{
    ServerCallStore store;
    QString error;
    if (!store.Open(request.server, &error)) {
        ArchiveSummary failed;
        failed.total = int(request.calls.size());
        failed.outcome = ArchiveSummary::Outcome::Failed;
        failed.archiveFolder = store.Where();
        failed.error = error;
        return failed;
    }
    // Has to precede Archive, which reads the flag before each call. The flag must outlive the
    // run, as only its address is passed.
    store.SetCancelFlag(cancelled);
    return store.Archive(request, progress);
}

} // namespace

void InstallServerArchiving()
{
    SetServerArchiving(&RunForServer);
}

} // namespace kp::archive
