#pragma once
// Tags on archived calls: named, coloured, any number per call, set on and
// taken off many calls at once; and the tag rules ("calls from NUMBER get
// TAG") applied when calls are archived and, on request, to the calls already
// there. Every write is one transaction with bound values.

#include "archive/Tag.h"

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>

namespace kp::archive {

struct TagRule {
    qint64 id = 0;
    QString number; // digits only, as caller ids are kept
    qint64 tagId = 0;
};

// The colours new tags get in turn.
QString DefaultTagColour(int index);

// A name as the user typed it, trimmed; empty when it cannot be a tag's name
// (nothing left, a comma, which separates tags in the list's text, or a
// control character).
QString CleanTagName(const QString& name);

// Every tag, by name.
QList<Tag> ListTags(QSqlDatabase& db, QString* error = nullptr);
// The tag named `name` (any case), or a tag with id 0.
Tag FindTag(QSqlDatabase& db, const QString& name, QString* error = nullptr);
// The tag named `name`, made with `colour` (empty: the next default colour)
// when there is none. Id 0 with *error when the name cannot be a tag's or
// the write failed.
Tag EnsureTag(QSqlDatabase& db, const QString& name, const QString& colour = QString(), QString* error = nullptr);
bool SetTagColour(QSqlDatabase& db, qint64 tagId, const QString& colour, QString* error = nullptr);
// Removes the tag from every call, with its rules.
bool DeleteTag(QSqlDatabase& db, qint64 tagId, QString* error = nullptr);

// Gives tag `tagId` to the calls `callIds` (or takes it off them), in one
// transaction. Returns the number of calls that changed, -1 on failure.
int AddTagToCalls(QSqlDatabase& db, const QList<qint64>& callIds, qint64 tagId, QString* error = nullptr);
int RemoveTagFromCalls(QSqlDatabase& db, const QList<qint64>& callIds, qint64 tagId, QString* error = nullptr);

// The tags of each of `callIds` that has any, by name.
QHash<qint64, QList<Tag>> TagsOfCalls(QSqlDatabase& db, const QList<qint64>& callIds, QString* error = nullptr);

QList<TagRule> ListTagRules(QSqlDatabase& db, QString* error = nullptr);
// A rule for the digits of `number` (written as a phone number); false with
// *error when it has none.
bool AddTagRule(QSqlDatabase& db, const QString& number, qint64 tagId, QString* error = nullptr);
bool DeleteTagRule(QSqlDatabase& db, qint64 ruleId, QString* error = nullptr);
// Gives every call the tags the rules name for its caller id; with
// `archivedAt`, only the calls of that archiving run. Runs inside the
// caller's transaction, if any. Returns the tags given, -1 on failure.
int ApplyTagRules(QSqlDatabase& db, const QString& archivedAt = QString(), QString* error = nullptr);

// The ids among `callIds` that are in the archive.
QList<qint64> ExistingCalls(QSqlDatabase& db, const QList<qint64>& callIds, QString* error = nullptr);

// "?, ?, ?" for `count` bound values.
QString BindMarks(qsizetype count);

} // namespace kp::archive
