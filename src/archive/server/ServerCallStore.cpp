/*
 * Runs the shared archive's queries over one PostgreSQL connection, which Open must have set up
 * first and which the recordings use too. Listing takes two steps: OrderedIds gives the sorted
 * ids, and Fetch reads the rows for whichever of them are wanted. Delete wraps its work in a
 * transaction of its own, while InsertCalls leaves that to its caller. Failures come back as an
 * error text with a telling value, such as -1, an empty list or an outcome.
 */
#include "archive/CoreOnly.h"

#include "archive/server/ServerCallStore.h"

#include "archive/ArchiveReader.h"
#include "archive/ArchiveRuns.h"
#include "archive/ArchiveTags.h"
#include "archive/CallColumns.h"
#include "archive/server/LibPq.h"
#include "archive/server/ServerSchema.h"
#include "archive/SqlDialect.h"
#include "platform/Failure.h"

#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QtEndian>

namespace kp::archive {
namespace {

// Ids or hashes per statement, as each one takes a bind parameter and PostgreSQL limits their
// number. 1200 ids go as 500, 500 and 200, so the marks are built from each chunk's real size.
constexpr qsizetype kChunk = 500;

// Text for a NOT NULL column: Qt binds a null QString as NULL.
QVariant Text(const QString& text)
{
    return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text);
}

QString RoleMissing(const char* group)
{
    return QStringLiteral("your database role is not a member of %1").arg(QLatin1String(group));
}

} // namespace

// m_recordings is handed the connection, so m_connection must be declared ahead of it in the
// class: members are built in that order.
ServerCallStore::ServerCallStore() : m_recordings(m_connection) { }

ServerCallStore::~ServerCallStore() = default;

bool ServerCallStore::Open(const QString& conninfo, QString* error, ServerPasswordSource* passwords)
{
    // Reset first, so that a failed connection reads as Failed and nothing is left from an earlier
    // attempt. The schema is checked only once connected, and that check may set another kind.
    m_openFailure = FailureKind::Failed;
    return m_connection.Open(conninfo, error, passwords) && CheckServerSchema(m_connection, error, &m_openFailure);
}

QString ServerCallStore::Where() const
{
    return QStringLiteral("the archive server (%1)").arg(m_connection.ConnInfo());
}

int ServerCallStore::Count(QString* error)
{
    QSqlQuery query(m_connection.Db());
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM calls")) || !query.next()) {
        Fail(error, query.lastError().text());
        // -1 sets a failure apart from an empty archive, which gives 0.
        return -1;
    }
    return query.value(0).toInt();
}

QList<qint64> ServerCallStore::OrderedIds(const ArchiveFilter& filter, int column, bool descending, QString* error)
{
    const SqlCondition condition = FilterCondition(filter, ServerDialect());
    QString sql = QStringLiteral("SELECT id FROM calls ") + condition.where + QLatin1Char(' ') +
        OrderByClause(column, descending, !condition.where.isEmpty(), ServerDialect());
    // The ids as 8-byte binary values through libpq: a million of them as
    // Qt's driver hands rows (text, a QVariant each) take several times as
    // long. The condition's marks are its only '?'.
    QList<QByteArray> values;
    // libpq knows numbered parameters only, so "a = ? AND b = ?" becomes "a = $1 AND b = $2". The
    // search goes on after each inserted mark, and the numbers follow the order of
    // condition.values.
    for (qsizetype at = sql.indexOf(QLatin1Char('?')), n = 1; at >= 0; at = sql.indexOf(QLatin1Char('?'), at), ++n) {
        const QString mark = QStringLiteral("$%1").arg(n);
        sql.replace(at, 1, mark);
        at += mark.size();
    }
    for (const QVariant& value : condition.values)
        values << value.toString().toUtf8();
    // These point into the byte arrays of values, which must stay alive and unchanged until
    // execParams returns.
    std::vector<const char*> pointers;
    for (const QByteArray& value : values)
        pointers.push_back(value.constData());
    QList<qint64> ids;
    PGconn* connection = m_connection.Handle();
    if (!connection) {
        Fail(error, QStringLiteral("not connected to the server"));
        return ids;
    }
    // The first null lets the server infer the parameter types, and the next two send them as
    // zero-terminated text. The final 1 asks for the result in binary, which the reading below
    // relies on.
    const PqResult result(Pq()->execParams(connection, sql.toUtf8().constData(), int(pointers.size()), nullptr,
                                           pointers.data(), nullptr, nullptr, 1));
    if (!result.Ok()) {
        Fail(error, result.Error(connection));
        return ids;
    }
    const int rows = Pq()->ntuples(result.get());
    ids.reserve(rows);
    // A binary bigint arrives as 8 bytes, highest first: a last pair of 01 02 after six zero bytes
    // is 258. This holds only while the id column is a bigint; a narrower type would have fewer
    // bytes to read.
    for (int row = 0; row < rows; ++row)
        ids.append(qFromBigEndian<qint64>(Pq()->getvalue(result.get(), row, 0)));
    return ids;
}

