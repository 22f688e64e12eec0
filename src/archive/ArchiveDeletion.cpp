/*
 * Deletes calls by id in one write transaction, then removes the recording files that no remaining
 * row names. The writer lock is taken before the database is opened and spans both stages, so the
 * row changes and the file removal happen under one hold. Hashes collected while the rows still
 * exist are the only link between the stages. Shrinking the database comes last and cannot change
 * the outcome.
 */
#include "archive/CoreOnly.h"

#include "archive/ArchiveDeletion.h"

#include "archive/ArchiveDatabase.h"
#include "archive/ArchiveFolder.h"
#include "archive/ArchiveProtection.h"
#include "archive/ArchiveTags.h"
#include "archive/DatabaseErrors.h"
#include "archive/RecordingStore.h"
#include "archive/Waveform.h"
#include "archive/WriterLock.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace kp::archive {
namespace {

// Keeps the number of bound values per statement bounded, as SQLite limits them: 1200 ids run as
// chunks of 500, 500 and 200.
constexpr qsizetype kChunk = 500;

} // namespace

DeletionResult DeleteArchivedCalls(const QString& archiveFolder, const QList<qint64>& ids, int lockTimeoutMs,
                                   const DeletionOptions& options)
{
    DeletionResult result;
    auto fail = [&result](const QString& error) {
        result.outcome = DeletionResult::Outcome::Failed;
        result.error = error;
        return result;
    };
    QString error;
    WriterLock lock(LockPath(archiveFolder));
    switch (lock.Acquire(lockTimeoutMs, {}, {}, &error)) {
    case WriterLock::Result::Acquired:
        break;
    case WriterLock::Result::Busy:
    case WriterLock::Result::Cancelled:
        result.outcome = DeletionResult::Outcome::Busy;
        return result;
    case WriterLock::Result::Failed:
        return fail(error);
    }

    ArchiveDatabase db;
    // Read mode refuses a missing database instead of creating one, yet still gives a writable
    // connection when this user may write the file.
    if (!db.Open(DatabasePath(archiveFolder), ArchiveDatabase::Mode::Read, &error))
        return fail(error);
    // Tested before IsWritable, which is also false for a read-only connection and would report it
    // as TooNew.
    if (db.IsReadOnly())
        return fail(QStringLiteral("the archive is read-only"));
    if (!db.IsWritable()) {
        result.outcome = DeletionResult::Outcome::TooNew;
        return result;
    }

    QSet<QString> recordings;
    {
        WriteTransaction transaction(db.Connection());
        if (!transaction.Begin(&error))
            return fail(error);
        // Read under the write lock: no one protects or deletes meanwhile.
        for (const ProtectedCall& call : ProtectedAmong(db.Connection(), ids, &error))
            result.protectedIds.append(call.id);
        if (!error.isEmpty())
            return fail(error);
        // Returning here rolls back through the transaction's destructor. With ids 4, 7 and 9
        // where 7 is protected, Refuse deletes nothing; otherwise 4 and 9 go and 7 is only listed,
        // since both statements below demand protected = 0.
        if (!result.protectedIds.isEmpty() && options.protectedCalls == DeletionOptions::ProtectedCalls::Refuse) {
            result.outcome = DeletionResult::Outcome::Protected;
            return result;
        }
        for (qsizetype start = 0; start < ids.size(); start += kChunk) {
            const QList<qint64> chunk = ids.mid(start, kChunk);
            QSqlQuery select(db.Connection());
            select.setForwardOnly(true);
            select.prepare(QStringLiteral("SELECT recording_sha256 FROM calls WHERE recording_sha256 <> '' AND "
                                          "protected = 0 AND id IN (") +
                           BindMarks(chunk.size()) + QLatin1Char(')'));
            for (const qint64 id : chunk)
                select.addBindValue(id);
            if (!select.exec())
                return fail(select.lastError().text());
            // Must precede the DELETE, which takes the hashes away with the rows. The set merges
            // calls that share a recording into one later check.
            while (select.next())
                recordings.insert(select.value(0).toString());
            if (RowsFailed(select, &error))
                return fail(error);

            QSqlQuery remove(db.Connection());
            remove.prepare(QStringLiteral("DELETE FROM calls WHERE protected = 0 AND id IN (") +
                           BindMarks(chunk.size()) + QLatin1Char(')'));
            for (const qint64 id : chunk)
                remove.addBindValue(id);
            if (!remove.exec())
                return fail(remove.lastError().text());
            // An id repeated in a later chunk matches no row by then, so it is not counted twice.
            result.callsDeleted += remove.numRowsAffected();
        }
        // Files are touched only after this succeeds: a rollback brings rows back, but not a
        // removed recording.
        if (!transaction.Commit(&error))
            return fail(error);
    }

    // A recording stays while any call left names it.
    RecordingStore store(RecordingsFolder(archiveFolder));
    for (const QString& sha256 : std::as_const(recordings)) {
        QSqlQuery used(db.Connection());
        used.prepare(QStringLiteral("SELECT 1 FROM calls WHERE recording_sha256 = ? LIMIT 1"));
        used.addBindValue(sha256);
        if (!used.exec())
            return fail(DatabaseErrorText(used.lastError()));
        // Only a plain "no row names it" removes the file, never a failed read.
        const bool named = used.next();
        if (RowsFailed(used, &error))
            return fail(error);
        // The name check comes first so that database text not shaped like a stored name never
        // becomes a path to remove. A file that could not be removed is not counted, and its
        // waveform stays.
        if (!named && RecordingStore::IsStoredName(sha256) && QFile::remove(store.PathOf(sha256))) {
            ++result.recordingsRemoved;
            // Its kept waveform goes with it (a missing one is no matter).
            QFile::remove(QDir(WaveformFolder(archiveFolder)).filePath(sha256));
        }
    }

    // The rows are gone whatever happens here: a failure to shrink the file
    // is no failure of the deletion.
    if (options.reclaimSpace && result.callsDeleted > 0) {
        // SQLite refuses VACUUM inside a transaction, so it has to follow the commit. With a
        // write-ahead log the rebuilt pages land in the log first; the checkpoint moves them into
        // the database file and empties the log.
        QSqlQuery vacuum(db.Connection());
        if (vacuum.exec(QStringLiteral("VACUUM")))
            QSqlQuery(db.Connection()).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    return result;
}

} // namespace kp::archive
