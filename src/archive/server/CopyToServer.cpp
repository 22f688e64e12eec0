/*
 * Copies a local archive to the server in batches, in a way that can be stopped and run again.
 * CopyToServer reads the ids, checks the right to protect, then for each batch sends the
 * recordings and afterwards inserts the calls in one transaction. Calls are matched by their
 * identity and not by id, since ids differ between the two databases; ServerIdOf does the matching
 * and CopyKeeping adds tags and protection to calls that are new there. Both work on the caller's
 * open transaction and leave the rollback to it.
 */
#include "archive/CoreOnly.h"

#include "archive/server/CopyToServer.h"

#include "archive/ArchiveReader.h"
#include "archive/ArchiveTags.h"
#include "archive/server/ServerCallStore.h"
#include "calllog/CallList.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

#include <utility>
#include <vector>

namespace kp::archive {
namespace {

// The number of calls fetched, committed and reported as progress at a time. A failure or a stop
// loses at most one batch of call rows.
constexpr qsizetype kBatch = 200;

// The server's id of `call` by its identity (the calls_identity key); 0
// when the server has no such call.
qint64 ServerIdOf(QSqlDatabase& db, const ArchivedCall& call, QString* error)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT id FROM calls WHERE call_time = ? AND caller_id = ? AND call_type = ? AND "
                                 "call_duration = ? AND rec_duration = ? AND recording_sha256 = ?"));
    for (const QVariant& value :
         {QVariant(call.callTime), QVariant(call.callerId), QVariant(call.callType), QVariant(call.callDuration),
          QVariant(call.recDuration), QVariant(call.recordingSha256)})
        query.addBindValue(value.toString().isNull() ? QVariant(QStringLiteral("")) : value);
    if (!query.exec()) {
        *error = query.lastError().text();
        return -1;
    }
    return query.next() ? query.value(0).toLongLong() : 0;
}

// The tags and protection of `call`, now the server's call `id`, inside the
// caller's transaction.
bool CopyKeeping(QSqlDatabase& db, qint64 id, const ArchivedCall& call, QString* error)
{
    for (const Tag& local : call.tags) {
        // The local tag's id means nothing on the server, so the tag is found or made there by its
        // name and the id returned is used for the link.
        const Tag tag = EnsureTag(db, local.name, local.colour, error);
        QSqlQuery link(db);
        link.prepare(QStringLiteral("INSERT INTO call_tags (call_id, tag_id) VALUES (?, ?) ON CONFLICT DO NOTHING"));
        link.addBindValue(id);
        link.addBindValue(tag.id);
        if (tag.id == 0 || !link.exec()) {
            // When the id is 0, EnsureTag failed and its own error stands; only a failed insert
            // puts its text there.
            if (tag.id != 0)
                *error = link.lastError().text();
            return false;
        }
    }
    if (!call.isProtected)
        return true;
    QSqlQuery protect(db);
    protect.prepare(QStringLiteral("UPDATE calls SET protected = 1, protect_reason = ? WHERE id = ?"));
    protect.addBindValue(call.protectReason.isNull() ? QStringLiteral("") : call.protectReason);
    protect.addBindValue(id);
    if (protect.exec())
        return true;
    *error = protect.lastError().text();
    return false;
}

} // namespace

