/*
 * Counts calls by hour in the database and derives the other time groupings from those hours in
 * memory. QueryHourGroups yields one entry per hour since 1970-01-01 on the wall clock, and
 * FoldHourly adds these up into days, weeks, months, hours of the day or weekdays, so changing the
 * grouping needs no new query. Callers cannot be derived from hours and have their own query.
 * QueryArchiveStatistics runs the caller query and several stretches of hours in parallel, each on
 * its own connection, and joins the results once all threads have ended.
 */
#include "archive/CoreOnly.h"

#include "archive/ArchiveStats.h"

#include "archive/ArchiveReader.h"
#include "archive/CallsCsv.h"
#include "archive/SqlDialect.h"
#include "calllog/CallRecord.h"

#include <QDate>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QTime>

#include <algorithm>
#include <map>
#include <thread>

namespace kp::archive {
namespace {

// 1970-01-01 was a Thursday: day 0 + 3 is a Monday-based weekday 3.
constexpr qint64 kThursdayOffset = 3;
const QDate kDayZero(1970, 1, 1);

// The group of an hour as the statistics index has it (sql/0003): the hour
// plus one, 0 for a key of -1 (a date out of range). Written exactly as there,
// so that the database walks that index.
const QString kHourGroup = QStringLiteral("((call_time_key + 3600) / 3600)");

// The four directions' counts of a group in one sum, 15 bits each: one sum
// instead of four is most of the query's time over a million calls. Exact
// while no group has 32768 calls; past that the plain columns are asked for.
const QString kPackedDirections = QStringLiteral(
    "SUM(CASE call_type WHEN 2 THEN 1 WHEN 4 THEN 32768 WHEN 3 THEN 1073741824 WHEN 5 THEN 35184372088832 ELSE 0 "
    "END)");
// Two to the power of 15: one more than the highest count a field of the packed sum can hold.
constexpr qint64 kPackedLimit = 32768;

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

// Reads the columns by position, so their order must stay that of kFigureColumns, with `first` the
// index of COUNT(*).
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

// Values are bound in the order of the question marks in `sql`. An error can also come up while
// rows are read, after this has returned true, so the loops over the rows look at lastError() when
// they end.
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

// Rounds down where C++ division rounds towards zero, for a positive b: -1 by 24 gives -((1 + 23)
// / 24) = -1, the day before day 0, and not 0.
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
        // Weeks start on Monday. Day 0, a Thursday, gives 3 / 7 = week 0; day 4, the first Monday,
        // gives 7 / 7 = week 1.
        return FloorDiv(day + kThursdayOffset, 7);
    case StatsGrouping::Month: {
        const QDate date = kDayZero.addDays(day);
        // Months are numbered without a break across years, so that gaps can be filled by counting
        // up: January 1970 is 1970 * 12 = 23640 and December 1969 is 23639.
        return qint64(date.year()) * 12 + date.month() - 1;
    }
    case StatsGrouping::Hour:
        // The hour of the day, 0 to 23: hour 49 lies on day 2, and 49 - 48 = 1.
        return hour - day * 24;
    case StatsGrouping::Weekday:
        // The remainder by 7, from 0 for Monday to 6 for Sunday; day 0 gives 3, Thursday.
        return (day + kThursdayOffset) - FloorDiv(day + kThursdayOffset, 7) * 7;
    // An hour's figures carry no caller, so this grouping puts everything under key 0, for which
    // BucketLabel has an empty label.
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
        // key * 7 - 3 is the week's Monday, and three days on is its Thursday. For week 0 that is
        // 1970-01-01, day 1 of its year, so the label is (1 - 1) / 7 + 1 = 1: "1970-W01".
        return QStringLiteral("%1-W%2")
            .arg(thursday.year())
            .arg((thursday.dayOfYear() - 1) / 7 + 1, 2, 10, QLatin1Char('0'));
    }
    case StatsGrouping::Month:
        // Undoes BucketKey's numbering: 23640 gives the year 1970 and the remainder 0, hence
        // "1970-01".
        return QStringLiteral("%1-%2")
            .arg(FloorDiv(key, 12))
            .arg(key - FloorDiv(key, 12) * 12 + 1, 2, 10, QLatin1Char('0'));
    case StatsGrouping::Hour:
        return QStringLiteral("%1").arg(key, 2, 10, QLatin1Char('0'));
    case StatsGrouping::Weekday: {
        static const char* const names[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
        // The key indexes the table unchecked; BucketKey and the gap filling in FoldHourly both
        // stay within 0 to 6.
        return QLatin1String(names[key]);
    }
    case StatsGrouping::Caller:
        break;
    }
    return {};
}

} // namespace