std::vector<ArchivedCall> ServerCallStore::Fetch(const QList<qint64>& ids, QString* error)
{
    // The server returns the rows in no set order, so they are gathered by id and put in the
    // caller's order at the end.
    QHash<qint64, ArchivedCall> found;
    for (qsizetype start = 0; start < ids.size(); start += kChunk) {
        const QList<qint64> chunk = ids.mid(start, kChunk);
        QSqlQuery query(m_connection.Db());
        query.setForwardOnly(true);
        query.prepare(QStringLiteral("SELECT ") + ArchivedCallColumns() + QStringLiteral(" FROM calls WHERE id IN (") +
                      BindMarks(chunk.size()) + QLatin1Char(')'));
        for (const qint64 id : chunk)
            query.addBindValue(id);
        if (!query.exec()) {
            Fail(error, query.lastError().text());
            return {};
        }
        while (query.next()) {
            ArchivedCall call = ReadArchivedCall(query);
            found.insert(call.id, std::move(call));
        }
    }
    // Their tags, as the local reader gives them.
    const QHash<qint64, QList<Tag>> tags = TagsOfCalls(m_connection.Db(), found.keys(), error);
    std::vector<ArchivedCall> calls;
    calls.reserve(std::size_t(found.size()));
    for (const qint64 id : ids) {
        // An id deleted since the list was made is skipped, so the result can be shorter than ids.
        // An id given twice comes back twice.
        if (auto it = found.find(id); it != found.end()) {
            calls.push_back(*it);
            calls.back().tags = tags.value(id);
        }
    }
    return calls;
}

std::unique_ptr<QIODevice> ServerCallStore::OpenRecording(const ArchivedCall& call, RecordingUse use, QString* error)
{
    // Passes the use on as a word along with the call's id; whatever is not Play goes as an
    // export.
    return m_recordings.Open(call.id, use == RecordingUse::Play ? QStringLiteral("play") : QStringLiteral("export"),
                             error);
}

// Saves only if the stored note is still the one the user read. If two desks read "a" and the
// first saves "b", the second's update finds no row with "a" and gets Changed, so the first note
// is not overwritten. The folded text is written in the same statement, which keeps the search in
// step with the note.
NoteSave ServerCallStore::SaveNote(qint64 id, const QString& readNote, const QString& note, QString* error)
{
    QSqlQuery update(m_connection.Db());
    update.prepare(QStringLiteral("UPDATE calls SET note = ?, note_folded = ? WHERE id = ? AND note = ?"));
    update.addBindValue(Text(note));
    update.addBindValue(FoldForSearch(note));
    update.addBindValue(id);
    update.addBindValue(Text(readNote));
    if (!update.exec()) {
        Fail(error, update.lastError().text());
        return IsNotAllowed(update.lastError().nativeErrorCode()) ? NoteSave::NotAllowed : NoteSave::Failed;
    }
    // PostgreSQL counts the rows matched, so saving an unchanged note is also Saved.
    if (update.numRowsAffected() > 0)
        return NoteSave::Saved;
    // No row updated has two causes, and this query tells them apart: the call is there with
    // another note, or it is gone.
    QSqlQuery exists(m_connection.Db());
    exists.prepare(QStringLiteral("SELECT 1 FROM calls WHERE id = ?"));
    exists.addBindValue(id);
    if (!exists.exec()) {
        Fail(error, exists.lastError().text());
        return NoteSave::Failed;
    }
    return exists.next() ? NoteSave::Changed : NoteSave::Gone;
}

