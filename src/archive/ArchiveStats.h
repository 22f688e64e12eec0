#pragma once
// Figures over the calls a filter passes (the calls the Archive page lists):
// how many, by direction, and how long recorded, per day, week, month, hour
// of the day, day of the week or caller. The database does the counting in
// grouped queries (portable SQL, bound values); the program only folds the
// hourly groups into longer periods, so one query serves every chart.
//
// Times are the calls' own calendar fields (the recorder's clock, no time
// zone): a call at 02:30 on the night the clocks change is counted at 02:30
// of its day, and a day always has 24 hours.

#include "archive/ArchiveFilter.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class QSqlDatabase;

namespace kp::archive {

enum class StatsGrouping { Day, Week, Month, Hour, Weekday, Caller };

// "day", "week", "month", "hour", "weekday", "caller" (the tool's --by).
bool StatsGroupingFromName(const QString& name, StatsGrouping* grouping);

struct StatsFigures {
    qint64 calls = 0;
    qint64 incoming = 0;
    qint64 outgoing = 0;
    qint64 unanswered = 0;
    qint64 memos = 0;
    qint64 recordedSeconds = 0; // the calls' Rec Duration
    qint64 callSeconds = 0;     // the calls' Call Duration

    void Add(const StatsFigures& other)
    {
        calls += other.calls;
        incoming += other.incoming;
        outgoing += other.outgoing;
        unanswered += other.unanswered;
        memos += other.memos;
        recordedSeconds += other.recordedSeconds;
        callSeconds += other.callSeconds;
    }
    bool operator==(const StatsFigures&) const = default;
};

struct StatsBucket {
    // "2026-12-03", "2026-W49" (ISO week), "2026-12", "09" (hour), "Mon",
    // a caller id ("" for calls without a number), "undated".
    QString label;
    StatsFigures figures;
};

// The calls whose date cannot be read (out of the recorder's range) have no
// day; they come last, in a bucket of this name.
inline constexpr char kUndatedBucket[] = "undated";

// The figures per hour of the calls' calendar fields, counted from
// 1970-01-01 00:00, ascending; hours without calls are left out.
struct HourlyStats {
    struct Hour {
        qint64 hour = 0;
        StatsFigures figures;
    };
    std::vector<Hour> hours;
    StatsFigures undated;

    StatsFigures Totals() const
    {
        StatsFigures totals = undated;
        for (const Hour& h : hours)
            totals.Add(h.figures);
        return totals;
    }
};

// One grouped query over the calls `filter` passes. False with *error when
// the query failed.
bool QueryHourlyStats(QSqlDatabase& db, const ArchiveFilter& filter, HourlyStats* stats, QString* error = nullptr);

// The callers of the calls `filter` passes, most calls first (then by
// number); `limit` > 0 keeps that many. CallsAndDuration leaves the
// directions and the recorded time 0 and is quicker.
enum class CallerFigures { All, CallsAndDuration };
bool QueryCallerStats(QSqlDatabase& db, const ArchiveFilter& filter, int limit, std::vector<StatsBucket>* callers,
                      QString* error = nullptr, CallerFigures figures = CallerFigures::All);

// The hourly figures folded into `grouping`'s buckets (not Caller), in time
// order, then the undated ones. `fillGaps`: the periods without calls between
// the first and the last are there too, with zeros (a chart's axis); every
// hour and weekday is there then.
std::vector<StatsBucket> FoldHourly(const HourlyStats& hourly, StatsGrouping grouping, bool fillGaps = false);

// Calls per day of the week (0 Monday .. 6 Sunday) and hour of the day.
using WeekdayHourCounts = std::array<std::array<qint64, 24>, 7>;
WeekdayHourCounts CallsByWeekdayAndHour(const HourlyStats& hourly);

// The grouping a chart of calls over time reads best in for the span the
// calls cover: days up to two months, weeks up to a year, else months.
StatsGrouping PeriodForSpan(const HourlyStats& hourly);

// Everything the Archive page's statistics show, for its background query:
// the hourly figures and the top callers (their calls and duration), queried
// at once on two connections to the archive in `archiveFolder`.
struct ArchiveStatistics {
    HourlyStats hourly;
    std::vector<StatsBucket> topCallers;
};
bool QueryArchiveStatistics(const QString& archiveFolder, const ArchiveFilter& filter, int topCallers,
                            ArchiveStatistics* stats, QString* error = nullptr);
// The same over connections that `open` makes, one per thread, to any
// archive (the server's: ServerStats.h); it returns null with *error when it
// cannot connect.
class StatsConnection {
public:
    virtual ~StatsConnection() = default;
    virtual QSqlDatabase& Db() = 0;
};
using OpenStatsConnection = std::function<std::unique_ptr<StatsConnection>(QString* error)>;
bool QueryArchiveStatistics(const OpenStatsConnection& open, const ArchiveFilter& filter, int topCallers,
                            ArchiveStatistics* stats, QString* error = nullptr);
// The same on one connection, one query after the other.
bool QueryArchiveStatistics(QSqlDatabase& db, const ArchiveFilter& filter, int topCallers, ArchiveStatistics* stats,
                            QString* error = nullptr);

// The figures as CSV (the tool's stats): bucket, calls, incoming, outgoing,
// unanswered, memos, recorded seconds.
QByteArray StatsCsvHeaderLine();
QByteArray StatsCsvLine(const StatsBucket& bucket);

} // namespace kp::archive
