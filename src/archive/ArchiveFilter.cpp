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
QString Contains(const char* column)
{
    return LocalDialect().contains.arg(QLatin1String(column));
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

SqlCondition FilterCondition(const ArchiveFilter& filter, SearchPlan plan)
{
    QStringList parts;
    SqlCondition condition;
    // Each term: the columns and texts one of which must hold it.
    QStringList indexQueries;
    bool exact = true;
    QStringList termParts;
    QVariantList termValues;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    for (const QString& term : filter.search.split(blanks, Qt::SkipEmptyParts)) {
        const QString digits = NumberDigits(term);
        const QString folded = FoldForSearch(term);
        if (digits.isEmpty()) {
            termParts << Contains("note_folded");
            termValues << folded;
        } else {
            termParts << QLatin1Char('(') + Contains("caller_id") + QStringLiteral(" OR ") + Contains("note_folded") +
                    QLatin1Char(')');
            termValues << digits << folded;
        }
        if (plan != SearchPlan::Scan && !LocalDialect().searchIndex.isEmpty()) {
            const QString query =
                TrigramQuery(digits.isEmpty() || digits == folded ? QStringList{folded} : QStringList{digits, folded});
            if (!query.isEmpty())
                indexQueries << query;
            // One trigram without a blank is found in the index exactly
            // where the text holds it (a blank parts the number and the
            // note); anything else needs the test on the row.
            exact = exact && !query.isEmpty() && CodePoints(folded) == kTrigram && !folded.contains(QLatin1Char(' ')) &&
                (digits.isEmpty() || digits == folded);
        }
    }
    // The index narrows the rows down to those holding every trigram of the
    // terms it can answer; the exact tests then run on those alone.
    if (!indexQueries.isEmpty()) {
        parts << (plan == SearchPlan::IndexedInOrder ? QLatin1Char('+') + LocalDialect().searchIndex
                                                     : LocalDialect().searchIndex);
        condition.indexQuery = indexQueries.join(QStringLiteral(" AND "));
        condition.values << condition.indexQuery;
        condition.indexIsExact = exact;
    }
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
    condition.otherFilters = parts.size() > termParts.size() + (indexQueries.isEmpty() ? 0 : 1);
    if (!parts.isEmpty())
        condition.where = QStringLiteral("WHERE ") + parts.join(QStringLiteral(" AND "));
    return condition;
}

} // namespace kp::archive