// Works in three passes inside one transaction: lock and look, delete, then count the recordings
// that went. Any failure undoes all of it.
DeletionResult ServerCallStore::Delete(const QList<qint64>& ids, int /*lockTimeoutMs*/, const DeletionOptions& options)
{
    DeletionResult result;
    QSqlDatabase& db = m_connection.Db();
    // The error arrives as a copy taken before the rollback, so its text and code survive. The
    // counts are zeroed because nothing they counted has stayed deleted.
    auto fail = [&](const QSqlError& error) {
        db.rollback();
        result.outcome = IsNotAllowed(error.nativeErrorCode()) ? DeletionResult::Outcome::NotAllowed
                                                               : DeletionResult::Outcome::Failed;
        result.error = error.text();
        result.callsDeleted = 0;
        result.recordingsRemoved = 0;
        return result;
    };
    // One transaction: the server's trigger removes the recordings no call
    // names any more, and writes the audit trail, in it.
    if (!db.transaction())
        return fail(db.lastError());
    // The calls locked first, so that none is protected (or unprotected)
    // between the look and the delete; their recordings, to tell which went.
    QSet<QString> recordings;
    for (qsizetype start = 0; start < ids.size(); start += kChunk) {
        const QList<qint64> chunk = ids.mid(start, kChunk);
        QSqlQuery lock(db);
        lock.setForwardOnly(true);
        // Locking in id order within a chunk keeps two desks that delete the same calls from each
        // holding a row the other waits for.
        lock.prepare(QStringLiteral("SELECT id, protected, recording_sha256 FROM calls WHERE id IN (") +
                     BindMarks(chunk.size()) + QStringLiteral(") ORDER BY id FOR UPDATE"));
        for (const qint64 id : chunk)
            lock.addBindValue(id);
        if (!lock.exec())
            return fail(lock.lastError());
        while (lock.next()) {
            // A protected call stays, so its recording is not a candidate for removal. The set
            // holds a recording once, however many of the calls share it.
            if (lock.value(1).toInt() != 0)
                result.protectedIds << lock.value(0).toLongLong();
            else if (!lock.value(2).toString().isEmpty())
                recordings.insert(lock.value(2).toString());
        }
    }
    // With Refuse, one protected call stops the whole deletion. Otherwise the protected ids are
    // still reported, and the deletion goes on without them.
    if (!result.protectedIds.isEmpty() && options.protectedCalls == DeletionOptions::ProtectedCalls::Refuse) {
        db.rollback();
        result.outcome = DeletionResult::Outcome::Protected;
        return result;
    }
    for (qsizetype start = 0; start < ids.size(); start += kChunk) {
        const QList<qint64> chunk = ids.mid(start, kChunk);
        QSqlQuery remove(db);
        // The ids still include the protected calls, so this condition is what spares them. Ids
        // that no longer exist add nothing to the count.
        remove.prepare(QStringLiteral("DELETE FROM calls WHERE protected = 0 AND id IN (") + BindMarks(chunk.size()) +
                       QLatin1Char(')'));
        for (const qint64 id : chunk)
            remove.addBindValue(id);
        if (!remove.exec())
            return fail(remove.lastError());
        result.callsDeleted += remove.numRowsAffected();
    }
    // What the trigger removed: the recordings of these calls that are gone.
    const QList<QString> named(recordings.cbegin(), recordings.cend());
    // Counted within the transaction, where the trigger's removals already show. If the deleted
    // calls named 4 recordings and one of them is still used by another call, kept is 1 and 3 were
    // removed.
    int kept = 0;
    for (qsizetype start = 0; start < named.size(); start += kChunk) {
        const QList<QString> chunk = named.mid(start, kChunk);
        QSqlQuery left(db);
        left.prepare(QStringLiteral("SELECT COUNT(*) FROM recordings WHERE sha256 IN (") + BindMarks(chunk.size()) +
                     QLatin1Char(')'));
        for (const QString& sha : chunk)
            left.addBindValue(sha);
        if (!left.exec() || !left.next())
            return fail(left.lastError());
        kept += left.value(0).toInt();
    }
    result.recordingsRemoved = int(named.size()) - kept;
    if (!db.commit())
        return fail(db.lastError());
    return result;
}

