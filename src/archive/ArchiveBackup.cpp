/*
 * Copies a call archive into a backup folder, and adds the calls of such a backup or of an
 * exported zip to an archive. Both directions take the archive's writer lock unless the timeout is
 * negative, and bring files in under a temporary name that is renamed once the content is
 * complete. A backup copies the database first and then the recordings that this copy names. A
 * restore goes the other way round: recordings into the store, a sync, then all calls merged in
 * one transaction. A recording that fails on its own goes into the result's problems and the run
 * continues; a full disk ends it.
 */
#include "archive/CoreOnly.h"

#include "archive/ArchiveBackup.h"

#include "archive/ArchiveDatabase.h"
#include "archive/ArchivedCall.h"
#include "archive/ArchiveExport.h"
#include "archive/ArchiveFolder.h"
#include "archive/ArchiveRuns.h"
#include "archive/ArchiveVerify.h"
#include "archive/CallColumns.h"
#include "archive/CallsCsv.h"
#include "archive/DatabaseErrors.h"
#include "archive/RecordingStore.h"
#include "archive/Sha256.h"
#include "archive/WriterLock.h"
#include "archive/ZipWriter.h"
#include "calllog/CallRecord.h"
#include "platform/Resources.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kp::archive {
namespace {

// Template for mkostemp, which replaces the six X's in place to make a unique name. It is appended
// to the target folder or target path, so the temporary file lies beside its final name and
// rename() can replace that name in one step.
constexpr char kIncoming[] = ".incoming-XXXXXX";

// Takes the error number as an argument because errno must be read right after the call that
// failed; a later close() may overwrite it.
QString ErrnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// write() may accept fewer bytes than asked for, so the rest is offered again until nothing is
// left; a call interrupted by a signal is repeated. On false errno still holds the cause, which
// CopyRecording turns into its error text.
bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return false;
        data += written;
        size -= std::size_t(written);
    }
    return true;
}

// Decides whether a recording is in place without reading it: only the type and the size are
// compared, not the bytes. That is enough for a file CopyRecording or UnpackRecording put there,
// since either gives the name only after hashing.
bool IsPlainFileOfSize(const QString& path, qint64 size)
{
    // lstat looks at the link itself, so a symbolic link under a recording's name does not count
    // as the recording, whatever it points to.
    struct stat info { };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode) &&
        qint64(info.st_size) == size;
}

// Copies the stored recording `sha256` from `fromFolder` into `toFolder`
// under its name, without following a link, reading it back to its name on
// the way: a copy whose bytes do not hash to its name is not kept. The copy
// is durable once the caller syncs the file system.
bool CopyRecording(const QString& fromFolder, const QString& toFolder, const QString& sha256, qint64* bytes,
                   QString* error)
{
    const int in = ::open(QFile::encodeName(fromFolder + sha256).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    // With O_NOFOLLOW a symbolic link makes open() fail with ELOOP. The texts set here are worded
    // to follow "recording <path>" in the callers' problem lines.
    if (in < 0) {
        *error = errno == ELOOP ? QStringLiteral("is a link") : ErrnoText(errno);
        return false;
    }
    // The folder is joined to names without a separator here and below, so both folder arguments
    // must end with a slash.
    QByteArray temporary = QFile::encodeName(toFolder) + kIncoming;
    const int out = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (out < 0) {
        *error = QStringLiteral("%1: %2").arg(toFolder, ErrnoText(errno));
        ::close(in);
        return false;
    }
    // Recordings pass through a 256 KiB buffer, so memory use does not grow with their size.
    std::vector<char> buffer(std::size_t(256) << 10);
    Sha256 digest;
    qint64 total = 0;
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        // Zero is the end of the file and a negative value is an error; both leave the loop, but
        // only the error clears ok.
        if (got <= 0) {
            if (got < 0) {
                *error = ErrnoText(errno);
                ok = false;
            }
            break;
        }
        // The digest covers the very bytes handed to WriteAll, so one pass over the source both
        // copies and checks it.
        digest.Add(buffer.data(), std::size_t(got));
        if (!WriteAll(out, buffer.data(), std::size_t(got))) {
            *error = QStringLiteral("%1: %2").arg(toFolder, ErrnoText(errno));
            ok = false;
            break;
        }
        total += got;
    }
    ::close(in);
    // close() can report a write error that write() did not, so its result counts. It stands first
    // in the condition to run in every case, while ok keeps an earlier error text from being
    // replaced.
    if (::close(out) != 0 && ok) {
        *error = ErrnoText(errno);
        ok = false;
    }
    // Checked before the rename, so a file with the wrong content never gets the recording's name.
    // An empty source file is caught here as well, unless its name is the hash of no bytes.
    if (ok && QString::fromLatin1(digest.Result().toHex()) != sha256) {
        *error = QStringLiteral("is damaged (its bytes no longer match its name)");
        ok = false;
    }
    // rename() replaces a file already under that name, which is how a copy of the wrong size gets
    // exchanged for a good one.
    if (ok && ::rename(temporary.constData(), QFile::encodeName(toFolder + sha256).constData()) != 0) {
        *error = ErrnoText(errno);
        ok = false;
    }
    // Every failure after mkostemp ends here, so the temporary file is removed in one place; bytes
    // grows only by copies that were kept.
    if (!ok)
        ::unlink(temporary.constData());
    else
        *bytes += total;
    return ok;
}

