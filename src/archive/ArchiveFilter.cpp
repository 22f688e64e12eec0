#include "archive/CoreOnly.h"

#include "archive/ArchiveFilter.h"

#include "archive/ArchivedCall.h"
#include "archive/SearchIndex.h"
#include "archive/SqlDialect.h"
#include "calllog/CallRecord.h"

#include <QRegularExpression>
#include <QStringList>

namespace kp::archive {
namespace {

// "column contains ?": a substring test, so the user's '%' and '_' are
// plain characters.
QString Contains(const SqlDialect& dialect, const char* column)
{
    return dialect.contains.arg(QLatin1String(column));
}

// "one of the call's tags has the bound text in its folded name": the calls
// of the matching tags, looked up once (the tags are few), not per row.
QString InTagName(const SqlDialect& dialect)
{
    return QStringLiteral("id IN (SELECT st.call_id FROM call_tags st JOIN tags t ON t.id = st.tag_id WHERE ") +
        dialect.contains.arg(QLatin1String("t.name_folded")) + QLatin1Char(')');
}

qint64 DayStartKey(const QDate& day)
{
    return CallTimeKey(day.year(), day.month(), day.day(), 0, 0);
}

} // namespace

QString NumberDigits(const QString& term)
{
    QString digits;
    for (const QChar c : term) {
        if (c.isDigit() && c.unicode() < 128)
            digits += c;
        else if (!QStringView(u"+-()./").contains(c))
            return {};
    }
    return digits;
}

SqlCondition FilterCondition(const ArchiveFilter& filter, const SqlDialect& dialect)
{
    return FilterCondition(filter, SearchPlan::Indexed, dialect);
}

SqlCondition FilterCondition(const ArchiveFilter& filter, SearchPlan plan, const SqlDialect& dialect)
{
    QStringList parts;
    SqlCondition condition;
    // Each term: the columns and texts one of which must hold it.
    QStringList indexQueries;
    QStringList indexParts;
    QVariantList indexValues;
    QStringList termParts;
    QVariantList termValues;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    for (const QString& term : filter.search.split(blanks, Qt::SkipEmptyParts)) {
        const QString digits = NumberDigits(term);
        const QString folded = FoldForSearch(term);
        if (plan == SearchPlan::Indexed && dialect.searchIndex.isEmpty()) {
            // The database's own trigram indexes find the term's calls, each
            // column through its index (an OR with the tags' lookup is read
            // row by row in the list's order instead).
            QStringList found;
            if (!digits.isEmpty()) {
                found << QStringLiteral("SELECT id FROM calls WHERE ") + Contains(dialect, "caller_id");
                termValues << digits;
            }
            found << QStringLiteral("SELECT id FROM calls WHERE ") + Contains(dialect, "note_folded")
                  << QStringLiteral("SELECT st.call_id FROM call_tags st JOIN tags t ON t.id = st.tag_id WHERE ") +
                    dialect.contains.arg(QLatin1String("t.name_folded"));
            termValues << folded << folded;
            termParts << QStringLiteral("id IN (") + found.join(QStringLiteral(" UNION ")) + QLatin1Char(')');
        } else if (digits.isEmpty()) {
            termParts << QLatin1Char('(') + Contains(dialect, "note_folded") + QStringLiteral(" OR ") +
                    InTagName(dialect) + QLatin1Char(')');
            termValues << folded << folded;
        } else {
            termParts << QLatin1Char('(') + Contains(dialect, "caller_id") + QStringLiteral(" OR ") +
                    Contains(dialect, "note_folded") + QStringLiteral(" OR ") + InTagName(dialect) + QLatin1Char(')');
            termValues << digits << folded << folded;
        }
        if (plan != SearchPlan::Scan && !dialect.searchIndex.isEmpty()) {
            const QString query =
                TrigramQuery(digits.isEmpty() || digits == folded ? QStringList{folded} : QStringList{digits, folded});
            // A term the index cannot answer is tested on every row; one it
            // can narrows the calls down to those holding its trigrams or
            // having a tag that holds it (tags are not in the index).
            if (!query.isEmpty()) {
                indexQueries << query;
                indexParts << QLatin1Char('(') +
                        (plan == SearchPlan::IndexedInOrder ? QLatin1Char('+') + dialect.searchIndex
                                                            : dialect.searchIndex) +
                        QStringLiteral(" OR ") + InTagName(dialect) + QLatin1Char(')');
                indexValues << query << folded;
            }
        }
    }
    // The index narrows the rows down first; the exact tests then run on
    // those alone. Its answer alone is never the count: a tag may hold a term.
    parts << indexParts;
    condition.values << indexValues;
    if (!indexQueries.isEmpty())
        condition.indexQuery = indexQueries.join(QStringLiteral(" AND "));
    condition.indexIsExact = false;
    parts << termParts;
    condition.values << termValues;
    // Call times are keyed as seconds of their own calendar fields, so a day
    // is a range of keys; a key of -1 (out of range) lies before every day.
    if (filter.from.isValid()) {
        parts << QStringLiteral("call_time_key >= ?");
        condition.values << DayStartKey(filter.from);
    }
    if (filter.to.isValid()) {
        parts << QStringLiteral("call_time_key >= 0 AND call_time_key < ?");
        condition.values << DayStartKey(filter.to.addDays(1));
    }
    if (filter.direction != ArchiveFilter::AnyDirection) {
        parts << QStringLiteral("call_type = ?");
        condition.values << filter.direction;
    }
    if (filter.recordedOnly)
        parts << QStringLiteral("recording_sha256 <> ''");
    if (filter.importantOnly)
        parts << QStringLiteral("important <> 0");
    if (filter.tagId != 0) {
        parts << QStringLiteral("id IN (SELECT ft.call_id FROM call_tags ft WHERE ft.tag_id = ?)");
        condition.values << filter.tagId;
    }
    if (filter.protectedOnly)
        parts << QStringLiteral("protected <> 0");
    condition.otherFilters = parts.size() > termParts.size() + indexParts.size();
    if (!parts.isEmpty())
        condition.where = QStringLiteral("WHERE ") + parts.join(QStringLiteral(" AND "));
    return condition;
}

QList<SqlCondition> SearchTermConditions(const ArchiveFilter& filter, const SqlDialect& dialect)
{
    QList<SqlCondition> conditions;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    for (const QString& term : filter.search.split(blanks, Qt::SkipEmptyParts)) {
        const QString digits = NumberDigits(term);
        SqlCondition condition;
        condition.where = QStringLiteral("WHERE ") + Contains(dialect, "note_folded");
        condition.values << FoldForSearch(term);
        if (!digits.isEmpty()) {
            condition.where += QStringLiteral(" OR ") + Contains(dialect, "caller_id");
            condition.values << digits;
        }
        conditions << condition;
    }
    return conditions;
}

} // namespace kp::archive
