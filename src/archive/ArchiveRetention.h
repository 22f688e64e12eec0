#pragma once
// The retention rule: "delete calls older than N days, months or years",
// with its exceptions (protected calls always; calls with a chosen tag;
// calls marked important on the card). Off unless the user sets it.
//
// A call's age is its date and time as the recorder wrote them, a wall-clock
// time without a zone; so the limit is today's wall-clock time taken back N
// calendar days, months or years (a month back from 31 March is the last of
// February), never a count of seconds, which a change of daylight-saving
// time would shift by an hour. A call whose time is out of the list's range
// (key -1) is never old.

#include "archive/ArchiveDeletion.h"

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <optional>

namespace kp::archive {

struct RetentionRule {
    enum class Unit { Days, Months, Years };
    int amount = 0; // 0: off
    Unit unit = Unit::Years;
    QString keepTag;           // calls with this tag stay; empty: none
    bool keepImportant = true; // calls marked important on the card stay

    bool IsOn() const { return amount > 0; }
    bool operator==(const RetentionRule&) const = default;
};

// "N" followed by d, m or y ("365d", "12m", "1y"), 1 <= N <= 10000; nullopt
// for anything else.
std::optional<RetentionRule> ParseRetentionAge(const QString& text);
// The age as ParseRetentionAge reads it; empty for a rule that is off.
QString RetentionAgeText(const RetentionRule& rule);
// The whole rule in one line, to tell whether the user has confirmed it
// since it last changed.
QString RetentionRuleKey(const RetentionRule& rule);

// The Date/Time key (CallTimeKey) below which a call is old at `now` (local
// wall-clock time).
qint64 RetentionLimitKey(const RetentionRule& rule, const QDateTime& now);

// What a run would delete now: the calls' ids (oldest first) and the dates
// and times of the oldest and the newest, as the list shows them.
struct RetentionPlan {
    QList<qint64> ids;
    QString oldest;
    QString newest;
};

// The plan for `rule` at `now`. False with *error when the query failed or
// the rule keeps a tag that no longer exists (a run then would delete what
// the user meant to keep).
bool PlanRetention(QSqlDatabase& db, const RetentionRule& rule, const QDateTime& now, RetentionPlan* plan,
                   QString* error = nullptr);

// A run: the plan's calls deleted (protected ones skipped, should one have
// been protected since), their recordings that no call names removed, and
// the database's space given back.
struct RetentionResult {
    DeletionResult deletion; // outcome Failed with the plan's error too
    RetentionPlan plan;
};
RetentionResult RunRetention(const QString& archiveFolder, const RetentionRule& rule, const QDateTime& now,
                             int lockTimeoutMs);

} // namespace kp::archive