// Gives the SQLite connection beneath the Qt one, or null when the driver is not SQLite's. The
// handle still belongs to Qt and must not be closed here.
sqlite3* HandleOf(QSqlDatabase& db)
{
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    // The variant holds the pointer itself, so data() is the address of a sqlite3* and one more
    // dereference is needed.
    return *static_cast<sqlite3* const*>(handle.data());
}

// Copies the open database into a new file at `path` through SQLite's online
// backup: one consistent state, while other connections go on writing.
bool CopyDatabase(ArchiveDatabase& source, const QString& path, QString* error)
{
    sqlite3* from = HandleOf(source.Connection());
    if (!from) {
        *error = QStringLiteral("the database driver gives no SQLite handle");
        return false;
    }
    // The copy is built beside the final path, so a failed backup leaves the database of an
    // earlier backup as it was.
    QByteArray temporary = QFile::encodeName(path) + kIncoming;
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC); // 0600, as the archive's own
    if (fd < 0) {
        *error = QStringLiteral("%1: %2").arg(path, ErrnoText(errno));
        return false;
    }
    ::close(fd);
    sqlite3* to = nullptr;
    // Opened without SQLITE_OPEN_CREATE: mkostemp has already made the empty file with its
    // permissions, and SQLite fills that one.
    int rc = sqlite3_open_v2(temporary.constData(), &to, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
        if (!backup) {
            // When the backup cannot start, SQLite leaves the reason in the destination
            // connection.
            rc = sqlite3_errcode(to);
        } else {
            // All pages in one step: one read transaction on the source,
            // so the copy is one state of it.
            for (int tries = 0; (rc = sqlite3_backup_step(backup, -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED; ++tries) {
                // Bounds the wait for a locked database: with 50 ms between tries the loop gives
                // up after about ten seconds, and rc stays SQLITE_BUSY or SQLITE_LOCKED, which is
                // reported as the failure.
                if (tries > 200)
                    break;
                QThread::msleep(50);
            }
            // Needed after a failed step too, since it releases the backup object and ends its use
            // of both connections.
            sqlite3_backup_finish(backup);
            // SQLITE_DONE only says that the last step finished, so the destination is asked
            // whether an error is left. Any other code from the step is kept as the cause.
            rc = rc == SQLITE_DONE ? sqlite3_errcode(to) : rc;
        }
        // The copy stands alone: no write-ahead log beside it.
        if (rc == SQLITE_OK)
            rc = sqlite3_exec(to, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
    }
    // The message belongs to the connection and has to be read before the close below. If SQLite
    // could not even allocate a connection, to is null and only the general text for the code is
    // available.
    if (rc != SQLITE_OK)
        *error = QString::fromUtf8(to ? sqlite3_errmsg(to) : sqlite3_errstr(rc));
    // Also due after a failed open, which may still have returned a connection; closing null does
    // nothing.
    sqlite3_close(to);
    if (rc == SQLITE_OK) {
        // The content is forced to disk before the rename, so that after a power loss the final
        // name does not lead to a half-written database. A descriptor is opened for this because
        // SQLite's own is closed by now.
        const int copy = ::open(temporary.constData(), O_RDONLY | O_CLOEXEC);
        const bool synced = copy >= 0 && ::fsync(copy) == 0;
        if (copy >= 0)
            ::close(copy);
        if (!synced || ::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
            *error = QStringLiteral("%1: %2").arg(path, ErrnoText(errno));
            // Any code other than SQLITE_OK will do: it sends this failure through the unlink and
            // the false return below.
            rc = SQLITE_IOERR;
        }
    }
    if (rc != SQLITE_OK)
        ::unlink(temporary.constData());
    return rc == SQLITE_OK;
}

// True when folder is other or lies below it. Canonical paths resolve links and "..", so two
// spellings of one folder compare equal; a path that does not exist has none, and the answer is
// then false.
bool SameOrInside(const QString& folder, const QString& other)
{
    const QString a = QFileInfo(folder).canonicalFilePath();
    const QString b = QFileInfo(other).canonicalFilePath();
    // The added slash keeps siblings apart: "/data/arc2" starts with "/data/arc" but not with
    // "/data/arc/".
    return !a.isEmpty() && !b.isEmpty() && (a == b || a.startsWith(b + QLatin1Char('/')));
}

// A recording as a call's row names it; the size is the one the database states, not one measured
// on the file.
struct StoredRecording {
    QString sha256;
    qint64 size = 0;
};

// The recordings the rows of `db` name, each once; false with *error when
// the rows cannot all be read.
bool NamedRecordings(ArchiveDatabase& db, std::vector<StoredRecording>* recordings, qint64* calls, QString* error)
{
    QSqlQuery query(db.Connection());
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT recording_sha256, recording_size FROM calls"))) {
        *error = DatabaseErrorText(query.lastError());
        return false;
    }
    QSet<QString> seen;
    while (query.next()) {
        // Counts each row, also those without a recording or with one seen before: three calls of
        // which two share a recording give 3 calls and at most 2 recordings.
        ++*calls;
        const QString sha256 = query.value(0).toString();
        // Calls may name the same recording; the first row's size is the one that is used.
        if (!sha256.isEmpty() && !seen.contains(sha256)) {
            seen.insert(sha256);
            recordings->push_back({sha256, query.value(1).toLongLong()});
        }
    }
    // next() returns false both at the end and on an error, so the query has to be asked which it
    // was. Otherwise a broken read would pass for a short but complete list.
    return !RowsFailed(query, error);
}

// A negative timeout takes no lock and reports Acquired at once, so the caller of the backup or
// restore then has to keep other writers out itself.
WriterLock::Result TakeLock(WriterLock& lock, int timeoutMs, QString* error)
{
    return timeoutMs < 0 ? WriterLock::Result::Acquired : lock.Acquire(timeoutMs, {}, {}, error);
}

} // namespace

