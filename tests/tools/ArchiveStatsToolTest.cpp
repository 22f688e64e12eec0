// kovparlex-archive stats against the archive's own listing: over a table of
// calls around a year's end (ISO weeks that cross it both ways), the nights
// the clocks change (run in a time zone that has them), calls at 23:59 and on
// a leap day, past 2038, every direction and a call of no direction, the figures of
// every grouping and filter equal what the test counts itself from
// `kovparlex-archive list`.
#include "support/ArchiveTestSupport.h"

#include "support/CallRecords.h"
#include "support/PrivateUserFolders.h"
#include "support/RunProgram.h"
#include "support/StatsTable.h"

#include <QDate>
#include <QLocale>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTime>

#include <gtest/gtest.h>

#include <map>

using namespace archivetest;

namespace {

using kptest::TableCall;
// A reference keeps the array type, so std::size and the range-based for work on it as on the
// table itself.
constexpr const auto& kCalls = kptest::kStatsCalls;

// The order of the members is that of the columns of stats after Bucket, because a line's fields
// fill the struct by position. `recorded` is a sum of seconds, not a number of recordings. `calls`
// can be more than the four directions together: the call of type 7 counts in it alone.
struct Figures {
    qint64 calls = 0, incoming = 0, outgoing = 0, unanswered = 0, memos = 0, recorded = 0;
    // std::map's own comparison needs this to compare all expected buckets with the printed ones
    // at once.
    bool operator==(const Figures&) const = default;
};
// Used by GoogleTest in failure messages: one incoming call with 65 recorded seconds shows as
// 1/1/0/0/0/65.
std::ostream& operator<<(std::ostream& out, const Figures& f)
{
    return out << f.calls << '/' << f.incoming << '/' << f.outgoing << '/' << f.unanswered << '/' << f.memos << '/'
               << f.recorded;
}

// A listed call as the test reads it back from the list's columns.
struct Listed {
    QDate date;
    QTime time;
    QString dir;
    QString caller;
    qint64 recSeconds = 0;
    // True when the list names an archived recording; kept apart from recSeconds, since the
    // --recorded filter is checked against this.
    bool stored = false;
};

// A test fills the archive from the table, reads the calls back through the list command, counts
// them itself and compares that with what stats prints.
class ArchiveStatsTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temp.isValid());
        m_env = kptest::PrivateUserFolders(m_temp.path());
        // A zone with daylight saving: the figures must not move with it.
        m_env.insert(QStringLiteral("TZ"), QStringLiteral("Europe/Berlin"));
        // SetUp only names the archive and does not make it, which the test without an archive
        // relies on.
        m_archive = m_temp.filePath(QStringLiteral("archive")) + QLatin1Char('/');
    }

    // Puts --archive-dir before the command, so callers pass the command and its own options only.
    kptest::ProgramRun Tool(const QStringList& args) const
    {
        return kptest::RunProgram(QStringLiteral(KP_ARCHIVE_TOOL),
                                  QStringList{QStringLiteral("--archive-dir"), m_archive} + args, m_env);
    }

    // Archives the table inside the test process through a card, not with the program. An ASSERT
    // in here leaves just this function; the size check after List() is what stops the test.
    void ArchiveTable()
    {
        Card card(m_temp.filePath(QStringLiteral("card")));
        int n = 0;
        for (const TableCall& c : kCalls) {
            const bool recorded = c.recSeconds > 0;
            // n goes from 0 to 15, giving each record its own call seconds and file name. The
            // recorded seconds are split into hours, minutes and seconds: 65 becomes 0, 1 and 5,
            // and 3600 becomes 1, 0 and 0.
            const CallRecord r = kptest::Make({.type = c.type,
                                               .year = c.year,
                                               .month = c.month,
                                               .day = c.day,
                                               .hour = c.hour,
                                               .minute = c.minute,
                                               .number = c.caller,
                                               .file = recorded ? "rec" + QByteArray::number(n) + ".wav" : QByteArray(),
                                               .recorded = recorded,
                                               .callS = n,
                                               .recH = c.recSeconds / 3600,
                                               .recM = c.recSeconds / 60 % 60,
                                               .recS = c.recSeconds % 60});
            if (recorded)
                card.Add(r, Content(n));
            else
                card.Add(r);
            ++n;
        }
        ASSERT_TRUE(card.Write());
        // No row may be dropped as a duplicate, not even one of the two calls of 2021-10-31 at
        // 02:30.
        ASSERT_EQ(card.ArchiveInto(m_archive).added, int(std::size(kCalls)));
    }

    // Every archived call, read from `list`.
    std::vector<Listed> List() const
    {
        const kptest::ProgramRun run = Tool({QStringLiteral("list")});
        // EXPECT and not ASSERT, because GoogleTest's ASSERT macros need a function that returns
        // void.
        EXPECT_EQ(run.exitCode, 0) << run.err.constData();
        std::vector<Listed> calls;
        const QStringList lines = QString::fromUtf8(run.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // value(0) gives an empty string when there are no lines, so empty output fails this check
        // instead of reading past the list.
        EXPECT_TRUE(lines.value(0).startsWith(QLatin1String("Id,Dir,Rec,Imp,Date/Time,Caller Id,Call Duration,Rec "
                                                            "Duration,Filename,Recording,Note,Archived Recording")));
        // As many fields as the header names (list adds columns at the end,
        // Tags and Protected); the test's calls hold no comma.
        const qsizetype columns = lines.value(0).split(QLatin1Char(',')).size();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QStringList f = lines[i].split(QLatin1Char(','));
            EXPECT_EQ(f.size(), columns) << lines[i].toStdString();
            // A line with too few fields is reported and left out, as the fixed indexes below
            // would reach past its end.
            if (f.size() != columns)
                continue;
            Listed c;
            // The field holds date and time with a space between, such as "2021/01/03 12:30". If a
            // part is missing, value() gives an empty string, and the validity check below reports
            // it.
            const QStringList when = f[4].split(QLatin1Char(' '));
            c.date = QDate::fromString(when.value(0), QStringLiteral("yyyy/MM/dd"));
            c.time = QTime::fromString(when.value(1), QStringLiteral("HH:mm"));
            c.dir = f[1];
            c.caller = f[5];
            const QStringList hms = f[7].split(QLatin1Char(':'));
            // "0:01:05" gives 65. Missing parts count as 0, so an empty duration is 0 seconds.
            c.recSeconds =
                hms.value(0).toLongLong() * 3600 + hms.value(1).toLongLong() * 60 + hms.value(2).toLongLong();
            // Field 11 is "Archived Recording", the last column named in the header check above.
            c.stored = !f[11].isEmpty();
            EXPECT_TRUE(c.date.isValid() && c.time.isValid()) << lines[i].toStdString();
            calls.push_back(c);
        }
        return calls;
    }

    QTemporaryDir m_temp;
    QProcessEnvironment m_env;
    QString m_archive;
};

