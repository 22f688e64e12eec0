/*
 * Turns a retention age such as "12m" into a rule, works out the oldest call time the rule still
 * keeps, and deletes the calls before it. PlanRetention only reads: it gathers the ids that
 * RunRetention then hands to DeleteArchivedCalls. RunRetention plans on a read-only connection of
 * its own, which is gone before the deletion starts. A rule that is off, an empty plan or a failed
 * plan ends the run with nothing deleted.
 */
#include "archive/CoreOnly.h"

#include "archive/ArchiveRetention.h"

#include "archive/ArchiveDatabase.h"
#include "archive/ArchiveFolder.h"
#include "archive/ArchiveTags.h"
#include "calllog/CallRecord.h"
#include "platform/Failure.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <limits>

namespace kp::archive {
namespace {

// The pattern below admits up to 99999, so this is the bound that counts: "10000d" is read,
// "10001d" is refused.
constexpr int kMaxAmount = 10000;

QChar UnitLetter(RetentionRule::Unit unit)
{
    switch (unit) {
    case RetentionRule::Unit::Days:
        return u'd';
    case RetentionRule::Unit::Months:
        return u'm';
    case RetentionRule::Unit::Years:
        return u'y';
    }
    return u'y';
}

} // namespace

std::optional<RetentionRule> ParseRetentionAge(const QString& text)
{
    // Only the blanks around the text are forgiven; "12 m" and "12M" do not match. Five digits at
    // most keep toInt() from overflowing.
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,5})([dmy])$"));
    const QRegularExpressionMatch match = form.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    RetentionRule rule;
    rule.amount = match.captured(1).toInt();
    // "0d" has the right form but is refused, since an amount of 0 means a rule that is off.
    if (rule.amount < 1 || rule.amount > kMaxAmount)
        return std::nullopt;
    const QChar unit = match.captured(2).at(0);
    rule.unit = unit == u'd' ? RetentionRule::Unit::Days
        : unit == u'm'       ? RetentionRule::Unit::Months
                             : RetentionRule::Unit::Years;
    return rule;
}

QString RetentionAgeText(const RetentionRule& rule)
{
    return rule.IsOn() ? QString::number(rule.amount) + UnitLetter(rule.unit) : QString();
}

QString RetentionRuleKey(const RetentionRule& rule)
{
    // The exceptions of a rule that is off do not count: every such rule has the same empty key. A
    // rule that is on gives, for example, "12m|important|Work", or "12m||Work" when important
    // calls are not kept.
    if (!rule.IsOn())
        return {};
    // No runs of blanks: the XML store folds them into one.
    return QStringList{RetentionAgeText(rule), rule.keepImportant ? QStringLiteral("important") : QString(),
                       rule.keepTag.simplified()}
        .join(u'|');
}

qint64 RetentionLimitKey(const RetentionRule& rule, const QDateTime& now)
{
    // Calendar arithmetic on the wall-clock date; the time of day stays.
    QDate day = now.date();
    switch (rule.unit) {
    case RetentionRule::Unit::Days:
        day = day.addDays(-rule.amount);
        break;
    case RetentionRule::Unit::Months:
        day = day.addMonths(-rule.amount);
        break;
    case RetentionRule::Unit::Years:
        day = day.addYears(-rule.amount);
        break;
    }
    const QTime time = now.time();
    // The seconds of the time are dropped, so the limit falls on a whole minute.
    const qint64 key = CallTimeKey(day.year(), day.month(), day.day(), time.hour(), time.minute());
    if (key >= 0)
        return key;
    // Past the keys' range every call in it is older; before it, none is.
    return day.year() >= 1970 ? qint64(std::numeric_limits<std::int32_t>::max()) + 1 : 0;
}

bool PlanRetention(QSqlDatabase& db, const RetentionRule& rule, const QDateTime& now, RetentionPlan* plan,
                   QString* error)
{
    *plan = RetentionPlan();
    if (!rule.IsOn())
        return true;
    const qint64 limit = RetentionLimitKey(rule, now);
    if (limit <= 0) // before the first day a key can hold: nothing is that old
        return true;
    qint64 keptTag = 0;
    // FindTag reports a failed query in lookUp and a missing tag as id 0; both stop the plan
    // before a call is selected.
    if (!rule.keepTag.isEmpty()) {
        QString lookUp;
        keptTag = FindTag(db, rule.keepTag, &lookUp).id;
        if (!lookUp.isEmpty())
            return Fail(error, lookUp);
        if (keptTag == 0)
            return Fail(error, QStringLiteral("the tag \"%1\" that the rule keeps does not exist").arg(rule.keepTag));
    }
    // Calls without a usable time have a negative key and would pass the upper limit alone; the
    // lower one keeps them out. A call exactly at the limit stays.
    QString sql = QStringLiteral("SELECT id, call_time FROM calls WHERE call_time_key >= 0 AND call_time_key < ? "
                                 "AND protected = 0");
    if (rule.keepImportant)
        sql += QStringLiteral(" AND important = 0");
    if (keptTag != 0)
        sql +=
            QStringLiteral(" AND NOT EXISTS (SELECT 1 FROM call_tags k WHERE k.call_id = calls.id AND k.tag_id = ?)");
    // The loop below relies on this order: its first row gives the oldest time and its last row
    // the newest.
    sql += QStringLiteral(" ORDER BY call_time_key, id");
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(sql);
    // Values are bound in the order of their question marks, the limit before the tag.
    query.addBindValue(limit);
    if (keptTag != 0)
        query.addBindValue(keptTag);
    if (!query.exec())
        return Fail(error, query.lastError().text());
    while (query.next()) {
        plan->ids.append(query.value(0).toLongLong());
        if (plan->oldest.isEmpty())
            plan->oldest = query.value(1).toString();
        plan->newest = query.value(1).toString();
    }
    return true;
}

RetentionResult RunRetention(const QString& archiveFolder, const RetentionRule& rule, const QDateTime& now,
                             int lockTimeoutMs)
{
    RetentionResult result;
    {
        // The block ends the read connection's life before DeleteArchivedCalls works on the same
        // archive.
        ArchiveDatabase db;
        QString error;
        if (!db.Open(DatabasePath(archiveFolder), ArchiveDatabase::Mode::Read, &error) ||
            !PlanRetention(db.Connection(), rule, now, &result.plan, &error)) {
            result.deletion.outcome = DeletionResult::Outcome::Failed;
            result.deletion.error = error;
            return result;
        }
    }
    // The deletion result keeps its default values here, as DeleteArchivedCalls is not called.
    if (result.plan.ids.isEmpty())
        return result;
    DeletionOptions options;
    options.protectedCalls = DeletionOptions::ProtectedCalls::Skip;
    options.reclaimSpace = true;
    result.deletion = DeleteArchivedCalls(archiveFolder, result.plan.ids, lockTimeoutMs, options);
    return result;
}

} // namespace kp::archive