// Can be run again on the same backup folder: the database is copied anew each time, while
// recordings already there with the right size are left alone. Recordings that no longer belong to
// a call are not removed from the backup.
BackupResult BackUpArchive(const QString& archiveFolder, const QString& backupFolder, int lockTimeoutMs)
{
    BackupResult result;
    // Lets each failure leave in one return statement; counts gathered so far stay in the result
    // beside the error.
    auto fail = [&result](const QString& error) {
        result.outcome = BackupResult::Outcome::Failed;
        result.error = error;
        return result;
    };
    if (!QFileInfo(DatabasePath(archiveFolder)).isFile())
        return fail(QStringLiteral("there is no archive in %1").arg(QDir::toNativeSeparators(archiveFolder)));
    // Made before the folder comparison below, because SameOrInside can only judge folders that
    // exist.
    if (!QDir().mkpath(RecordingsFolder(backupFolder)))
        return fail(QStringLiteral("%1: the folder cannot be made").arg(QDir::toNativeSeparators(backupFolder)));
    // Tested in both directions, so neither folder may contain the other and the two may not be
    // the same.
    if (SameOrInside(backupFolder, archiveFolder) || SameOrInside(archiveFolder, backupFolder))
        return fail(QStringLiteral("the backup folder %1 lies in the archive's folder, or holds it")
                        .arg(QDir::toNativeSeparators(backupFolder)));

    // No recording vanishes while it is copied: deleting takes the lock too.
    QString error;
    // A local of the whole function, not of a block, so that it lives until the recordings are
    // copied and synced.
    WriterLock lock(LockPath(archiveFolder));
    switch (TakeLock(lock, lockTimeoutMs, &error)) {
    case WriterLock::Result::Acquired:
        break;
    case WriterLock::Result::Busy:
    case WriterLock::Result::Cancelled:
        result.outcome = BackupResult::Outcome::Busy;
        return result;
    case WriterLock::Result::Failed:
        return fail(error);
    }

    {
        ArchiveDatabase source;
        if (!source.Open(DatabasePath(archiveFolder), ArchiveDatabase::Mode::ReadOnly, &error))
            return fail(error);
        if (!CopyDatabase(source, DatabasePath(backupFolder), &error))
            return fail(error);
    }
    // The recordings of the copy, from the copy itself.
    ArchiveDatabase copy;
    // Reading the list from the copy makes the recordings match the calls in the backup, even if
    // the archive's own database has changed since.
    if (!copy.Open(DatabasePath(backupFolder), ArchiveDatabase::Mode::ReadOnly, &error))
        return fail(error);
    std::vector<StoredRecording> recordings;
    if (!NamedRecordings(copy, &recordings, &result.calls, &error))
        return fail(error);
    copy.Close();

    const QString from = RecordingsFolder(archiveFolder);
    const QString to = RecordingsFolder(backupFolder);
    for (const StoredRecording& recording : recordings) {
        // The text comes from a database row and is about to become part of a path, so anything
        // not shaped like a stored name is refused before it is joined to a folder.
        if (!RecordingStore::IsStoredName(recording.sha256)) {
            result.problems << QStringLiteral("recording %1: not a stored recording's name").arg(recording.sha256);
            continue;
        }
        // Makes repeated backups cheap: a recording of, say, 48000 bytes that is in the backup
        // with 48000 bytes is only counted, whereas one with 20000 bytes is copied again.
        if (IsPlainFileOfSize(to + recording.sha256, recording.size)) {
            ++result.recordingsThere;
            continue;
        }
        // A failure that mentions lack of space would hit the following recordings too, so it ends
        // the backup. Any other, such as a damaged or missing file, concerns this recording alone
        // and is noted.
        if (CopyRecording(from, to, recording.sha256, &result.bytesCopied, &error))
            ++result.recordingsCopied;
        else if (error.contains(NoSpaceText()))
            return fail(error);
        else
            result.problems << QStringLiteral("recording %1 %2: not backed up").arg(from + recording.sha256, error);
    }
    // CopyRecording does not sync its files one by one; this single sync makes them durable, and
    // success is reported only after it.
    if (const QString synced = RecordingStore::SyncFileSystem(to); !synced.isEmpty())
        return fail(synced);
    return result;
}