// The bucket of a listed call, computed with Qt's calendar.
QString BucketOf(const Listed& c, const QString& by)
{
    if (by == QLatin1String("day"))
        return c.date.toString(QStringLiteral("yyyy-MM-dd"));
    if (by == QLatin1String("week")) {
        // weekNumber sets `year` to the year the ISO week belongs to, which can differ from the
        // date's own: 2021-01-03 gives 2020-W53 and 2024-12-30 gives 2025-W01. The week is padded
        // to two digits so that the names sort in time order.
        int year = 0;
        const int week = c.date.weekNumber(&year);
        return QStringLiteral("%1-W%2").arg(year).arg(week, 2, 10, QLatin1Char('0'));
    }
    if (by == QLatin1String("month"))
        return c.date.toString(QStringLiteral("yyyy-MM"));
    if (by == QLatin1String("hour"))
        return c.time.toString(QStringLiteral("HH"));
    // The C locale gives English names such as "Mon" whatever the language of the machine.
    if (by == QLatin1String("weekday"))
        return QLocale::c().dayName(c.date.dayOfWeek(), QLocale::ShortFormat);
    // Grouping by caller uses the number as listed; calls without one share the bucket with the
    // empty name.
    return c.caller;
}

TEST_F(ArchiveStatsTool, EveryGroupingAndFilterCountsWhatTheListShows)
{
    ArchiveTable();
    const std::vector<Listed> listed = List();
    ASSERT_EQ(listed.size(), std::size(kCalls));

    using Pass = bool (*)(const Listed&);
    // Each filter is written twice, as options for stats and as a condition on a listed call, and
    // the two must mean the same. The last one searches for "555-01" and expects the calls whose
    // number contains 55501, so the hyphen must not matter.
    const struct {
        const char* name;
        QStringList options;
        Pass pass;
    } filters[] = {
        {"every call", {}, [](const Listed&) { return true; }},
        {"incoming",
         {QStringLiteral("--direction"), QStringLiteral("incoming")},
         [](const Listed& c) { return c.dir == QLatin1String("Incoming Call"); }},
        {"memos",
         {QStringLiteral("--direction"), QStringLiteral("memo")},
         [](const Listed& c) { return c.dir == QLatin1String("Memo"); }},
        {"the week across the year's end",
         {QStringLiteral("--from"), QStringLiteral("2020-12-28"), QStringLiteral("--to"), QStringLiteral("2021-01-03")},
         [](const Listed& c) { return c.date >= QDate(2020, 12, 28) && c.date <= QDate(2021, 1, 3); }},
        {"recorded", {QStringLiteral("--recorded")}, [](const Listed& c) { return c.stored; }},
        {"a number",
         {QStringLiteral("--search"), QStringLiteral("555-01")},
         [](const Listed& c) { return c.caller.contains(QLatin1String("55501")); }},
    };
    // Six filters times six groupings make 36 runs. For example, the week across the year's end
    // grouped by week has four calls, all in 2020-W53: two incoming, one outgoing, one unanswered,
    // and 65 + 3600 = 3665 recorded seconds.
    for (const auto& filter : filters) {
        for (const char* byName : {"day", "week", "month", "hour", "weekday", "caller"}) {
            const QString by = QLatin1String(byName);
            SCOPED_TRACE(std::string(filter.name) + ", by " + byName);
            std::map<QString, Figures> expected;
            for (const Listed& c : listed) {
                if (!filter.pass(c))
                    continue;
                // The first call of a bucket creates it with zeros. A bucket without calls is
                // never created, so stats must not print a line for it either.
                Figures& f = expected[BucketOf(c, by)];
                ++f.calls;
                // A comparison adds 1 or 0, so a call whose direction matches none of the four
                // names raises only the number of calls.
                f.incoming += c.dir == QLatin1String("Incoming Call");
                f.outgoing += c.dir == QLatin1String("Outgoing Call");
                f.unanswered += c.dir == QLatin1String("Unanswered Call");
                f.memos += c.dir == QLatin1String("Memo");
                f.recorded += c.recSeconds;
            }

            const kptest::ProgramRun run =
                Tool(QStringList{QStringLiteral("stats"), QStringLiteral("--by"), by} + filter.options);
            ASSERT_EQ(run.exitCode, 0) << run.err.constData();
            EXPECT_TRUE(run.err.isEmpty()) << run.err.constData();
            // Empty parts are kept here on purpose: output that ends with a newline leaves an
            // empty last part, which the next check takes off.
            QStringList lines = QString::fromUtf8(run.out).split(QLatin1Char('\n'));
            ASSERT_EQ(lines.takeLast(), QString()) << "the last line ends";
            ASSERT_EQ(lines.takeFirst(),
                      QStringLiteral("Bucket,Calls,Incoming,Outgoing,Unanswered,Memos,Recorded Seconds"));
            std::map<QString, Figures> got;
            QStringList order;
            // -1 means that no line was read yet, so the first caller is not compared with
            // anything.
            qint64 previousCalls = -1;
            for (const QString& line : lines) {
                const QStringList f = line.split(QLatin1Char(','));
                ASSERT_EQ(f.size(), 7) << line.toStdString();
                // Must come before the assignment below, which would silently overwrite the first
                // of two lines for the same bucket.
                EXPECT_FALSE(got.count(f[0])) << "one line per bucket: " << line.toStdString();
                got[f[0]] = {f[1].toLongLong(), f[2].toLongLong(), f[3].toLongLong(),
                             f[4].toLongLong(), f[5].toLongLong(), f[6].toLongLong()};
                order << f[0];
                if (by == QLatin1String("caller")) {
                    // Callers with equally many calls may come in either order.
                    EXPECT_TRUE(previousCalls < 0 || f[1].toLongLong() <= previousCalls) << "most calls first";
                    previousCalls = f[1].toLongLong();
                }
            }
            // Fails on a missing bucket, a surplus one or a wrong figure. The map sorts its keys
            // itself, so the order of the lines is checked separately from `order`.
            EXPECT_EQ(got, expected);
            // Weekday names sorted as text would begin with Fri, so the expected order is built
            // from a fixed week, keeping only the days that were printed.
            if (by == QLatin1String("weekday")) {
                static const QStringList week = {QStringLiteral("Mon"), QStringLiteral("Tue"), QStringLiteral("Wed"),
                                                 QStringLiteral("Thu"), QStringLiteral("Fri"), QStringLiteral("Sat"),
                                                 QStringLiteral("Sun")};
                QStringList inWeekOrder;
                for (const QString& day : week)
                    if (got.count(day))
                        inWeekOrder << day;
                EXPECT_EQ(order, inWeekOrder) << "Monday first";
            } else if (by != QLatin1String("caller")) {
                // Days, weeks, months and hours are written with leading zeros and the largest
                // unit first, so sorting them as text is sorting them by time.
                QStringList sorted = order;
                std::sort(sorted.begin(), sorted.end());
                EXPECT_EQ(order, sorted) << "in time order";
            }
        }
    }
}