// Names match exactly, in lower case. For an unknown name *grouping is left as it was.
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

namespace {

// The hour groups [first, end) of QueryHourlyStats; all of them by default.
struct HourGroups {
    qint64 first = 0;
    // An end below `first` means no limits at all. An end equal to `first` is an empty range,
    // which is something else.
    qint64 end = -1;
};

// The calls whose key is -1 (a time past the key's range, 2038, or fields out
// of range) are few: each is placed by its own date and time when that is a
// real one, else counted as undated.
bool PlaceUndated(QSqlDatabase& db, const SqlCondition& condition, HourlyStats* stats, QString* error)
{
    QSqlQuery query(db);
    // The condition may already hold a stretch's range of hour groups. These calls are in group 0,
    // so of several stretches only the one that covers group 0 finds them, and they are counted
    // once.
    if (!Run(query,
             QStringLiteral("SELECT call_time, call_type, rec_duration, call_duration FROM calls ") + condition.where +
                 (condition.where.isEmpty() ? QStringLiteral("WHERE ") : QStringLiteral(" AND ")) +
                 QStringLiteral("call_time_key < 0"),
             condition.values, error))
        return false;
    std::map<qint64, StatsFigures> placed;
    while (query.next()) {
        StatsFigures f;
        f.calls = 1;
        const int type = query.value(1).toInt();
        f.incoming = type == ArchiveFilter::Incoming;
        f.outgoing = type == ArchiveFilter::Outgoing;
        f.unanswered = type == ArchiveFilter::Unanswered;
        f.memos = type == ArchiveFilter::Memo;
        f.recordedSeconds = query.value(2).toLongLong();
        f.callSeconds = query.value(3).toLongLong();
        // The fields as they are: no time zone, so no hour is skipped or doubled.
        const QString text = query.value(0).toString();
        // The date is the first 10 characters and the time starts at the 12th. "2040/01/02 13:05"
        // is day 25568, so it goes to hour 25568 * 24 + 13 = 613645. A text in another form fails
        // to parse and counts as undated.
        const QDate date = QDate::fromString(text.left(10), QStringLiteral("yyyy/MM/dd"));
        const QTime time = QTime::fromString(text.mid(11), QStringLiteral("HH:mm"));
        // Days before 1970 would give negative hours, so they count as undated too.
        if (date.isValid() && time.isValid() && date >= kDayZero)
            placed[kDayZero.daysTo(date) * 24 + time.hour()].Add(f);
        else
            stats->undated.Add(f);
    }
    if (query.lastError().isValid())
        return Fail(error, query.lastError().text());
    // Appended behind the hours already there; the caller sorts afterwards.
    for (const auto& [hour, figures] : placed)
        stats->hours.push_back({hour, figures});
    return true;
}

// Fills *stats with one entry per hour that has calls, replacing what was there. The packed sum is
// tried first where the database allows it, and the query is repeated with the plain columns if a
// group proves too large for it.
bool QueryHourGroups(QSqlDatabase& db, const ArchiveFilter& filter, HourGroups groups, HourlyStats* stats,
                     QString* error)
{
    const SqlDialect& dialect = DialectOf(db);
    SqlCondition condition = FilterCondition(filter, dialect);
    // An empty range must still add its condition, which no row passes; without it a stretch of no
    // hours would read the whole archive.
    if (groups.end >= groups.first) {
        condition.where += (condition.where.isEmpty() ? QStringLiteral("WHERE ") : QStringLiteral(" AND ")) +
            kHourGroup + QStringLiteral(" >= ? AND ") + kHourGroup + QStringLiteral(" < ?");
        condition.values << groups.first << groups.end;
    }
    bool hasUndated = false;
    // PostgreSQL sums a bigint into a numeric, which its driver hands over
    // as a double: too short for the packed counts, so the plain columns.
    const bool packable = &dialect == &LocalDialect();
    // The second round runs only after a packed one that was not exact. Where packing is not
    // possible the first round is already plain, stays exact and ends the loop.
    for (const bool packed : {packable, false}) {
        QSqlQuery query(db);
        const QString figures = packed ? QStringLiteral("COUNT(*), ") + kPackedDirections +
                QStringLiteral(", SUM(rec_duration), SUM(call_duration)")
                                       : kFigureColumns;
        if (!Run(query,
                 QStringLiteral("SELECT ") + kHourGroup + QStringLiteral(", ") + figures +
                     QStringLiteral(" FROM calls ") + condition.where + QStringLiteral(" GROUP BY ") + kHourGroup,
                 condition.values, error))
            return false;
        *stats = HourlyStats();
        hasUndated = false;
        bool exact = true;
        while (query.next()) {
            const qint64 group = query.value(0).toLongLong();
            StatsFigures f;
            if (packed) {
                f.calls = query.value(1).toLongLong();
                const qint64 directions = query.value(2).toLongLong();
                // Each direction is cut out of its own 15 bits. With 3 incoming and 2 outgoing
                // calls the sum is 3 + 2 * 32768 = 65539: the low 15 bits give 3, and shifting by
                // 15 gives 2.
                f.incoming = directions & (kPackedLimit - 1);
                f.outgoing = (directions >> 15) & (kPackedLimit - 1);
                f.unanswered = (directions >> 30) & (kPackedLimit - 1);
                f.memos = (directions >> 45) & (kPackedLimit - 1);
                f.recordedSeconds = query.value(3).toLongLong();
                f.callSeconds = query.value(4).toLongLong();
                // No direction can have more calls than its group, so a group below the limit
                // cannot have carried into a neighbouring field. One larger group spoils the whole
                // round.
                exact = exact && f.calls < kPackedLimit;
            } else {
                f = ReadFigures(query, 1);
            }
            // Key 0 falls in group 3600 / 3600 = 1, which is hour 0; key 7200 falls in group 3,
            // hour 2. Group 0 holds only the calls with key -1, and its sums are dropped here
            // because PlaceUndated reads those calls one by one.
            if (group > 0)
                stats->hours.push_back({group - 1, f});
            else
                hasUndated = true;
        }
        if (query.lastError().isValid())
            return Fail(error, query.lastError().text());
        if (exact)
            break;
    }
    if (hasUndated && !PlaceUndated(db, condition, stats, error))
        return false;
    // In hour order whatever order the database grouped in.
    std::sort(stats->hours.begin(), stats->hours.end(),
              [](const HourlyStats::Hour& a, const HourlyStats::Hour& b) { return a.hour < b.hour; });
    return true;
}

// The first or the last hour group of the archive (read from the index's
// end), or -1 when it has no calls.
qint64 HourGroupAtEnd(QSqlDatabase& db, bool last, QString* error)
{
    QSqlQuery query(db);
    if (!Run(query,
             QStringLiteral("SELECT ") + QLatin1String(last ? "MAX(" : "MIN(") + kHourGroup +
                 QStringLiteral(") FROM calls"),
             {}, error))
        return -2;
    if (!query.next())
        return -2;
    // MIN and MAX over no rows still return one row, holding NULL. That gives -1 for an empty
    // archive, while -2 stands for a failed query.
    return query.value(0).isNull() ? -1 : query.value(0).toLongLong();
}

} // namespace