// Busy and Failed give only their reason. The counts appear for a finished backup, with the last
// part added only if a recording had to be left out.
QString BackupSummaryText(const BackupResult& result, const QString& backupFolder)
{
    if (result.outcome == BackupResult::Outcome::Busy)
        return QStringLiteral("the archive is busy: another program is writing to it; try again when it has finished");
    if (result.outcome == BackupResult::Outcome::Failed)
        return result.error;
    return QStringLiteral("Backed up %1 calls to %2: %3 recordings copied (%4 bytes), %5 were there already%6")
        .arg(result.calls)
        .arg(QDir::toNativeSeparators(backupFolder))
        .arg(result.recordingsCopied)
        .arg(result.bytesCopied)
        .arg(result.recordingsThere)
        .arg(result.problems.isEmpty()
                 ? QString()
                 : QStringLiteral("; %1 recordings could not be backed up").arg(result.problems.size()));
}

namespace {

// The columns a restore reads of a source archive's calls, by name. A source
// older than the table of archiving runs holds the run's texts in each row.
constexpr std::array<std::string_view, 16> kRestoreColumns = {
    "call_type",     "recorded",         "important",      "call_time",
    "call_time_key", "caller_id",        "call_duration",  "rec_duration",
    "file_name",     "recording_sha256", "recording_size", "recording_mtime_ns",
    "card_label",    "card_root",        "archived_at",    "note",
};
// The first schema version whose run texts are read through the expressions in kReadCallColumns;
// below it the plain column names are used.
constexpr int kFirstVersionWithRuns = 6;

// Turns a column name into its position in the SELECT while compiling, for example "call_time"
// into 3 and "recording_sha256" into 9. A name missing from the list reaches the throw, which is
// not allowed in a constant expression, so a misspelling stops the build.
consteval int RestorePlace(std::string_view name)
{
    for (std::size_t i = 0; i < kRestoreColumns.size(); ++i) {
        if (kRestoreColumns[i] == name)
            return int(i);
    }
    throw "not a column a restore reads";
}

// Builds the SELECT so that the columns come in the order of kRestoreColumns for every source
// version, which is what lets RestoredCall read by position. Only the expressions differ between
// versions.
QString RestoreSelect(int sourceVersion)
{
    QStringList columns;
    for (const std::string_view name : kRestoreColumns) {
        const QString plain = QString::fromLatin1(name.data(), qsizetype(name.size()));
        QString expression = plain;
        for (const ReadColumn& read : kReadCallColumns) {
            if (read.name == name && sourceVersion >= kFirstVersionWithRuns)
                expression = QString::fromLatin1(read.expression.data(), qsizetype(read.expression.size()));
        }
        // A replaced expression is given the plain column's name, so the result looks the same
        // whether the text came from the calls table or through the run.
        columns << (expression == plain ? plain : expression + QStringLiteral(" AS ") + plain);
    }
    return QStringLiteral("SELECT ") + columns.join(QStringLiteral(", ")) + QStringLiteral(" FROM calls ORDER BY id");
}

// Works only on a row of the query made by RestoreSelect, since RestorePlace counts positions in
// that column list.
ArchivedCall RestoredCall(const QSqlQuery& q)
{
    ArchivedCall c;
    c.callType = q.value(RestorePlace("call_type")).toInt();
    c.recorded = q.value(RestorePlace("recorded")).toInt();
    c.important = q.value(RestorePlace("important")).toInt();
    c.callTime = q.value(RestorePlace("call_time")).toString();
    c.callTimeKey = q.value(RestorePlace("call_time_key")).toLongLong();
    c.callerId = q.value(RestorePlace("caller_id")).toString();
    c.callDuration = q.value(RestorePlace("call_duration")).toInt();
    c.recDuration = q.value(RestorePlace("rec_duration")).toInt();
    c.fileName = q.value(RestorePlace("file_name")).toString();
    c.recordingSha256 = q.value(RestorePlace("recording_sha256")).toString();
    c.recordingSize = q.value(RestorePlace("recording_size")).toLongLong();
    c.recordingMtimeNs = q.value(RestorePlace("recording_mtime_ns")).toLongLong();
    c.cardLabel = q.value(RestorePlace("card_label")).toString();
    c.cardRoot = q.value(RestorePlace("card_root")).toString();
    c.archivedAt = q.value(RestorePlace("archived_at")).toString();
    c.note = q.value(RestorePlace("note")).toString();
    return c;
}

// Text for a NOT NULL column: Qt binds a null QString as NULL.
QVariant Text(const QVariant& value)
{
    // Both tests are needed: in Qt 6 a QVariant that holds a null QString is not itself null.
    return value.isNull() || (value.typeId() == QMetaType::QString && value.toString().isNull())
        ? QVariant(QStringLiteral(""))
        : value;
}

// The note a call keeps when the source has `restored` for it.
QString MergedNote(const QString& here, const QString& restored)
{
    // Nothing to add, or the same note already: the caller sees an unchanged text and writes
    // nothing.
    if (restored.isEmpty() || here == restored)
        return here;
    if (here.isEmpty())
        return restored;
    // The restored note is set off by a mark line, and the whole block is what the next restore
    // looks for. With "a" here and "b" restored the result is "a", the mark and "b" on three
    // lines; restoring "b" again finds the block and changes nothing.
    const QString block = QLatin1Char('\n') + QLatin1String(kRestoredNoteMark) + QLatin1Char('\n') + restored;
    if (here.contains(block))
        return here;
    return here + block;
}

// A call of the source.
struct Row {
    ArchivedCall call;
};

// Adds `rows` to the archive `to` in one transaction: a call there already
// keeps its note, with a different note of the source added below it once.
// The rows whose recording is in `unusable` go in without it.
bool MergeRows(ArchiveDatabase& to, std::vector<Row>& rows, const QSet<QString>& unusable, RestoreResult& result,
               QString* error)
{
    auto fail = [error](const QString& text) {
        *error = text;
        return false;
    };
    // Returning before Commit leaves the merge uncommitted, so an error at a late row does not
    // commit the rows before it.
    WriteTransaction transaction(to.Connection());
    if (!transaction.Begin(error))
        return false;
    ArchiveRuns runs(to.Connection());
    QSqlQuery insert(to.Connection());
    insert.prepare(InsertCallsSql(1));
    QSqlQuery existing(to.Connection());
    // These six values identify a call. The note, the card and the archiving time are not among
    // them, so a call that came from another card or has another note still counts as the same.
    existing.prepare(QStringLiteral("SELECT id, note FROM calls WHERE call_time = ? AND caller_id = ? AND "
                                    "call_type = ? AND call_duration = ? AND rec_duration = ? AND "
                                    "recording_sha256 = ?"));
    QSqlQuery setNote(to.Connection());
    setNote.prepare(QStringLiteral("UPDATE calls SET note = ?, note_folded = ? WHERE id = ?"));
    for (Row& row : rows) {
        ArchivedCall& call = row.call;
        // Done before the insert, so that the insert and the lookup after it both see the call
        // without its recording.
        if (unusable.contains(call.recordingSha256)) {
            // Kept as a call whose recording is missing: archiving its card
            // again brings the recording back.
            call.recordingSha256 = QString();
            call.recordingSize = 0;
            call.recordingMtimeNs = 0;
        }
        // The run's id belongs to this archive, so it is found from the run's texts rather than
        // taken from the source; a negative id means failure with the error set.
        const qint64 runId = runs.IdOf(call.cardLabel, call.cardRoot, call.archivedAt, error);
        if (runId < 0)
            return false;
        for (const QVariant& value : WrittenValues(call, runId))
            insert.addBindValue(value);
        if (!insert.exec())
            return fail(DatabaseErrorText(insert.lastError()));
        // The insert passes over a call that is there already without raising an error, so the
        // number of affected rows is what tells a new call from a known one.
        if (insert.numRowsAffected() > 0) {
            ++result.callsAdded;
            continue;
        }
        ++result.callsThere;
        // The values follow the order of the question marks in the SELECT. Text() matters here
        // because in SQL a comparison with NULL is never true: a call without a recording must be
        // looked up with '' to be found.
        for (const QVariant& value :
             {Text(call.callTime), Text(call.callerId), QVariant(call.callType), QVariant(call.callDuration),
              QVariant(call.recDuration), Text(call.recordingSha256)})
            existing.addBindValue(value);
        if (!existing.exec())
            return fail(DatabaseErrorText(existing.lastError()));
        if (!existing.next()) {
            // Having no row is an error only if the query says so; otherwise the call is passed
            // over with its note untouched.
            if (RowsFailed(existing, error))
                return false;
            continue;
        }
        const qint64 id = existing.value(0).toLongLong();
        const QString here = existing.value(1).toString();
        // Ends the SELECT before the same table is updated and before the statement is used for
        // the next row.
        existing.finish();
        const QString merged = MergedNote(here, call.note);
        if (merged == here)
            continue;
        setNote.addBindValue(merged);
        // The folded text is derived from the note, so the two columns have to be written together
        // or a search would work on the old note.
        setNote.addBindValue(FoldForSearch(merged));
        setNote.addBindValue(id);
        if (!setNote.exec())
            return fail(DatabaseErrorText(setNote.lastError()));
        ++result.notesAdded;
    }
    return transaction.Commit(error);
}

// The fields of RFC 4180 CSV text, line by line.
QList<QStringList> ParseCsv(const QString& text)
{
    QList<QStringList> lines;
    QStringList fields;
    QString field;
    bool quoted = false;
    // Says that the current line has had a character outside quotes. At the end of the text it
    // tells a last line holding only "" from no line at all, as both leave field and fields empty.
    bool any = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // Two quotes inside a quoted field stand for one, and the second is skipped; a single
            // one closes the field.
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += c;
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
            continue;
        }
        any = true;
        if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            fields << field;
            field.clear();
        } else if (c == u'\n') {
            fields << field;
            lines << fields;
            fields.clear();
            field.clear();
            any = false;
        } else {
            field += c;
        }
    }
    // A last line without a line break still counts, while text that ends in a line break gives no
    // extra empty line.
    if (any || !field.isEmpty() || !fields.isEmpty()) {
        fields << field;
        lines << fields;
    }
    return lines;
}

