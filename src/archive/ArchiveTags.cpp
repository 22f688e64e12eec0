/*
 * Stores tags, their links to calls and the number rules through SQL on a connection the caller
 * passes in. A tag's name goes through CleanTagName and then FoldForSearch before it is stored or
 * looked up, so both sides compare the same folded form. Functions that take a list of call ids
 * cut it into chunks, and the two that write links keep all their chunks in one transaction.
 * Inserts leave repeats to ON CONFLICT DO NOTHING, so adding a link, tag or rule that is already
 * there is no error. A failure comes back as false, -1, an empty list or a tag with id 0, with its
 * text in *error where the caller gave one.
 */
#include "archive/CoreOnly.h"

#include "archive/ArchiveTags.h"

#include "archive/ArchiveDatabase.h"
#include "archive/ArchivedCall.h"
#include "archive/ArchiveFilter.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <array>

namespace kp::archive {
namespace {

// Ids per statement: well below every database's limit of bound values.
constexpr qsizetype kChunk = 500;

// Returns false in every case, so a bool function can set its message and leave in one statement.
// A null `error` drops the text.
bool Fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

// Runs a statement already prepared and bound; the message is read from the query itself, before
// anything else runs on it.
bool Exec(QSqlQuery& query, QString* error)
{
    if (query.exec())
        return true;
    return Fail(error, query.lastError().text());
}

// Takes exactly "#" and six hex digits in either case: "#1F6fd1" passes, "#fff" and "blue" do not.
// Callers store the lower-case form.
bool IsColour(const QString& colour)
{
    static const QRegularExpression hex(QStringLiteral("^#[0-9a-fA-F]{6}$"));
    return hex.match(colour).hasMatch();
}

// A failed count gives 0, the same as an empty table: it only picks a default colour, so it need
// not stop a tag from being made.
int CountTags(QSqlDatabase& db)
{
    QSqlQuery query(db);
    return query.exec(QStringLiteral("SELECT COUNT(*) FROM tags")) && query.next() ? query.value(0).toInt() : 0;
}

// Runs `statement` (ending in "id IN (") with a chunk of `callIds`, then
// `tail`, for all of them in one transaction, `tagId` bound first; the rows
// changed.
int ForCallChunks(QSqlDatabase& db, const QString& statement, const QString& tail, const QList<qint64>& callIds,
                  qint64 tagId, QString* error)
{
    // Every return before Commit leaves the transaction uncommitted, so a failure in a later chunk
    // is not reported as a partial count. An empty `callIds` skips the loop and returns 0.
    WriteTransaction transaction(db);
    if (!transaction.Begin(error))
        return -1;
    int changed = 0;
    QSqlQuery query(db);
    qsizetype prepared = -1;
    for (qsizetype start = 0; start < callIds.size(); start += kChunk) {
        const QList<qint64> chunk = callIds.mid(start, kChunk);
        // The statement's text depends only on the number of marks, so it is prepared again only
        // when the chunk's size changes: 1,200 ids run as 500, 500 and 200 with two prepares.
        if (chunk.size() != prepared) {
            query.prepare(statement + BindMarks(chunk.size()) + tail);
            prepared = chunk.size();
        }
        // Marks are bound by position, so `statement` must have the tag's mark before the ids'
        // list. Each execution needs its whole set of values bound again.
        query.addBindValue(tagId);
        for (const qint64 id : chunk)
            query.addBindValue(id);
        if (!Exec(query, error))
            return -1;
        // Rows skipped by ON CONFLICT DO NOTHING are not counted, so the sum is of links really
        // added or removed, not of ids given.
        changed += query.numRowsAffected();
    }
    if (!transaction.Commit(error))
        return -1;
    return changed;
}

} // namespace

// A count of 3 gives "?" followed by ", ?" twice. Zero or less gives an empty string, so the list
// in the statement would have no marks.
QString BindMarks(qsizetype count)
{
    return count <= 0 ? QString() : QStringLiteral("?") + QStringLiteral(", ?").repeated(count - 1);
}

QString DefaultTagColour(int index)
{
    // Distinct at a glance, each dark enough for white text on it.
    static const std::array<const char*, 8> colours = {"#1f6fd1", "#2e8b3a", "#c0392b", "#8e44ad",
                                                       "#d35400", "#16808a", "#7f6a00", "#5d6d7e"};
    // The index wraps round: 8 gives the first colour again. The cast to an unsigned type before
    // the remainder keeps even a negative index inside the array.
    return QLatin1String(colours[std::size_t(index) % colours.size()]);
}

QString CleanTagName(const QString& name)
{
    // simplified() also turns tabs and line breaks inside the name into single spaces, so those do
    // not make it invalid; only the control characters left after it do.
    const QString trimmed = name.simplified();
    for (const QChar c : trimmed) {
        if (c == u',' || c.category() == QChar::Other_Control)
            return {};
    }
    return trimmed;
}

QList<Tag> ListTags(QSqlDatabase& db, QString* error)
{
    QList<Tag> tags;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT id, name, colour FROM tags ORDER BY name_folded, id"))) {
        Fail(error, query.lastError().text());
        return {};
    }
    while (query.next())
        tags.append({query.value(0).toLongLong(), query.value(1).toString(), query.value(2).toString()});
    return tags;
}

