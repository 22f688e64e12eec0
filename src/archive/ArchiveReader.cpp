/*
 * Reads the archive for the list and for exports, and saves an edited note. A list is read in two
 * steps: OrderedIds gives just the ids in display order, and Fetch later loads the full calls for
 * the ids it is handed. Open must come first, since it sets both the connection and the folder
 * from which RecordingPath builds its paths. SetNote stands apart: it writes, through a database
 * its caller has opened.
 */
#include "archive/CoreOnly.h"

#include "archive/ArchiveReader.h"

#include "archive/ArchiveFolder.h"
#include "archive/ArchiveTags.h"
#include "archive/CallColumns.h"
#include "archive/DatabaseErrors.h"
#include "archive/RecordingStore.h"
#include "archive/SqlDialect.h"
#include "calllog/CallList.h"

#include <QDir>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>

#include <array>

namespace kp::archive {
namespace {

// Keeps the number of bound ids in one statement within SQLite's limit.
constexpr qsizetype kFetchChunk = 500;

} // namespace

const QString kArchivedCallColumns = ReadCallColumnsSql();

namespace {

bool Fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

// The query must stand on a row and have selected kArchivedCallColumns from its first column on,
// since the values are taken by their place in that list. Tags are not among them; Fetch adds
// those.
ArchivedCall ReadArchivedCall(const QSqlQuery& q)
{
    ArchivedCall c;
    c.id = q.value(ReadPlace("id")).toLongLong();
    c.callType = q.value(ReadPlace("call_type")).toInt();
    c.recorded = q.value(ReadPlace("recorded")).toInt();
    c.important = q.value(ReadPlace("important")).toInt();
    c.callTime = q.value(ReadPlace("call_time")).toString();
    c.callTimeKey = q.value(ReadPlace("call_time_key")).toLongLong();
    c.callerId = q.value(ReadPlace("caller_id")).toString();
    c.callDuration = q.value(ReadPlace("call_duration")).toInt();
    c.recDuration = q.value(ReadPlace("rec_duration")).toInt();
    c.fileName = q.value(ReadPlace("file_name")).toString();
    c.recordingSha256 = q.value(ReadPlace("recording_sha256")).toString();
    c.recordingSize = q.value(ReadPlace("recording_size")).toLongLong();
    c.recordingMtimeNs = q.value(ReadPlace("recording_mtime_ns")).toLongLong();
    c.cardLabel = q.value(ReadPlace("card_label")).toString();
    c.cardRoot = q.value(ReadPlace("card_root")).toString();
    c.archivedAt = q.value(ReadPlace("archived_at")).toString();
    c.note = q.value(ReadPlace("note")).toString();
    c.isProtected = q.value(ReadPlace("protected")).toInt() != 0;
    c.protectReason = q.value(ReadPlace("protect_reason")).toString();
    return c;
}

QString ArchivedCallColumns()
{
    return kArchivedCallColumns;
}

// The keys stand in the order of the list's columns, and the index is the column number. A column
// added without its key here would still compile and leave a null entry, which gives an empty sort
// key and broken SQL.
QString SortKeyExpression(int column)
{
    // Fixed texts only: nothing from outside reaches the SQL.
    static const std::array<const char*, ArchiveColumnCount> keys = {
        "call_type",                     // Dir
        "recorded",                      // Rec
        "important",                     // Imp
        "call_time_key",                 // Date/Time
        "caller_id",                     // Caller Id
        "call_duration",                 // Call Duration
        "rec_duration",                  // Rec Duration
        "replace(file_name, '/', '\\')", // Filename: the whole path, '/' read as '\'
        "note_folded",                   // Note
        "protected",                     // Protected
        // Tags: by the first tag's name, calls without a tag first.
        "COALESCE((SELECT MIN(t.name_folded) FROM call_tags ct JOIN tags t ON t.id = ct.tag_id WHERE "
        "ct.call_id = calls.id), '')",
    };
    // A column number outside the list sorts by Date/Time, so -1 gives "call_time_key".
    return QLatin1String(column >= 0 && column < ArchiveColumnCount ? keys[std::size_t(column)]
                                                                    : keys[CCallList::ColDateTime]);
}

// The id settles ties, so equal keys come in the same order each time. It takes the key's
// direction, which makes the descending list the exact reverse of the ascending one: Date/Time
// descending, unfiltered, is "ORDER BY call_time_key DESC, id DESC".
QString OrderByClause(int column, bool descending, bool filtered, const SqlDialect& dialect)
{
    const QString key = SortKeyExpression(column);
    const QLatin1String direction = descending ? QLatin1String(" DESC") : QLatin1String(" ASC");
    const QString sortKey = filtered ? dialect.sortWithoutIndex.arg(key) : key;
    return QStringLiteral("ORDER BY ") + sortKey + direction + QStringLiteral(", id") + direction;
}

bool ArchiveReader::Open(const QString& archiveFolder, QString* error)
{
    // An empty folder means the user's default archive.
    m_folder = archiveFolder.isEmpty() ? DefaultArchiveFolder() : archiveFolder;
    if (m_folder.isEmpty())
        return Fail(error, QStringLiteral("there is no folder for local data"));
    if (!m_folder.endsWith(QLatin1Char('/')))
        m_folder += QLatin1Char('/');
    return m_db.Open(DatabasePath(m_folder), ArchiveDatabase::Mode::Read, error);
}

int ArchiveReader::Count(QString* error)
{
    QSqlQuery query(m_db.Connection());
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM calls")) || !query.next()) {
        Fail(error, DatabaseErrorText(query.lastError()));
        // Sets a failure apart from an empty archive, which gives 0.
        return -1;
    }
    return query.value(0).toInt();
}

QDate ArchiveReader::NewestCallDay(QString* error)
{
    // The Date/Time key counts the seconds of the stored fields from
    // 1970/01/01 00:00; an unreadable date is -1.
    QSqlQuery query(m_db.Connection());
    if (!query.exec(QStringLiteral("SELECT MAX(call_time_key) FROM calls WHERE call_time_key >= 0")) || !query.next()) {
        Fail(error, query.lastError().text());
        return {};
    }
    // MAX over no rows still returns one row, holding NULL. An archive without a readable date
    // thus gives an invalid day and no error text.
    if (query.value(0).isNull())
        return {};
    // Whole days since 1970/01/01, with no time zone involved: key 90000 / 86400 = 1, hence
    // 1970/01/02. The query leaves out negative keys, so the division rounds down.
    return QDate(1970, 1, 1).addDays(query.value(0).toLongLong() / 86400);
}

QList<qint64> ArchiveReader::OrderedIds(int column, bool descending, QString* error)
{
    return OrderedIds(ArchiveFilter(), column, descending, error);
}

QList<qint64> ArchiveReader::OrderedIds(const ArchiveFilter& filter, int column, bool descending, QString* error)
{
    const SqlCondition condition = FilterCondition(filter);
    QList<qint64> ids;
    QSqlQuery query(m_db.Connection());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT id FROM calls ") + condition.where + QLatin1Char(' ') +
                  OrderByClause(column, descending, !condition.where.isEmpty()));
    // The '?' marks are filled by position, so the values must keep the order FilterCondition gave
    // them.
    for (const QVariant& value : condition.values)
        query.addBindValue(value);
    if (!query.exec()) {
        Fail(error, DatabaseErrorText(query.lastError()));
        return {};
    }
    while (query.next())
        ids.append(query.value(0).toLongLong());
    // next() returns false at the end and on an error alike. Without this check a read that broke
    // off would pass for a shorter list.
    if (RowsFailed(query, error))
        return {};
    return ids;
}

