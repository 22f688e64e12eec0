#include "archive/CoreOnly.h"

#include "archive/CallPages.h"

#include "archive/ArchiveReader.h"
#include "archive/ArchiveTags.h"
#include "archive/SqliteStatement.h"
#include "platform/Failure.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>

namespace kp::archive {
namespace {

// Runs `sql` with `values` bound; the first column of the first row.
qint64 CountOf(QSqlDatabase& db, const QString& sql, const QVariantList& values, QString* error)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(sql)) {
        Fail(error, query.lastError().text());
        return -1;
    }
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec() || !query.next()) {
        Fail(error, query.lastError().text());
        return -1;
    }
    return query.value(0).toLongLong();
}

QString And(const QString& where, const QString& condition)
{
    return where.isEmpty() ? QStringLiteral("WHERE ") + condition : where + QStringLiteral(" AND ") + condition;
}

} // namespace

SqlListSource::SqlListSource(QSqlDatabase& db, const SqlDialect& dialect) : m_db(db), m_dialect(dialect)
{
    // Only SQLite's connection can be interrupted from another thread this
    // way; another driver's queries run to their end.
    m_handle = SqliteHandle(db);
}

void SqlListSource::Interrupt()
{
    if (m_handle)
        SqliteInterrupt(static_cast<sqlite3*>(m_handle));
}

qint64 SqlListSource::Total(QString* error)
{
    if (m_total < 0)
        m_total = CountOf(m_db, QStringLiteral("SELECT COUNT(*) FROM calls"), {}, error);
    return m_total;
}

qint64 SqlListSource::IndexHits(const QString& indexQuery, QString* error)
{
    if (indexQuery != m_hitsQuery || m_hits < 0) {
        m_hits = CountOf(m_db, QStringLiteral("SELECT COUNT(*) FROM calls_search WHERE calls_search MATCH ?"),
                         {indexQuery}, error);
        m_hitsQuery = indexQuery;
    }
    return m_hits;
}