TEST_F(ArchiveStatsTool, BadArgumentsAreRefusedAndNoArchiveHasNoFigures)
{
    // ArchiveTable is not called here, so the archive's folder does not exist; that counts as an
    // archive without calls, not as an error.
    const kptest::ProgramRun none = Tool({QStringLiteral("stats")});
    EXPECT_EQ(none.exitCode, 0) << none.err.constData();
    EXPECT_EQ(none.out, "Bucket,Calls,Incoming,Outgoing,Unanswered,Memos,Recorded Seconds\n");
    EXPECT_FALSE(QFile::exists(m_archive)) << "figures make no archive";

    // An unknown grouping, a date without leading zeros, a day that February does not have, an
    // unknown direction and a stray argument.
    for (const QStringList& args : {QStringList{QStringLiteral("--by"), QStringLiteral("year")},
                                    QStringList{QStringLiteral("--from"), QStringLiteral("2021-1-1")},
                                    QStringList{QStringLiteral("--to"), QStringLiteral("2021-02-30")},
                                    QStringList{QStringLiteral("--direction"), QStringLiteral("sideways")},
                                    QStringList{QStringLiteral("extra")}}) {
        const kptest::ProgramRun run = Tool(QStringList{QStringLiteral("stats")} + args);
        // There is still no archive, yet these exit with 2 while the plain stats above gave 0:
        // wrong arguments are reported even when there is nothing to count.
        EXPECT_EQ(run.exitCode, 2) << args.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_FALSE(run.err.isEmpty());
    }
}

} // namespace
