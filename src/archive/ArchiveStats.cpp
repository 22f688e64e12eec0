#include "archive/CoreOnly.h"

#include "archive/ArchiveStats.h"

#include "archive/CallsCsv.h"

#include <QDate>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <map>

namespace kp::archive {
namespace {

constexpr qint64 kSecondsPerHour = 3600;
// 1970-01-01 was a Thursday: day 0 + 3 is a Monday-based weekday 3.
constexpr qint64 kThursdayOffset = 3;
const QDate kDayZero(1970, 1, 1);

// The figures' columns, after the group's key; fixed text only. The call
// types are the card's (ArchiveFilter::Direction).
const QString kFigureColumns = QStringLiteral("COUNT(*), "
                                              "SUM(CASE WHEN call_type = 2 THEN 1 ELSE 0 END), "
                                              "SUM(CASE WHEN call_type = 4 THEN 1 ELSE 0 END), "
                                              "SUM(CASE WHEN call_type = 3 THEN 1 ELSE 0 END), "
                                              "SUM(CASE WHEN call_type = 5 THEN 1 ELSE 0 END), "
                                              "SUM(rec_duration), SUM(call_duration)");

bool Fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

StatsFigures ReadFigures(const QSqlQuery& q, int first)
{
    StatsFigures f;
    f.calls = q.value(first).toLongLong();
    f.incoming = q.value(first + 1).toLongLong();
    f.outgoing = q.value(first + 2).toLongLong();
    f.unanswered = q.value(first + 3).toLongLong();
    f.memos = q.value(first + 4).toLongLong();
    f.recordedSeconds = q.value(first + 5).toLongLong();
    f.callSeconds = q.value(first + 6).toLongLong();
    return f;
}

bool Run(QSqlQuery& query, const QString& sql, const QVariantList& values, QString* error)
{
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        return Fail(error, query.lastError().text());
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec())
        return Fail(error, query.lastError().text());
    return true;
}

qint64 FloorDiv(qint64 a, qint64 b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// A bucket's order within its grouping, and its label from that.
qint64 BucketKey(qint64 hour, StatsGrouping grouping)
{
    const qint64 day = FloorDiv(hour, 24);
    switch (grouping) {
    case StatsGrouping::Day:
        return day;
    case StatsGrouping::Week:
        return FloorDiv(day + kThursdayOffset, 7);
    case StatsGrouping::Month: {
        const QDate date = kDayZero.addDays(day);
        return qint64(date.year()) * 12 + date.month() - 1;
    }
    case StatsGrouping::Hour:
        return hour - day * 24;
    case StatsGrouping::Weekday:
        return (day + kThursdayOffset) - FloorDiv(day + kThursdayOffset, 7) * 7;
    case StatsGrouping::Caller:
        break;
    }
    return 0;
}

QString BucketLabel(qint64 key, StatsGrouping grouping)
{
    switch (grouping) {
    case StatsGrouping::Day:
        return kDayZero.addDays(key).toString(Qt::ISODate);
    case StatsGrouping::Week: {
        // An ISO week belongs to the year of its Thursday.
        const QDate thursday = kDayZero.addDays(key * 7 - kThursdayOffset + 3);
        return QStringLiteral("%1-W%2")
            .arg(thursday.year())
            .arg((thursday.dayOfYear() - 1) / 7 + 1, 2, 10, QLatin1Char('0'));
    }
    case StatsGrouping::Month:
        return QStringLiteral("%1-%2")
            .arg(FloorDiv(key, 12))
            .arg(key - FloorDiv(key, 12) * 12 + 1, 2, 10, QLatin1Char('0'));
    case StatsGrouping::Hour:
        return QStringLiteral("%1").arg(key, 2, 10, QLatin1Char('0'));
    case StatsGrouping::Weekday: {
        static const char* const names[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
        return QLatin1String(names[key]);
    }
    case StatsGrouping::Caller:
        break;
    }
    return {};
}

} // namespace

bool StatsGroupingFromName(const QString& name, StatsGrouping* grouping)
{
    static const std::pair<const char*, StatsGrouping> names[] = {
        {"day", StatsGrouping::Day},   {"week", StatsGrouping::Week},       {"month", StatsGrouping::Month},
        {"hour", StatsGrouping::Hour}, {"weekday", StatsGrouping::Weekday}, {"caller", StatsGrouping::Caller},
    };
    for (const auto& [text, value] : names) {
        if (name == QLatin1String(text)) {
            *grouping = value;
            return true;
        }
    }
    return false;
}

bool QueryHourlyStats(QSqlDatabase& db, const ArchiveFilter& filter, HourlyStats* stats, QString* error)
{
    const SqlCondition condition = FilterCondition(filter);
    // A key of -1 marks a date out of range: its own group, not hour 0.
    QSqlQuery query(db);
    if (!Run(query,
             QStringLiteral("SELECT CASE WHEN call_time_key < 0 THEN -1 ELSE call_time_key / 3600 END AS hour_key, ") +
                 kFigureColumns + QStringLiteral(" FROM calls ") + condition.where +
                 QStringLiteral(" GROUP BY hour_key ORDER BY hour_key"),
             condition.values, error))
        return false;
    *stats = HourlyStats();
    while (query.next()) {
        const qint64 hour = query.value(0).toLongLong();
        const StatsFigures figures = ReadFigures(query, 1);
        if (hour < 0)
            stats->undated.Add(figures);
        else
            stats->hours.push_back({hour, figures});
    }
    if (query.lastError().isValid())
        return Fail(error, query.lastError().text());
    return true;
}

bool QueryCallerStats(QSqlDatabase& db, const ArchiveFilter& filter, int limit, std::vector<StatsBucket>* callers,
                      QString* error)
{
    const SqlCondition condition = FilterCondition(filter);
    QVariantList values = condition.values;
    QString sql = QStringLiteral("SELECT caller_id, ") + kFigureColumns + QStringLiteral(" FROM calls ") +
        condition.where + QStringLiteral(" GROUP BY caller_id ORDER BY COUNT(*) DESC, caller_id");
    if (limit > 0) {
        sql += QStringLiteral(" LIMIT ?");
        values << limit;
    }
    QSqlQuery query(db);
    if (!Run(query, sql, values, error))
        return false;
    callers->clear();
    while (query.next())
        callers->push_back({query.value(0).toString(), ReadFigures(query, 1)});
    if (query.lastError().isValid())
        return Fail(error, query.lastError().text());
    return true;
}

std::vector<StatsBucket> FoldHourly(const HourlyStats& hourly, StatsGrouping grouping, bool fillGaps)
{
    std::map<qint64, StatsFigures> folded;
    for (const HourlyStats::Hour& h : hourly.hours)
        folded[BucketKey(h.hour, grouping)].Add(h.figures);
    if (fillGaps) {
        qint64 first = 0;
        qint64 last = -1;
        if (grouping == StatsGrouping::Hour) {
            last = 23;
        } else if (grouping == StatsGrouping::Weekday) {
            last = 6;
        } else if (!folded.empty()) {
            first = folded.begin()->first;
            last = folded.rbegin()->first;
        }
        for (qint64 key = first; key <= last; ++key)
            folded.try_emplace(key);
    }
    std::vector<StatsBucket> buckets;
    buckets.reserve(folded.size() + 1);
    for (const auto& [key, figures] : folded)
        buckets.push_back({BucketLabel(key, grouping), figures});
    if (hourly.undated.calls > 0)
        buckets.push_back({QLatin1String(kUndatedBucket), hourly.undated});
    return buckets;
}

WeekdayHourCounts CallsByWeekdayAndHour(const HourlyStats& hourly)
{
    WeekdayHourCounts counts{};
    for (const HourlyStats::Hour& h : hourly.hours) {
        const auto weekday = std::size_t(BucketKey(h.hour, StatsGrouping::Weekday));
        const auto hour = std::size_t(BucketKey(h.hour, StatsGrouping::Hour));
        counts[weekday][hour] += h.figures.calls;
    }
    return counts;
}

StatsGrouping PeriodForSpan(const HourlyStats& hourly)
{
    if (hourly.hours.empty())
        return StatsGrouping::Day;
    const qint64 days = (hourly.hours.back().hour - hourly.hours.front().hour) / 24 + 1;
    if (days <= 62)
        return StatsGrouping::Day;
    if (days <= 366)
        return StatsGrouping::Week;
    return StatsGrouping::Month;
}

bool QueryArchiveStatistics(QSqlDatabase& db, const ArchiveFilter& filter, int topCallers, ArchiveStatistics* stats,
                            QString* error)
{
    return QueryHourlyStats(db, filter, &stats->hourly, error) &&
        QueryCallerStats(db, filter, topCallers, &stats->topCallers, error);
}

QByteArray StatsCsvHeaderLine()
{
    return "Bucket,Calls,Incoming,Outgoing,Unanswered,Memos,Recorded Seconds\n";
}

QByteArray StatsCsvLine(const StatsBucket& bucket)
{
    const StatsFigures& f = bucket.figures;
    return (CsvField(bucket.label) +
            QStringLiteral(",%1,%2,%3,%4,%5,%6\n")
                .arg(f.calls)
                .arg(f.incoming)
                .arg(f.outgoing)
                .arg(f.unanswered)
                .arg(f.memos)
                .arg(f.recordedSeconds))
        .toUtf8();
}

} // namespace kp::archive