SearchPlan SqlListSource::PlanFor(const ArchiveFilter& filter, QString* error)
{
    if (m_dialect.searchIndex.isEmpty())
        return TermsPlan(filter, error);
    const SqlCondition probe = FilterCondition(filter, SearchPlan::Indexed, m_dialect);
    if (probe.indexQuery.isEmpty())
        return SearchPlan::Indexed;
    const qint64 hits = IndexHits(probe.indexQuery, error);
    // The highest id stands for the number of calls: one seek, where the
    // count reads a whole index, and near enough for the choice.
    if (m_idSpan < 0)
        m_idSpan = CountOf(m_db, QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM calls"), {}, error);
    const qint64 total = m_idSpan;
    if (hits < 0 || total < 0)
        return SearchPlan::Indexed;
    return hits * kInOrderShare > total ? SearchPlan::IndexedInOrder : SearchPlan::Indexed;
}

SearchPlan SqlListSource::TermsPlan(const ArchiveFilter& filter, QString* error)
{
    if (filter.search.trimmed().isEmpty())
        return SearchPlan::Indexed;
    if (m_termsPlanFor == filter.search && m_idSpan >= 0)
        return m_termsPlan;
    if (m_idSpan < 0)
        m_idSpan = CountOf(m_db, QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM calls"), {}, error);
    // Each term tested on the newest calls (a range of the primary key,
    // read as it lies, never through the trigram indexes: on a common term
    // they would gather hundreds of thousands of rows): beyond one call in
    // kInOrderShare there, reading the list's order finds a page quickest;
    // the rarest term decides.
    const qint64 sample = std::min<qint64>(std::max<qint64>(m_idSpan, 0), kTermSample);
    const qint64 enough = sample / kInOrderShare + 1;
    qint64 fewest = enough;
    for (const SqlCondition& term : SearchTermConditions(filter, m_dialect)) {
        const qint64 found = CountOf(m_db,
                                     QStringLiteral("SELECT COUNT(*) FROM (SELECT caller_id, note_folded FROM calls "
                                                    "WHERE id > ? OFFSET 0) AS newest ") +
                                         term.where,
                                     QVariantList{m_idSpan - sample} + term.values, error);
        if (found < 0)
            return SearchPlan::IndexedInOrder;
        fewest = std::min(fewest, found);
    }
    m_termsPlanFor = filter.search;
    m_termsPlan = fewest < enough ? SearchPlan::Indexed : SearchPlan::IndexedInOrder;
    return m_termsPlan;
}

qint64 SqlListSource::Count(const ArchiveFilter& filter, QString* error)
{
    if (m_dialect.searchIndex.isEmpty()) {
        QString planError;
        const SqlCondition condition = FilterCondition(filter, TermsPlan(filter, &planError), m_dialect);
        return condition.where.isEmpty()
            ? Total(error)
            : CountOf(m_db, QStringLiteral("SELECT COUNT(*) FROM calls ") + condition.where, condition.values, error);
    }
    const SqlCondition condition = FilterCondition(filter, SearchPlan::Indexed, m_dialect);
    if (condition.where.isEmpty())
        return Total(error);
    if (condition.indexIsExact && !condition.otherFilters)
        return IndexHits(condition.indexQuery, error);
    return CountOf(m_db, QStringLiteral("SELECT COUNT(*) FROM calls ") + condition.where, condition.values, error);
}

qint64 SqlListSource::Position(const ListQuery& query, qint64 id, QString* error)
{
    QString planError;
    const SqlCondition condition = FilterCondition(query.filter, PlanFor(query.filter, &planError), m_dialect);
    const QString key = SortKeyExpression(query.column);
    QSqlQuery own(m_db);
    own.setForwardOnly(true);
    const bool prepared = own.prepare(QStringLiteral("SELECT ") + key + QStringLiteral(" FROM calls ") +
                                      And(condition.where, QStringLiteral("id = ?")));
    for (const QVariant& value : condition.values)
        own.addBindValue(value);
    own.addBindValue(id);
    if (!prepared || !own.exec() || !own.next()) {
        if (own.lastError().isValid())
            Fail(error, own.lastError().text());
        return -1; // failed, or the call is not in the list
    }
    const QVariant value = own.value(0);
    // The calls before it: those with a key before its key, and those with
    // its key and an id before its id (two index ranges, as a page's seek).
    const QString before = query.descending ? QStringLiteral(" > ?") : QStringLiteral(" < ?");
    const qint64 keysBefore =
        CountOf(m_db, QStringLiteral("SELECT COUNT(*) FROM calls ") + And(condition.where, key + before),
                condition.values + QVariantList{value}, error);
    if (keysBefore < 0)
        return -1;
    const qint64 idsBefore = CountOf(m_db,
                                     QStringLiteral("SELECT COUNT(*) FROM calls ") +
                                         And(condition.where, key + QStringLiteral(" = ? AND id") + before),
                                     condition.values + QVariantList{value, id}, error);
    return idsBefore < 0 ? -1 : keysBefore + idsBefore;
}

bool SqlListSource::Page(const ListQuery& query, const std::optional<ListKey>& after, qint64 skip, int limit,
                         ListPage* page, QString* error)
{
    page->calls.clear();
    page->keys.clear();
    QString planError;
    const SearchPlan plan = PlanFor(query.filter, &planError);
    const SqlCondition condition = FilterCondition(query.filter, plan, m_dialect);
    const QString key = SortKeyExpression(query.column);
    const QString direction = query.descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
    const QString beyond = query.descending ? QStringLiteral(" < ?") : QStringLiteral(" > ?");

    // A seek from a key is two ranges of the index, each read as it lies:
    // the rest of the calls with the same key (by id), then the calls with
    // the keys beyond. One range "(key, id) beyond" would be read from the
    // key's first call on.
    struct Range {
        QString where;
        QVariantList values;
        QString order;
        QString keyValue = QString(); // the key on this range, when known without working it out
    };
    std::vector<Range> ranges;
    const QString byKey = QStringLiteral("ORDER BY ") + key + direction + QStringLiteral(", id") + direction;
    const QString byId = QStringLiteral("ORDER BY id") + direction;
    if (query.column == ArchiveColTags) {
        // The Tags key (the first tag's name) has no index: the calls
        // without a tag (key '') are read by id, and only the tagged ones
        // are sorted by key. ('' may also be a tagged call's key, whose
        // name folds to nothing: the first test lets it in.)
        const QString empty =
            QStringLiteral("(NOT EXISTS (SELECT 1 FROM call_tags kt WHERE kt.call_id = calls.id) OR ") + key +
            QStringLiteral(" = '')");
        const QString tagged = QStringLiteral("id IN (SELECT kt.call_id FROM call_tags kt) AND ") + key;
        const auto add = [&](const QString& where, const QVariantList& values, const QString& order) {
            // The calls without a tag have the key '' (no need to work it
            // out for each call passed over).
            ranges.push_back({And(condition.where, where), condition.values + values, order,
                              order == byId && where.startsWith(empty) ? QStringLiteral("''") : QString()});
        };
        const bool inEmpty = after && after->value.toString().isEmpty();
        if (!after && !query.descending) {
            add(empty, {}, byId);
            add(tagged + QStringLiteral(" > ''"), {}, byKey);
        } else if (!after) {
            add(tagged + QStringLiteral(" > ''"), {}, byKey);
            add(empty, {}, byId);
        } else if (inEmpty) {
            add(empty + QStringLiteral(" AND id") + beyond, {after->id}, byId);
            if (!query.descending)
                add(tagged + QStringLiteral(" > ''"), {}, byKey);
        } else {
            add(tagged + QStringLiteral(" = ? AND id") + beyond, {after->value, after->id}, byId);
            add(tagged + QStringLiteral(" > '' AND ") + key + beyond, {after->value}, byKey);
            if (query.descending)
                add(empty, {}, byId);
        }
    } else if (after) {
        ranges.push_back({And(condition.where, key + QStringLiteral(" = ? AND id") + beyond),
                          condition.values + QVariantList{after->value, after->id},
                          QStringLiteral("ORDER BY id") + direction});
        ranges.push_back({And(condition.where, key + beyond), condition.values + QVariantList{after->value},
                          QStringLiteral("ORDER BY ") + key + direction + QStringLiteral(", id") + direction});
    } else {
        ranges.push_back({condition.where, condition.values,
                          QStringLiteral("ORDER BY ") + key + direction + QStringLiteral(", id") + direction});
    }
    for (const Range& range : ranges) {
        const int wanted = limit - int(page->calls.size());
        if (wanted <= 0)
            break;
        if (skip > 0 && &range != &ranges.back()) {
            // How many of the skipped calls this range holds.
            const qint64 here = CountOf(m_db,
                                        QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 FROM calls ") + range.where +
                                            QStringLiteral(" LIMIT ?) AS passed"),
                                        range.values + QVariantList{skip}, error);
            if (here < 0)
                return false;
            if (here < skip) {
                skip -= here;
                continue;
            }
        }
        if (skip >= kNarrowSkip) {
            // A jump: the last call passed over is found reading the key and
            // the id alone (the index only, where a row would be read for
            // every call passed over), and the page sought from it.
            QSqlQuery passed(m_db);
            passed.setForwardOnly(true);
            const bool prepared =
                passed.prepare(QStringLiteral("SELECT ") + (range.keyValue.isEmpty() ? key : range.keyValue) +
                               QStringLiteral(", id FROM calls ") + range.where + QLatin1Char(' ') + range.order +
                               QStringLiteral(" LIMIT 1 OFFSET ?"));
            for (const QVariant& value : range.values)
                passed.addBindValue(value);
            passed.addBindValue(skip - 1);
            if (!prepared || !passed.exec())
                return Fail(error, passed.lastError().text());
            if (!passed.next()) {
                if (passed.lastError().isValid())
                    return Fail(error, passed.lastError().text());
                break; // no call so far on
            }
            const ListKey last{passed.value(0), passed.value(1).toLongLong()};
            passed.finish();
            return Page(query, last, 0, limit, page, error);
        }
        QSqlQuery rows(m_db);
        rows.setForwardOnly(true);
        const QString select = QStringLiteral("SELECT ") + kArchivedCallColumns + QStringLiteral(", ") +
            (range.keyValue.isEmpty() ? key : range.keyValue) + QStringLiteral(" FROM calls ");
        if (!rows.prepare(select + range.where + QLatin1Char(' ') + range.order + QStringLiteral(" LIMIT ? OFFSET ?")))
            return Fail(error, rows.lastError().text());
        for (const QVariant& value : range.values)
            rows.addBindValue(value);
        rows.addBindValue(wanted);
        rows.addBindValue(skip);
        skip = 0;
        if (!rows.exec())
            return Fail(error, rows.lastError().text());
        // The sort key comes last, after the call's own columns.
        const int keyColumn = rows.record().count() - 1;
        while (rows.next()) {
            page->calls.push_back(ReadArchivedCall(rows));
            page->keys.push_back({rows.value(keyColumn), page->calls.back().id});
        }
        if (rows.lastError().isValid())
            return Fail(error, rows.lastError().text());
    }
    // The calls' tags, as Fetch gives them.
    QList<qint64> ids;
    for (const ArchivedCall& call : page->calls)
        ids << call.id;
    QString tagError;
    const QHash<qint64, QList<Tag>> tags = TagsOfCalls(m_db, ids, &tagError);
    if (!tagError.isEmpty())
        return Fail(error, tagError);
    for (ArchivedCall& call : page->calls) {
        if (const auto it = tags.constFind(call.id); it != tags.cend())
            call.tags = *it;
    }
    return true;
}

} // namespace kp::archive