// Returns the calls in the order of `ids`. The statements promise no order, so the rows are
// gathered by id first and lined up at the end. Ids that are gone are passed over, so the result
// may be shorter than `ids` and must not be matched to it by position; an id given twice yields
// its call twice.
std::vector<ArchivedCall> ArchiveReader::Fetch(const QList<qint64>& ids, QString* error)
{
    QHash<qint64, ArchivedCall> found;
    found.reserve(ids.size());
    for (qsizetype start = 0; start < ids.size(); start += kFetchChunk) {
        const QList<qint64> chunk = ids.mid(start, kFetchChunk);
        // One mark for each id: a chunk of three gives "?, ?, ?". The loop runs only while ids
        // remain, so a chunk is never empty.
        QString marks = QStringLiteral("?");
        marks += QStringLiteral(", ?").repeated(chunk.size() - 1);
        QSqlQuery query(m_db.Connection());
        query.setForwardOnly(true);
        query.prepare(QStringLiteral("SELECT ") + kArchivedCallColumns + QStringLiteral(" FROM calls WHERE id IN (") +
                      marks + QLatin1Char(')'));
        for (const qint64 id : chunk)
            query.addBindValue(id);
        if (!query.exec()) {
            Fail(error, DatabaseErrorText(query.lastError()));
            return {};
        }
        while (query.next()) {
            ArchivedCall call = ReadArchivedCall(query);
            found.insert(call.id, std::move(call));
        }
        if (RowsFailed(query, error))
            return {};
    }
    // An error here does not end the function: the calls read are still returned. Callers must
    // therefore look at the error text, as ExportArchivedCalls does, and not at whether the result
    // is empty.
    const QHash<qint64, QList<Tag>> tags = TagsOfCalls(m_db.Connection(), ids, error);
    for (auto it = tags.cbegin(); it != tags.cend(); ++it) {
        if (auto call = found.find(it.key()); call != found.end())
            call->tags = it.value();
    }
    std::vector<ArchivedCall> calls;
    calls.reserve(std::size_t(found.size()));
    for (const qint64 id : ids) {
        if (auto it = found.find(id); it != found.end())
            calls.push_back(*it);
    }
    return calls;
}