bool QueryHourlyStats(QSqlDatabase& db, const ArchiveFilter& filter, HourlyStats* stats, QString* error)
{
    return QueryHourGroups(db, filter, HourGroups(), stats, error);
}

bool QueryCallerStats(QSqlDatabase& db, const ArchiveFilter& filter, int limit, std::vector<StatsBucket>* callers,
                      QString* error, CallerFigures figures)
{
    const SqlCondition condition = FilterCondition(filter, DialectOf(db));
    QVariantList values = condition.values;
    // The calls and their duration only: read from the caller index alone.
    const QString columns =
        figures == CallerFigures::All ? kFigureColumns : QStringLiteral("COUNT(*), 0, 0, 0, 0, 0, SUM(call_duration)");
    // The caller id as second key settles ties, so that the same callers make the cut at the limit
    // each time.
    QString sql = QStringLiteral("SELECT caller_id, ") + columns + QStringLiteral(" FROM calls ") + condition.where +
        QStringLiteral(" GROUP BY caller_id ORDER BY COUNT(*) DESC, caller_id");
    // A limit of 0 or less returns all callers.
    if (limit > 0) {
        sql += QStringLiteral(" LIMIT ?");
        values << limit;
    }
    QSqlQuery query(db);
    if (!Run(query, sql, values, error))
        return false;
    callers->clear();
    // The zeros in the short column list hold the places ReadFigures expects. With
    // CallsAndDuration, the directions and recorded seconds are therefore 0 without having been
    // counted.
    while (query.next())
        callers->push_back({query.value(0).toString(), ReadFigures(query, 1)});
    if (query.lastError().isValid())
        return Fail(error, query.lastError().text());
    return true;
}