// Id 0 means either no such tag or a failed query; only the failure writes to *error, so a caller
// who must tell them apart starts with an empty string there.
Tag FindTag(QSqlDatabase& db, const QString& name, QString* error)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT id, name, colour FROM tags WHERE name_folded = ?"));
    query.addBindValue(FoldForSearch(CleanTagName(name)));
    if (!Exec(query, error) || !query.next())
        return {};
    return {query.value(0).toLongLong(), query.value(1).toString(), query.value(2).toString()};
}

// Looks first, inserts when nothing is found, then looks again to learn the id. A tag already
// there is returned as it is: the colour asked for is checked but does not replace its own.
Tag EnsureTag(QSqlDatabase& db, const QString& name, const QString& colour, QString* error)
{
    const QString clean = CleanTagName(name);
    if (clean.isEmpty()) {
        Fail(error, QStringLiteral("\"%1\" cannot be a tag's name").arg(name));
        return {};
    }
    if (!colour.isEmpty() && !IsColour(colour)) {
        Fail(error, QStringLiteral("\"%1\" is not a colour (#rrggbb)").arg(colour));
        return {};
    }
    if (Tag found = FindTag(db, clean, error); found.id != 0)
        return found;
    QSqlQuery insert(db);
    insert.prepare(
        QStringLiteral("INSERT INTO tags (name, name_folded, colour) VALUES (?, ?, ?) ON CONFLICT DO NOTHING"));
    insert.addBindValue(clean);
    insert.addBindValue(FoldForSearch(clean));
    // The number of tags there now is the index of the next default colour, so with 3 tags stored
    // the new one gets the fourth colour.
    insert.addBindValue(colour.isEmpty() ? DefaultTagColour(CountTags(db)) : colour.toLower());
    if (!Exec(insert, error))
        return {};
    // Made now, or by another writer a moment ago.
    return FindTag(db, clean, error);
}

// True means the statement ran, not that a tag was changed: an unknown `tagId` matches no row and
// is no error.
bool SetTagColour(QSqlDatabase& db, qint64 tagId, const QString& colour, QString* error)
{
    if (!IsColour(colour))
        return Fail(error, QStringLiteral("\"%1\" is not a colour (#rrggbb)").arg(colour));
    QSqlQuery query(db);
    query.prepare(QStringLiteral("UPDATE tags SET colour = ? WHERE id = ?"));
    query.addBindValue(colour.toLower());
    query.addBindValue(tagId);
    return Exec(query, error);
}

bool DeleteTag(QSqlDatabase& db, qint64 tagId, QString* error)
{
    // The links and rules go with it (ON DELETE CASCADE).
    QSqlQuery query(db);
    query.prepare(QStringLiteral("DELETE FROM tags WHERE id = ?"));
    query.addBindValue(tagId);
    return Exec(query, error);
}

int AddTagToCalls(QSqlDatabase& db, const QList<qint64>& callIds, qint64 tagId, QString* error)
{
    // Only calls that are there, each link once. (SQLite reads an ON
    // CONFLICT after a SELECT without WHERE as a join's ON.)
    return ForCallChunks(
        db, QStringLiteral("INSERT INTO call_tags (call_id, tag_id) SELECT id, ? FROM calls WHERE id IN ("),
        QStringLiteral(") ON CONFLICT DO NOTHING"), callIds, tagId, error);
}

// A call without the tag has no link to delete, so it does not add to the number returned.
int RemoveTagFromCalls(QSqlDatabase& db, const QList<qint64>& callIds, qint64 tagId, QString* error)
{
    return ForCallChunks(db, QStringLiteral("DELETE FROM call_tags WHERE tag_id = ? AND call_id IN ("),
                         QStringLiteral(")"), callIds, tagId, error);
}