StoreRights ServerCallStore::Rights()
{
    StoreRights rights;
    QSqlQuery query(m_connection.Db());
    // Asks the server for the actual privileges in one round trip. The protection right is tested
    // on its column alone, so a role without UPDATE on the whole table can still have it.
    if (!query.exec(QStringLiteral("SELECT has_table_privilege('calls', 'INSERT'), "
                                   "has_table_privilege('calls', 'DELETE'), "
                                   "has_table_privilege('audit_trail', 'SELECT'), "
                                   "has_table_privilege('call_tags', 'INSERT'), "
                                   "has_column_privilege('calls', 'protected', 'UPDATE')")) ||
        !query.next()) {
        // If the rights cannot be read, these four are refused, with the query's error as the
        // reason.
        rights.archive = rights.remove = rights.tag = rights.protect = false;
        rights.whyNotArchive = rights.whyNotRemove = rights.whyNotTag = rights.whyNotProtect = query.lastError().text();
        return rights;
    }
    rights.archive = query.value(0).toBool();
    rights.remove = query.value(1).toBool();
    rights.audit = query.value(2).toBool();
    // The group named is only advice on what to ask for; the decision comes from the privilege
    // itself.
    if (!rights.archive)
        rights.whyNotArchive = RoleMissing("kovparlex_archiver");
    if (!rights.remove)
        rights.whyNotRemove = RoleMissing("kovparlex_supervisor");
    rights.tag = query.value(3).toBool();
    rights.protect = query.value(4).toBool();
    if (!rights.tag)
        rights.whyNotTag = RoleMissing("kovparlex_archiver");
    if (!rights.protect)
        rights.whyNotProtect = RoleMissing("kovparlex_supervisor");
    return rights;
}

std::vector<AuditEntry> ServerCallStore::Audit(const QDateTime& since, QString* error, FailureKind* kind)
{
    std::vector<AuditEntry> entries;
    QSqlQuery query(m_connection.Db());
    query.setForwardOnly(true);
    // Times as UTC text, so that no time zone of the session or of Qt's
    // driver gets between.
    QString sql = QStringLiteral("SELECT id, to_char(at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), "
                                 "db_user, action, array_to_string(call_ids, ' ') FROM audit_trail");
    if (since.isValid())
        sql += QStringLiteral(" WHERE at >= ?::timestamptz");
    sql += QStringLiteral(" ORDER BY id");
    query.prepare(sql);
    // Converted to UTC, the text ends in Z, so the server's cast does not depend on the session's
    // time zone. It carries whole seconds: 10:00:00.750 asks from 10:00:00.
    if (since.isValid())
        query.addBindValue(since.toUTC().toString(Qt::ISODate));
    if (!query.exec()) {
        if (kind)
            *kind = FailureKindOf(query.lastError().nativeErrorCode());
        Fail(error, query.lastError().text());
        return entries;
    }
    while (query.next()) {
        AuditEntry entry;
        entry.id = query.value(0).toLongLong();
        entry.at = QDateTime::fromString(query.value(1).toString(), Qt::ISODateWithMs);
        entry.user = query.value(2).toString();
        entry.action = query.value(3).toString();
        // Empty parts are skipped because an empty text would otherwise turn into the id 0.
        for (const QString& id : query.value(4).toString().split(QLatin1Char(' '), Qt::SkipEmptyParts))
            entry.callIds.append(id.toLongLong());
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Returns the number of rows really inserted, which is lower than the number of calls when some
// were there already, or -1 on failure. The caller must hold a transaction and roll it back on -1,
// since runs may have been created before the insert failed. kind is written only on failure.
int ServerCallStore::InsertCalls(const std::vector<ArchivedCall>& calls, QString* error, FailureKind* kind)
{
    // An insert needs at least one row of values, so an empty batch ends here.
    if (calls.empty())
        return 0;
    // The runs first, then one multi-row statement: Qt's driver sends a
    // batch row by row.
    ArchiveRuns runs(m_connection.Db());
    std::vector<qint64> runIds;
    runIds.reserve(calls.size());
    for (const ArchivedCall& call : calls) {
        QSqlError failed;
        QString runError;
        const qint64 runId = runs.IdOf(call.cardLabel, call.cardRoot, call.archivedAt, &runError, &failed);
        if (runId < 0) {
            if (kind)
                *kind = FailureKindOf(failed.nativeErrorCode());
            Fail(error, runError);
            return -1;
        }
        // One entry per call, in the same order, so that the index i below pairs each call with
        // its run.
        runIds.push_back(runId);
    }
    QSqlQuery insert(m_connection.Db());
    insert.prepare(InsertCallsSql(int(calls.size())));
    for (std::size_t i = 0; i < calls.size(); ++i) {
        // Binding is by position: the values must follow the column order of InsertCallsSql, call
        // after call, and their number per call must match its marks.
        for (const QVariant& value : WrittenValues(calls[i], runIds[i]))
            insert.addBindValue(value);
    }
    if (!insert.exec()) {
        if (kind)
            *kind = FailureKindOf(insert.lastError().nativeErrorCode());
        Fail(error, insert.lastError().text());
        return -1;
    }
    return insert.numRowsAffected();
}

} // namespace kp::archive