QString ArchiveReader::RecordingPath(const ArchivedCall& call) const
{
    // The hash text from the row becomes a file name, so its form is checked first:
    // absoluteFilePath would return an absolute path unchanged, outside the recordings folder.
    // Whether the file exists is not checked here.
    if (!call.HasRecording() || !RecordingStore::IsStoredName(call.recordingSha256))
        return {};
    return QDir(RecordingsFolder(m_folder)).absoluteFilePath(call.recordingSha256);
}

bool HasUnpairedSurrogate(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A high surrogate followed by a low one is a pair, and both are stepped over: D83D DE00
        // passes. D83D before a letter or at the end, or DE00 without a high one before it, falls
        // to the next test and is reported.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return true;
    }
    return false;
}

bool SetNote(ArchiveDatabase& db, qint64 id, const QString& note, QString* error)
{
    // SQLite's conversion to UTF-8 swallows the character after an unpaired
    // surrogate, and the note could no longer be found: refused, not changed.
    if (HasUnpairedSurrogate(note))
        return Fail(error, QStringLiteral("the note holds a broken character (an unpaired UTF-16 surrogate)"));
    if (db.IsReadOnly())
        return Fail(error, QStringLiteral("the archive is read-only"));
    // Another program's write lock: a short wait and a few tries, not the
    // connection's long wait, so that the window is never held for long.
    QSqlQuery(db.Connection()).exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(kNoteBusyWaitMs));
    bool saved = false;
    QSqlQuery query(db.Connection());
    // Each try may wait kNoteBusyWaitMs for the lock, so the whole wait is bounded by that times
    // kNoteAttempts. Only a busy database is worth another try; other errors end the loop at once.
    for (int attempt = 0; attempt < kNoteAttempts && !saved; ++attempt) {
        // The note and its folded form change in one statement: the search tests note_folded
        // alone, so the two must never drift apart.
        query.prepare(QStringLiteral("UPDATE calls SET note = ?, note_folded = ? WHERE id = ?"));
        query.addBindValue(note);
        query.addBindValue(FoldForSearch(note));
        query.addBindValue(id);
        saved = query.exec();
        if (!saved && !IsBusyError(query.lastError()))
            break;
    }
    QSqlQuery(db.Connection()).exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(ArchiveDatabase::kBusyTimeoutMs));
    if (!saved)
        return Fail(error, DatabaseErrorText(query.lastError()));
    // An update that matches no row still succeeds, so the row count is what shows that the call
    // is gone. Saving an unchanged note counts as one row.
    if (query.numRowsAffected() < 1)
        return Fail(error, QStringLiteral("the call is no longer in the archive"));
    return true;
}

} // namespace kp::archive