// A cell as it was before the formula guard put a quote before it.
QString Unguarded(const QString& cell)
{
    // '=1+1 becomes =1+1 and '-5 becomes -5, but 'tis stays, because a plain letter follows the
    // quote. A lone quote is too short to have been guarded and stays too.
    if (cell.size() >= 2 && cell.front() == u'\'' && QStringView(u"=+-@\t\r").contains(cell[1]))
        return cell.mid(1);
    return cell;
}

// Reads hours, minutes and seconds: "0:01:05" is 0 + 60 + 5 = 65. Text without exactly three
// parts, such as "1:05", gives -1, which CallOfLine refuses. A part that is no number counts as 0
// and is left to the comparison at the end of CallOfLine.
int Seconds(const QString& duration)
{
    const QStringList parts = duration.split(u':');
    return parts.size() == 3 ? parts[0].toInt() * 3600 + parts[1].toInt() * 60 + parts[2].toInt() : -1;
}

// The call of a line of an exported calls.csv, or false when the line does
// not read back to itself (another program's file, an edited line).
bool CallOfLine(const QStringList& fields, ArchivedCall* call)
{
    // The column at index 7 is not stored in the call, and the one at index 10 names the recording
    // in the zip; both still take part in the comparison at the end.
    constexpr int kFields = 11;
    if (fields.size() != kFields)
        return false;
    const QString dir = Unguarded(fields[0]);
    const std::pair<int, int> types[] = {{ids::IDS_INCOMING_CALL, CallRecord::Incoming},
                                         {ids::IDS_UNANSWERED_CALL, CallRecord::Unanswered},
                                         {ids::IDS_OUTGOING_CALL, CallRecord::Outgoing},
                                         {ids::IDS_MEMO, CallRecord::Memo}};
    // Stays 0 when the first field matches none of the four texts, and the line is then refused.
    // The match is against this program's resource texts, so an export with other wording is not
    // recognised.
    call->callType = 0;
    for (const auto& [text, type] : types) {
        if (dir == LoadResString(text))
            call->callType = type;
    }
    call->recorded = Unguarded(fields[1]) == LoadResString(ids::IDS_RECORDED) ? 1 : 0;
    call->important = Unguarded(fields[2]) == LoadResString(ids::IDS_IMPORTANT) ? 1 : 0;
    call->callTime = Unguarded(fields[3]);
    call->callerId = Unguarded(fields[4]);
    call->callDuration = Seconds(Unguarded(fields[5]));
    call->recDuration = Seconds(Unguarded(fields[6]));
    call->fileName = Unguarded(fields[8]);
    call->note = Unguarded(fields[9]);
    static const QRegularExpression time(QStringLiteral("^(\\d+)/(\\d+)/(\\d+) (\\d+):(\\d+)$"));
    const QRegularExpressionMatch m = time.match(call->callTime);
    // A time that does not match the pattern gives the key -1 but does not by itself refuse the
    // line; the text is kept as it was.
    call->callTimeKey = m.hasMatch() ? CallTimeKey(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
                                                   m.captured(4).toInt(), m.captured(5).toInt())
                                     : -1;
    // The call is written out again and parsed, and the fields must come out equal. This catches
    // what the lenient reading above lets through, for instance a second field other than the
    // recorded text, which was simply read as 0.
    const QList<QStringList> again = ParseCsv(QString::fromUtf8(kp::ArchiveCsvLine(*call, fields[10])));
    return call->callType != 0 && call->callDuration >= 0 && call->recDuration >= 0 && again.size() == 1 &&
        again[0] == fields;
}

