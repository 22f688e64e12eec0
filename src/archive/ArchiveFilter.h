#pragma once
// What the archive's page shows: the calls that pass the search field and
// the filters above the list. The filter becomes one SQL condition with
// bound values; the user's text never becomes SQL.

#include "archive/SqlDialect.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QVariantList>

namespace kp::archive {

struct ArchiveFilter {
    // Directions as the Dir column's pictures show them.
    enum Direction : int {
        AnyDirection = 0,
        Incoming = 2,
        Unanswered = 3,
        Outgoing = 4,
        Memo = 5,
    };

    // Words, each of which must appear in the note or a tag's name (case and
    // accents folded as FoldForSearch does) or, when it looks like part of a
    // phone number, anywhere in the caller id. No operators: '+' and '-'
    // belong to numbers.
    QString search;
    QDate from; // first day shown; invalid: no lower bound
    QDate to;   // last day shown; invalid: no upper bound
    int direction = AnyDirection;
    bool recordedOnly = false; // only calls with a stored recording
    bool importantOnly = false;
    qint64 tagId = 0; // only calls with this tag; 0: any
    bool protectedOnly = false;

    bool operator==(const ArchiveFilter&) const = default;
};

// "WHERE ..." (empty when everything passes) and the values to bind to its
// '?' marks, in order.
struct SqlCondition {
    QString where;
    QVariantList values;
    // The substring index's query among the values (empty: the index is not
    // asked), and whether the calls it finds are exactly the search's (each
    // term one trigram the index holds as such), so that it alone can count.
    QString indexQuery;
    bool indexIsExact = false;
    // Conditions besides the search (dates, direction, check boxes).
    bool otherFilters = false;
};
// How the search's terms are looked up: through the substring index for the
// terms it can answer (the list's way), or by testing every row (the
// reference the index is tested against). Both find exactly the same calls.
// IndexedInOrder asks the index as well but reads the rows in the list's
// order, testing each against the index's answer: quicker than fetching and
// sorting the index's calls when they are many.
enum class SearchPlan { Indexed, IndexedInOrder, Scan };
// A dialect without a substring index (the server's: its own trigram
// indexes serve the exact tests) gets the plain tests, each term's calls
// looked up through those indexes for Indexed, tested row by row in the
// list's order for IndexedInOrder and Scan.
SqlCondition FilterCondition(const ArchiveFilter& filter, SearchPlan plan = SearchPlan::Indexed,
                             const SqlDialect& dialect = LocalDialect());
SqlCondition FilterCondition(const ArchiveFilter& filter, const SqlDialect& dialect);

// Each search term's test of the number and the note alone (no tags, no
// other filter): for a store to gauge how many calls a term finds.
QList<SqlCondition> SearchTermConditions(const ArchiveFilter& filter, const SqlDialect& dialect);

// The digits of `term` when it is written as (part of) a phone number:
// digits with the usual separators "+-()./ ". Empty otherwise.
QString NumberDigits(const QString& term);

} // namespace kp::archive