CopyResult CopyToServer(const QString& archiveFolder, ServerCallStore& server, Progress* progress)
{
    CopyResult result;
    // Sets the outcome and error on the shared result and returns a copy, so counts from batches
    // already committed still reach the caller.
    auto fail = [&result](const QString& error, FailureKind kind = FailureKind::Failed) {
        result.outcome =
            kind == FailureKind::NotAllowed ? CopyResult::Outcome::NotAllowed : CopyResult::Outcome::Failed;
        result.error = error;
        return result;
    };
    ArchiveReader reader;
    QString error;
    if (!reader.Open(archiveFolder, &error))
        return fail(error);
    // Oldest first, so that the server's ids follow the local order.
    const QList<qint64> ids = reader.OrderedIds(ArchiveFilter(), CCallList::ColDateTime, false, &error);
    if (!error.isEmpty())
        return fail(error);
    result.calls = int(ids.size());
    // A protected call (a legal hold) must not arrive unprotected: only a
    // role that may protect copies an archive that has any.
    ArchiveFilter onlyProtected;
    onlyProtected.protectedOnly = true;
    // Counted over the whole archive before anything is sent, so a missing right is found at the
    // start and not halfway through the copy.
    const qsizetype held = reader.OrderedIds(onlyProtected, CCallList::ColDateTime, false, &error).size();
    if (!error.isEmpty())
        return fail(error);
    if (held > 0) {
        const StoreRights rights = server.Rights();
        if (!rights.protect) {
            return fail(QStringLiteral("%1 call(s) of this archive are protected, and %2: a member of "
                                       "kovparlex_supervisor copies it, so that they stay protected")
                            .arg(held)
                            .arg(rights.whyNotProtect),
                        FailureKind::NotAllowed);
        }
    }
    // With 450 ids the batches hold 200, 200 and 50, as mid stops at the end of the list.
    for (qsizetype start = 0; start < ids.size(); start += kBatch) {
        std::vector<ArchivedCall> calls = reader.Fetch(ids.mid(start, kBatch), &error);
        if (!error.isEmpty())
            return fail(error);
        // Recordings go before the rows that name them, so a committed call does not point to one
        // that was never sent. If the batch fails later, its recordings may stay; the next run
        // finds them as Known and goes on.
        for (ArchivedCall& call : calls) {
            if (!call.HasRecording())
                continue;
            QFile file(reader.RecordingPath(call));
            if (!file.open(QIODevice::ReadOnly))
                return fail(QStringLiteral("the recording of the call of %1 cannot be read: %2")
                                .arg(call.callTime, file.errorString()));
            switch (server.Recordings().StoreNamed(file.handle(), call.recordingSha256, &error)) {
            case ServerRecordings::Stored::Added:
                ++result.recordingsSent;
                break;
            case ServerRecordings::Stored::Known:
                break;
            case ServerRecordings::Stored::SourceFailed:
                return fail(QStringLiteral("the recording of the call of %1 does not match its name in the archive "
                                           "(%2)")
                                .arg(call.callTime, file.fileName()));
            case ServerRecordings::Stored::NotAllowed:
                return fail(error, FailureKind::NotAllowed);
            case ServerRecordings::Stored::Failed:
                return fail(error);
            }
        }
        // The batch's calls with their tags and protection in one
        // transaction: a resumed copy neither loses nor repeats them, and a
        // call the server had already keeps what its users set.
        QSqlDatabase& db = *server.Database();
        std::vector<std::pair<std::size_t, bool>> keeping; // the call, whether the server had it
        for (std::size_t i = 0; i < calls.size(); ++i) {
            if (calls[i].isProtected || !calls[i].tags.isEmpty())
                keeping.push_back({i, false});
        }
        if (!db.transaction())
            return fail(db.lastError().text());
        // This has to run before InsertCalls, because afterwards the calls just added would be
        // found too and could not be told from those already there.
        for (auto& [index, had] : keeping) {
            const qint64 id = ServerIdOf(db, calls[index], &error);
            if (id < 0) {
                db.rollback();
                return fail(error);
            }
            had = id > 0;
        }
        FailureKind kind = FailureKind::Failed;
        const int added = server.InsertCalls(calls, &error, &kind);
        if (added < 0) {
            db.rollback();
            return fail(error, kind);
        }
        for (const auto& [index, had] : keeping) {
            // A call the server had gets 0 here, so it skips both tests and is left alone. For a
            // new one the lookup gives the id the server assigned.
            const qint64 id = had ? 0 : ServerIdOf(db, calls[index], &error);
            if (id < 0 || (id > 0 && !CopyKeeping(db, id, calls[index], &error))) {
                // The error code is read before the rollback, which may replace the connection's
                // last error.
                const FailureKind kind = FailureKindOf(db.lastError().nativeErrorCode());
                db.rollback();
                return fail(error, kind);
            }
        }
        if (!db.commit()) {
            const QString why = db.lastError().text();
            db.rollback();
            return fail(why);
        }
        // Counted only after the commit, so a batch rolled back adds nothing. If 180 of 200 calls
        // were new, added grows by 180 and alreadyThere by 20.
        result.added += added;
        result.alreadyThere += int(calls.size()) - added;
        if (progress) {
            progress->SetSteps(start + qsizetype(calls.size()), result.calls);
            // Asked only between batches, so a stop never leaves a transaction open or half a
            // batch of calls behind.
            if (progress->IsCancelled()) {
                result.outcome = CopyResult::Outcome::Cancelled;
                result.error = QStringLiteral("stopped; what was copied stays, and the next copy resumes");
                return result;
            }
        }
    }
    return result;
}

} // namespace kp::archive