// Unpacks the zip entry `name` into `folder` under its hash (kept when the
// same bytes are there already): the hash, or empty text with *error.
QString UnpackRecording(ZipSource& zip, const QString& name, const QString& folder, qint64* size, int* added,
                        QString* error)
{
    // 4 GiB, handed to CopyTo as the limit for one unpacked entry.
    constexpr qint64 kLargestRecording = qint64(4) << 30;
    QByteArray temporary = QFile::encodeName(folder) + kIncoming;
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = QStringLiteral("%1: %2").arg(folder, ErrnoText(errno));
        return {};
    }
    bool ok = zip.CopyTo(name, fd, kLargestRecording, error);
    struct stat info { };
    // fstat comes first in the condition so that it runs whether or not the unpacking worked; its
    // size is used only when both did.
    ok = ::fstat(fd, &info) == 0 && ok;
    ::close(fd);
    // The stored name comes from hashing the unpacked bytes, not from the entry's name, so a zip
    // cannot decide under which name a file enters the store.
    const QString sha256 = ok ? HashStoredFile(QFile::decodeName(temporary), error) : QString();
    if (sha256.isEmpty()) {
        ::unlink(temporary.constData());
        return {};
    }
    *size = info.st_size;
    const QByteArray stored = QFile::encodeName(folder + sha256);
    if (IsPlainFileOfSize(QFile::decodeName(stored), *size)) {
        ::unlink(temporary.constData());
    } else if (::rename(temporary.constData(), stored.constData()) != 0) {
        *error = ErrnoText(errno);
        ::unlink(temporary.constData());
        return {};
    } else {
        // Counts only files that were new to the store; one that was there with the same size has
        // had its temporary copy removed instead.
        ++*added;
    }
    return sha256;
}