// Adds the hours up by their bucket key. The map keeps the keys in ascending order, which becomes
// the order of the buckets.
std::vector<StatsBucket> FoldHourly(const HourlyStats& hourly, StatsGrouping grouping, bool fillGaps)
{
    std::map<qint64, StatsFigures> folded;
    for (const HourlyStats::Hour& h : hourly.hours)
        folded[BucketKey(h.hour, grouping)].Add(h.figures);
    if (fillGaps) {
        // With these values the filling loop does not run, as is right for days, weeks or months
        // when there are no calls. Hours of the day and weekdays are filled in full even then.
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
        // Adds empty figures where a key is missing and leaves existing ones alone: with calls on
        // days 10 and 13, days 11 and 12 appear with zeros.
        for (qint64 key = first; key <= last; ++key)
            folded.try_emplace(key);
    }
    std::vector<StatsBucket> buckets;
    buckets.reserve(folded.size() + 1);
    for (const auto& [key, figures] : folded)
        buckets.push_back({BucketLabel(key, grouping), figures});
    // Undated calls have no place in the order, so they follow as a last bucket, and only when
    // there are some.
    if (hourly.undated.calls > 0)
        buckets.push_back({QLatin1String(kUndatedBucket), hourly.undated});
    return buckets;
}

// Rows are weekdays from Monday and columns are hours of the day. Undated calls have neither and
// are left out, so the sum can be less than the number of calls.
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
    // Takes the first and last entries as the ends of the span, so the hours must be sorted. Days
    // are counted in steps of 24 hours: hours 0 and 1488 give 1488 / 24 + 1 = 63, which is past
    // the limit for days and chooses weeks.
    const qint64 days = (hourly.hours.back().hour - hourly.hours.front().hour) / 24 + 1;
    if (days <= 62)
        return StatsGrouping::Day;
    if (days <= 366)
        return StatsGrouping::Week;
    return StatsGrouping::Month;
}

bool QueryArchiveStatistics(const QString& archiveFolder, const ArchiveFilter& filter, int topCallers,
                            ArchiveStatistics* stats, QString* error)
{
    class Reader : public StatsConnection {
    public:
        QSqlDatabase& Db() override { return reader.Database().Connection(); }
        ArchiveReader reader;
    };
    // The function passed on is called once for each connection, also from the other threads. Each
    // call makes a reader of its own, which lives as long as the connection object does.
    return QueryArchiveStatistics(
        [&archiveFolder](QString* why) -> std::unique_ptr<StatsConnection> {
            auto own = std::make_unique<Reader>();
            if (!own->reader.Open(archiveFolder, why))
                return {};
            return own;
        },
        filter, topCallers, stats, error);
}