// A call without tags gets no entry in the result, so look ids up with value() or contains(). When
// a chunk fails, what earlier chunks gave is dropped too.
QHash<qint64, QList<Tag>> TagsOfCalls(QSqlDatabase& db, const QList<qint64>& callIds, QString* error)
{
    QHash<qint64, QList<Tag>> tags;
    for (qsizetype start = 0; start < callIds.size(); start += kChunk) {
        const QList<qint64> chunk = callIds.mid(start, kChunk);
        QSqlQuery query(db);
        query.setForwardOnly(true);
        // The order by name holds within each call because rows are appended as they come, and all
        // the rows of one id in a chunk come from the same query.
        query.prepare(QStringLiteral("SELECT ct.call_id, t.id, t.name, t.colour FROM call_tags ct JOIN tags t ON "
                                     "t.id = ct.tag_id WHERE ct.call_id IN (") +
                      BindMarks(chunk.size()) + QStringLiteral(") ORDER BY t.name_folded, t.id"));
        for (const qint64 id : chunk)
            query.addBindValue(id);
        if (!Exec(query, error))
            return {};
        while (query.next())
            tags[query.value(0).toLongLong()].append(
                {query.value(1).toLongLong(), query.value(2).toString(), query.value(3).toString()});
    }
    return tags;
}

QList<TagRule> ListTagRules(QSqlDatabase& db, QString* error)
{
    QList<TagRule> rules;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT id, number, tag_id FROM tag_rules ORDER BY number, id"))) {
        Fail(error, query.lastError().text());
        return {};
    }
    while (query.next())
        rules.append({query.value(0).toLongLong(), query.value(1).toString(), query.value(2).toLongLong()});
    return rules;
}

bool AddTagRule(QSqlDatabase& db, const QString& number, qint64 tagId, QString* error)
{
    // Written as people write numbers: spaces between the groups.
    const QString digits = NumberDigits(QString(number).remove(u' '));
    // Without this check a text with no digits would be stored as a rule for an empty number.
    if (digits.isEmpty())
        return Fail(error, QStringLiteral("\"%1\" is not a phone number").arg(number));
    QSqlQuery query(db);
    query.prepare(QStringLiteral("INSERT INTO tag_rules (number, tag_id) VALUES (?, ?) ON CONFLICT DO NOTHING"));
    query.addBindValue(digits);
    query.addBindValue(tagId);
    // Adding the same rule twice succeeds and leaves the first one in place.
    return Exec(query, error);
}

bool DeleteTagRule(QSqlDatabase& db, qint64 ruleId, QString* error)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("DELETE FROM tag_rules WHERE id = ?"));
    query.addBindValue(ruleId);
    return Exec(query, error);
}

int ApplyTagRules(QSqlDatabase& db, const QString& archivedAt, QString* error)
{
    // One seek per rule in the caller-id index; a tag the user took off a
    // call comes back only when the rules are applied to every call again.
    QString sql = QStringLiteral("INSERT INTO call_tags (call_id, tag_id) SELECT c.id, r.tag_id FROM tag_rules r "
                                 "JOIN calls c ON c.caller_id = r.number WHERE ");
    // The condition that is always true keeps a WHERE in front of ON CONFLICT, which SQLite needs
    // after a SELECT. The other branch brings the one mark that is bound below, so the two tests
    // of `archivedAt` must stay alike.
    sql += archivedAt.isEmpty() ? QStringLiteral("1 = 1")
                                : QStringLiteral("c.run_id IN (SELECT id FROM archive_runs WHERE archived_at = ?)");
    sql += QStringLiteral(" ON CONFLICT DO NOTHING");
    QSqlQuery query(db);
    query.prepare(sql);
    if (!archivedAt.isEmpty())
        query.addBindValue(archivedAt);
    if (!Exec(query, error))
        return -1;
    // Counts new links only: applying unchanged rules a second time to the same calls gives 0.
    return query.numRowsAffected();
}

QList<qint64> ExistingCalls(QSqlDatabase& db, const QList<qint64>& callIds, QString* error)
{
    QList<qint64> found;
    for (qsizetype start = 0; start < callIds.size(); start += kChunk) {
        const QList<qint64> chunk = callIds.mid(start, kChunk);
        QSqlQuery query(db);
        query.setForwardOnly(true);
        // Sorted within each chunk only: the whole result is in id order when `callIds` was, or
        // when it fits in one chunk.
        query.prepare(QStringLiteral("SELECT id FROM calls WHERE id IN (") + BindMarks(chunk.size()) +
                      QStringLiteral(") ORDER BY id"));
        for (const qint64 id : chunk)
            query.addBindValue(id);
        if (!Exec(query, error))
            return {};
        while (query.next())
            found.append(query.value(0).toLongLong());
    }
    return found;
}

} // namespace kp::archive
