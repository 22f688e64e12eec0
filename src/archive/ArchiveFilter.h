#pragma once
// What the archive's page shows: the calls that pass the search field and
// the filters above the list. The filter becomes one SQL condition with
// bound values; the user's text never becomes SQL.

#include "archive/SqlDialect.h"

#include <QDate>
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
};
SqlCondition FilterCondition(const ArchiveFilter& filter, const SqlDialect& dialect = LocalDialect());

// The digits of `term` when it is written as (part of) a phone number:
// digits with the usual separators "+-()./ ". Empty otherwise.
QString NumberDigits(const QString& term);

} // namespace kp::archive