bool QueryArchiveStatistics(const OpenStatsConnection& open, const ArchiveFilter& filter, int topCallers,
                            ArchiveStatistics* stats, QString* error)
{
    // The top callers and a few stretches of hours at once, each on a
    // connection of its own thread: a grouped query walks its index on one
    // core, and a million calls take a few hundred milliseconds that way.
    const std::unique_ptr<StatsConnection> mine = open(error);
    if (!mine)
        return false;
    QSqlDatabase& db = mine->Db();
    qint64 first = HourGroupAtEnd(db, false, error);
    qint64 last = HourGroupAtEnd(db, true, error);
    // Only -2 is a failure; -1 means an empty archive and is dealt with below.
    if (first < -1 || last < -1)
        return false;
    *stats = ArchiveStatistics();
    if (first < 0)
        return true; // no calls
    // Only the hours the filter's days can pass are split up.
    qint64 from = first;
    qint64 to = last;
    // Turns a key into its hour group, as kHourGroup does: midnight of 2 January 1970 has key
    // 86400, so 86400 / 3600 + 1 = 25.
    if (filter.from.isValid())
        from = std::max(
            from, qint64(CallTimeKey(filter.from.year(), filter.from.month(), filter.from.day(), 0, 0)) / 3600 + 1);
    if (filter.to.isValid())
        to = std::min(to, qint64(CallTimeKey(filter.to.year(), filter.to.month(), filter.to.day(), 23, 59)) / 3600 + 1);
    // When the filter's days miss the archive's hours, the full range stays. The filter is still
    // part of each query, so no call outside its days is counted.
    if (to >= from) {
        first = from;
        last = to;
    }
    // One core is left for the caller query: 4 cores give 3 stretches, 8 give the most, 4, and a
    // single core still gives 1.
    const int stretches = std::clamp(QThread::idealThreadCount() - 1, 1, 4);
    struct Part {
        HourGroups groups;
        HourlyStats hourly;
        QString error;
        bool ok = false;
    };
    // Sized before the threads start and not changed afterwards, because they hold references to
    // its elements.
    std::vector<Part> parts(static_cast<std::size_t>(stretches));
    const qint64 span = last - first + 1;
    for (int i = 0; i < stretches; ++i) {
        // Each stretch ends where the next begins, and the last ends at last + 1. Groups 1 to 10
        // in 4 stretches give [1, 3), [3, 6), [6, 8) and [8, 11). With fewer groups than
        // stretches, some are empty.
        parts[std::size_t(i)].groups = {first + span * i / stretches, first + span * (i + 1) / stretches};
    }
    QString callerError;
    bool callersOk = false;
    std::vector<std::thread> threads;
    // Qt allows a connection to be used only in the thread that made it, so it is opened in here.
    // This thread writes only the top callers and its own two results, which are not read before
    // the join.
    threads.emplace_back([&] {
        const std::unique_ptr<StatsConnection> own = open(&callerError);
        callersOk = own &&
            QueryCallerStats(own->Db(), filter, topCallers, &stats->topCallers, &callerError,
                             CallerFigures::CallsAndDuration);
    });
    for (std::size_t i = 1; i < parts.size(); ++i) {
        // The index is captured by value, since the loop moves on while the thread runs.
        threads.emplace_back([&, i] {
            Part& part = parts[i];
            const std::unique_ptr<StatsConnection> own = open(&part.error);
            part.ok = own && QueryHourGroups(own->Db(), filter, part.groups, &part.hourly, &part.error);
        });
    }
    // The first stretch runs on this thread, over the connection that is already open.
    parts[0].ok = QueryHourGroups(db, filter, parts[0].groups, &parts[0].hourly, &parts[0].error);
    // All threads are joined before any result is looked at: they use locals of this function, and
    // destroying a std::thread that was not joined ends the program.
    for (std::thread& thread : threads)
        thread.join();
    for (Part& part : parts) {
        if (!part.ok)
            return Fail(error, part.error);
        // The stretches have no hour group in common, so their figures can be put together without
        // counting a call twice.
        stats->hourly.undated.Add(part.hourly.undated);
        stats->hourly.hours.insert(stats->hourly.hours.end(), part.hourly.hours.begin(), part.hourly.hours.end());
    }
    if (!callersOk)
        return Fail(error, callerError);
    return true;
}

bool QueryArchiveStatistics(QSqlDatabase& db, const ArchiveFilter& filter, int topCallers, ArchiveStatistics* stats,
                            QString* error)
{
    *stats = ArchiveStatistics();
    // One query after the other on the given connection; the caller query is not run when the
    // hours fail.
    return QueryHourlyStats(db, filter, &stats->hourly, error) &&
        QueryCallerStats(db, filter, topCallers, &stats->topCallers, error, CallerFigures::CallsAndDuration);
}

QByteArray StatsCsvHeaderLine()
{
    // The columns must stay in the order in which StatsCsvLine writes them. The call duration is
    // not among them.
    return "Bucket,Calls,Incoming,Outgoing,Unanswered,Memos,Recorded Seconds\n";
}

QByteArray StatsCsvLine(const StatsBucket& bucket)
{
    const StatsFigures& f = bucket.figures;
    // The numbers are filled into the literal before the label is joined to it, so a "%1" within a
    // caller's label is not taken for a placeholder.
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