// The calls of a zip made by an export, with their recordings unpacked into
// the store.
bool RowsOfZip(const QString& zipPath, const QString& toFolder, const QString& moduleFolder, std::vector<Row>* rows,
               RestoreResult& result, QString* error)
{
    std::unique_ptr<ZipSource> zip = LoadZipSource(error, moduleFolder);
    if (!zip || !zip->Open(zipPath, error))
        return false;
    // 256 MiB, the limit for calls.csv, which is held in memory whole.
    constexpr qint64 kLargestCsv = qint64(256) << 20;
    QByteArray csv;
    if (!zip->ReadText(QStringLiteral("calls.csv"), kLargestCsv, &csv, error))
        return false;
    const QList<QStringList> lines = ParseCsv(QString::fromUtf8(csv));
    // The expected header is made by the export's own function and parsed the same way, so the
    // columns must agree in number, order and text before a line is read by position.
    if (lines.isEmpty() ||
        lines.first() != ParseCsv(QString::fromUtf8(kp::ArchiveCsvHeaderLine(kRecordingInZipColumn))).value(0)) {
        *error = QStringLiteral("%1: not a zip of exported calls (its calls.csv has other columns)").arg(zipPath);
        return false;
    }
    const QStringList names = zip->Names();
    // Taken once before the loop, so all calls of this restore carry the same run texts and not a
    // slightly different time each.
    const QString archivedAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    for (qsizetype line = 1; line < lines.size(); ++line) {
        ArchivedCall call;
        if (!CallOfLine(lines[line], &call)) {
            result.problems << QStringLiteral("%1: line %2 of calls.csv is not an exported call: not restored")
                                   .arg(zipPath)
                                   .arg(line + 1);
            continue;
        }
        const QString inZip = lines[line][10];
        if (!inZip.isEmpty()) {
            QString why;
            // The name must be an entry of the zip and lie under recordings/, so a line naming
            // calls.csv itself is not unpacked as a recording.
            if (!names.contains(inZip) || !inZip.startsWith(QLatin1String("recordings/"))) {
                why = QStringLiteral("is not in the zip");
            } else {
                call.recordingSha256 =
                    UnpackRecording(*zip, inZip, toFolder, &call.recordingSize, &result.recordingsAdded, &why);
                // Lack of space ends the restore before any row is written; other reasons cost
                // this call its recording but not its place in the archive.
                if (why.contains(NoSpaceText())) {
                    *error = why;
                    return false;
                }
            }
            if (call.recordingSha256.isEmpty())
                result.problems
                    << QStringLiteral("%1: %2 %3: its call is restored without it").arg(zipPath, inZip, why);
        }
        // A new run of no card; the card file's time is not exported.
        call.cardLabel = QString();
        call.cardRoot = QString();
        call.archivedAt = archivedAt;
        call.recordingMtimeNs = 0;
        Row row{std::move(call)};
        rows->push_back(std::move(row));
    }
    return true;
}

} // namespace

// Adds to the archive and does not replace it: calls there already stay, and at most their note
// grows. Restoring the same source again finds its calls present and adds no note twice.
RestoreResult RestoreArchive(const QString& archiveFolder, const QString& source, int lockTimeoutMs,
                             const QString& moduleFolder)
{
    RestoreResult result;
    auto fail = [&result](const QString& error) {
        result.outcome = RestoreResult::Outcome::Failed;
        result.error = error;
        return result;
    };
    // A file is taken for an exported zip and a folder for a backup; the content is checked later,
    // when each is opened.
    const QFileInfo sourceInfo(source);
    const bool zip = sourceInfo.isFile();
    if (!zip && !sourceInfo.isDir())
        return fail(
            QStringLiteral("%1: neither a backup folder nor an exported zip").arg(QDir::toNativeSeparators(source)));
    if (!zip && !QFileInfo(DatabasePath(source)).isFile())
        return fail(QStringLiteral("%1: no %2 in it: not a backup of an archive")
                        .arg(QDir::toNativeSeparators(source), QFileInfo(DatabasePath(source)).fileName()));
    // Each lies in the other only when both are the same folder, so a backup kept somewhere below
    // the archive can still be restored. An archive folder that does not exist yet passes, as it
    // has no canonical path.
    if (!zip && SameOrInside(source, archiveFolder) && SameOrInside(archiveFolder, source))
        return fail(QStringLiteral("%1 is the archive itself").arg(QDir::toNativeSeparators(source)));
    // Comes after the checks of the source, so that a mistyped source does not leave an empty
    // archive folder behind.
    if (!QDir().mkpath(RecordingsFolder(archiveFolder)))
        return fail(QStringLiteral("%1: the folder cannot be made").arg(QDir::toNativeSeparators(archiveFolder)));

    QString error;
    WriterLock lock(LockPath(archiveFolder));
    switch (TakeLock(lock, lockTimeoutMs, &error)) {
    case WriterLock::Result::Acquired:
        break;
    case WriterLock::Result::Busy:
    case WriterLock::Result::Cancelled:
        result.outcome = RestoreResult::Outcome::Busy;
        return result;
    case WriterLock::Result::Failed:
        return fail(error);
    }

    ArchiveDatabase to;
    if (!to.Open(DatabasePath(archiveFolder), ArchiveDatabase::Mode::Write, &error))
        return fail(error);
    // Tested before any recording is unpacked or copied, so an archive that cannot take the rows
    // gets no files either.
    if (!to.IsWritable()) {
        result.outcome = RestoreResult::Outcome::TooNew;
        return result;
    }
    const QString toFolder = RecordingsFolder(archiveFolder);
    std::vector<Row> rows;
    // Recordings the source names but cannot supply. MergeRows clears them from each call that
    // names them.
    QSet<QString> unusable;
    if (zip) {
        // Files first (unpacked as the lines are read), then rows.
        if (!RowsOfZip(source, toFolder, moduleFolder, &rows, result, &error))
            return fail(error);
    } else {
        ArchiveDatabase from;
        if (!from.Open(DatabasePath(source), ArchiveDatabase::Mode::ReadOnly, &error))
            return fail(error);
        // Every row of the source, read whole before anything is written.
        QSqlQuery read(from.Connection());
        read.setForwardOnly(true);
        if (!read.exec(RestoreSelect(from.SchemaVersion())))
            return fail(DatabaseErrorText(read.lastError()));
        while (read.next())
            rows.push_back({RestoredCall(read)});
        if (RowsFailed(read, &error))
            return fail(QStringLiteral("%1: %2").arg(DatabasePath(source), error));
        read.finish();
        from.Close();

        // Files first, then rows: a kill leaves only files no row names.
        const QString fromFolder = RecordingsFolder(source);
        // Together with unusable this settles each recording once, however many calls share it: a
        // second call with the same hash neither copies the file again nor repeats the problem
        // line.
        QSet<QString> done;
        qint64 bytes = 0;
        for (Row& row : rows) {
            const QString& sha256 = row.call.recordingSha256;
            if (sha256.isEmpty() || done.contains(sha256) || unusable.contains(sha256))
                continue;
            const qint64 size = row.call.recordingSize;
            if (!RecordingStore::IsStoredName(sha256)) {
                unusable.insert(sha256);
                continue;
            }
            // The store has it already, perhaps from the time before the backup; it is usable but
            // not counted as added.
            if (IsPlainFileOfSize(toFolder + sha256, size)) {
                done.insert(sha256);
                continue;
            }
            if (CopyRecording(fromFolder, toFolder, sha256, &bytes, &error)) {
                done.insert(sha256);
                ++result.recordingsAdded;
            } else if (error.contains(NoSpaceText())) {
                return fail(error);
            } else {
                unusable.insert(sha256);
                result.problems << QStringLiteral("recording %1 %2: the calls that name it are restored without it")
                                       .arg(fromFolder + sha256, error);
            }
        }
    }
    // The files must be durable before the rows that name them are committed, or a power loss
    // could leave calls pointing at recordings that never reached the disk.
    if (const QString synced = RecordingStore::SyncFileSystem(toFolder); !synced.isEmpty())
        return fail(synced);
    if (!MergeRows(to, rows, unusable, result, &error))
        return fail(error);
    return result;
}

// Only Done leaves the switch and gets the counts; the other outcomes return their reason alone,
// so counts from a merge that failed part way are not shown.
QString RestoreSummaryText(const RestoreResult& result)
{
    switch (result.outcome) {
    case RestoreResult::Outcome::Busy:
        return QStringLiteral("the archive is busy: another program is writing to it; try again when it has finished");
    case RestoreResult::Outcome::TooNew:
        return QStringLiteral("the archive was made by a newer version of the program: it is not added to");
    case RestoreResult::Outcome::Failed:
        return result.error;
    case RestoreResult::Outcome::Done:
        break;
    }
    return QStringLiteral("Restored %1 calls and %2 recordings; %3 calls were in the archive already (%4 notes added "
                          "to them)%5")
        .arg(result.callsAdded)
        .arg(result.recordingsAdded)
        .arg(result.callsThere)
        .arg(result.notesAdded)
        .arg(result.problems.isEmpty()
                 ? QString()
                 : QStringLiteral("; %1 recordings could not be restored").arg(result.problems.size()));
}

} // namespace kp::archive
