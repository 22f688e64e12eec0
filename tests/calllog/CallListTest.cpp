/*
 * Exercises the call list from the time key up to the displayed cells. Fixture records are written
 * to a log file in a temporary directory, loaded into a CCallList, then sorted, marked, removed or
 * reloaded, and the result is read back by row and column. Sorting is judged against a separate
 * comparison function that knows the key of each column, so rows with equal keys may come out in
 * either order. Row numbers always mean the current display order, which Load and Sort change, so
 * a test has to fix the order before it relies on a row.
 */
#include "calllog/CallList.h"
#include "calllog/CallLogFile.h"
#include "calllog/CallLogFixtures.h"
#include "platform/Resources.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using kptest::Call;
using kptest::Make;

namespace {

// Gives expected values through Qt's own calendar, independently of the code under test. QDate and
// QTime do not carry, so pass real dates and times here and work out any overflow by hand first.
qint64 Utc(int y, int mo, int d, int h, int mi)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC).toSecsSinceEpoch();
}

// Out-of-range fields are carried rather than rejected. For 2013/2/31 25:61, February has 28 days,
// so day 31 becomes 3 March; 61 minutes make 1 h 1 min, so the time is 26:01, which is 02:01 on 4
// March.
TEST(CallTimeKey, CarriesOverLikeTheCalendarConversion)
{
    struct Case {
        int y, mo, d, h, mi;
        // Seconds since 1970 in UTC, or -1 when the carried result is past the limit in January
        // 2038. The limit applies after carrying: 2037 with month 25 is January 2039 and so gives
        // -1.
        qint64 expected;
    };
    // In the row of 255s, month 255 is 21 years and 3 months, hence March 2034. Day 255 then adds
    // 254 days to the 1st, and the hours and minutes are added as plain seconds.
    const Case cases[] = {
        {2013, 5, 2, 9, 7, Utc(2013, 5, 2, 9, 7)},
        {2000, 1, 1, 0, 0, Utc(2000, 1, 1, 0, 0)},
        {2012, 13, 1, 0, 0, Utc(2013, 1, 1, 0, 0)},   // month 13: January of the next year
        {2013, 0, 15, 0, 0, Utc(2012, 12, 15, 0, 0)}, // month 0: December before
        {2013, 3, 0, 0, 0, Utc(2013, 2, 28, 0, 0)},   // day 0: last day of the month before
        {2012, 3, 0, 0, 0, Utc(2012, 2, 29, 0, 0)},   // ... in a leap year
        {2000, 0, 0, 0, 0, Utc(1999, 11, 30, 0, 0)},
        {2013, 2, 31, 25, 61, Utc(2013, 3, 4, 2, 1)}, // days, hours, minutes carry
        {2013, 255, 255, 255, 255, Utc(2034, 3, 1, 0, 0) + (254LL * 86400) + 255LL * 3600 + 255LL * 60},
        {2038, 1, 19, 3, 14, Utc(2038, 1, 19, 3, 14)}, // last whole minute that fits
        {2038, 1, 19, 3, 15, -1},
        {2040, 6, 1, 0, 0, -1},
        {2037, 25, 1, 0, 0, -1}, // carried past the limit
        {2255, 12, 31, 23, 59, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kp::CallTimeKey(c.y, c.mo, c.d, c.h, c.mi), c.expected)
            << c.y << '/' << c.mo << '/' << c.d << ' ' << c.h << ':' << c.mi;
    }
}

// A fixture of calls with ties in every column, dates that do not fit, and
// caller numbers and file names that are prefixes of each other.
std::vector<CallRecord> SortFixture()
{
    // The order of these entries matters because two of them are patched by index below. The last
    // one has month 13 of 2012, so its date key falls in January 2013, between the 2000 and May
    // 2013 calls.
    std::vector<CallRecord> v = {
        Make({.type = 2,
              .year = 2013,
              .month = 5,
              .day = 2,
              .number = "123",
              .file = "2013/02/a.wav",
              .recorded = true,
              .callM = 59,
              .callS = 59}),
        Make({.type = 5,
              .year = 2040,
              .month = 1,
              .day = 1,
              .number = "0123",
              .file = "2013\\01\\z.wav",
              .recorded = false,
              .callH = 1,
              .callM = 2,
              .callS = 3}),
        Make({.type = 3, .year = 2000, .month = 1, .day = 1, .number = "", .file = "a[b.wav", .important = true}),
        Make({.type = 4, .year = 2037, .month = 12, .day = 31, .number = "12", .file = "a/b.wav", .recH = 2}),
        Make({.type = 7, .year = 2013, .month = 5, .day = 2, .number = "123", .file = "2013/01", .recorded = true}),
        Make({.type = 2, .year = 2255, .month = 1, .day = 1, .number = "9", .file = "", .important = true, .recS = 1}),
        Make({.type = 4, .year = 2012, .month = 13, .day = 1, .number = "0", .file = "2013/01/z.wav"}),
    };
    v[4].setByte(CallRecord::OffRecorded, 2);        // a different non-zero value is a different key
    // The stored number "9" is hidden by this length, so the caller id column has two empty
    // entries to tie and no "9" among its expected texts.
    v[5].setByte(CallRecord::OffCallerIdLength, 70); // sorts as an empty number
    return v;
}

// Both separators must give the same key, so that 2013\01\z.wav and 2013/01/z.wav tie. Mapping '/'
// to '\' also moves it from below '[' to just above it, which decides the order of "a[b.wav" and
// "a/b.wav".
QByteArray FilenameKey(const CallRecord& r)
{
    QByteArray k = r.storedFileName().toByteArray();
    k.replace('/', '\\');
    return k;
}

// An independent statement of each column's key, as a three-way compare.
int Oracle(int column, const CallRecord& a, const CallRecord& b)
{
    // Uses just operator<, so one lambda serves integers, strings and byte strings, and avoids the
    // overflow that subtracting keys could cause.
    auto cmp = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    switch (column) {
    case 0:
        return cmp(a.callType(), b.callType());
    case 1:
        return cmp(a.recordedByte(), b.recordedByte());
    case 2:
        return cmp(a.importantByte(), b.importantByte());
    case 3:
        return cmp(a.dateTimeKey(), b.dateTimeKey());
    case 4:
        return cmp(a.callerNumber().toStdU16String(), b.callerNumber().toStdU16String());
    case 5:
        return cmp(a.callDurationSeconds(), b.callDurationSeconds());
    case 6:
        return cmp(a.recDurationSeconds(), b.recDurationSeconds());
    case 7: {
        const QByteArray ka = FilenameKey(a), kb = FilenameKey(b);
        const std::string sa(ka.constData(), ka.size()), sb(kb.constData(), kb.size());
        // Plain char may be signed, which could place bytes from 0x80 up before ASCII. Comparing
        // as unsigned char fixes the order on any platform.
        return cmp(std::basic_string<unsigned char>(sa.begin(), sa.end()),
                   std::basic_string<unsigned char>(sb.begin(), sb.end()));
    }
    }
    return 0;
}

class CallListSort : public ::testing::Test {
protected:
    // Runs before each test of the fixture with a fresh directory and list. A failed ASSERT here
    // is fatal, so the test body is skipped instead of running on an empty list.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("CallLog.dat");
        ASSERT_TRUE(CallLogFile::Write(path, SortFixture()));
        ASSERT_TRUE(list.Load(path));
    }
    // Collects the displayed text of one column from top to bottom, so a whole order can be
    // compared at once.
    std::vector<QString> Column(int column) const
    {
        std::vector<QString> out;
        for (int i = 0; i < list.Count(); ++i)
            out.push_back(list.Cell(i, column).text);
        return out;
    }
    // Declared before the list, so it is destroyed after it; the directory and its log file
    // therefore last as long as the list does.
    QTemporaryDir dir;
    QString path;
    CCallList list;
};

// The same list is sorted again and again, so each sort starts from the order left by the previous
// one and not from the loaded order.
TEST_F(CallListSort, EveryColumnBothWays)
{
    for (int column = 0; column < CCallList::ColumnCount; ++column) {
        for (bool descending : {false, true}) {
            list.Sort(column, descending);
            EXPECT_EQ(list.SortColumn(), column);
            EXPECT_EQ(list.SortDescending(), descending);
            ASSERT_EQ(list.Count(), 7);
            for (int i = 1; i < list.Count(); ++i) {
                const int c = Oracle(column, list.Record(i - 1), list.Record(i));
                // Checking neighbours is enough, since the comparison is transitive. A tie gives 0
                // and passes in both directions, so no particular order among equal rows is
                // required.
                EXPECT_TRUE(descending ? c >= 0 : c <= 0)
                    << "column " << column << (descending ? " desc" : " asc") << " rows " << i - 1 << "," << i;
            }
        }
    }
}

TEST_F(CallListSort, KeyRulesThatDecideTheOrder)
{
    // Caller Id: empty first (bad length counts as empty), then by character
    // code with a prefix before the longer number.
    list.Sort(CCallList::ColCallerId, false);
    EXPECT_EQ(Column(4), (std::vector<QString>{"", "", "0", "0123", "12", "123", "123"}));

    // Filename: the whole path with '/' read as '\': 2013\01\z.wav before
    // 2013\02\a.wav, the folder "2013/01" before what lies in it, and "a[b"
    // before "a/b" because '[' < '\' although '/' < '['.
    list.Sort(CCallList::ColFilename, false);
    std::vector<QByteArray> names;
    for (int i = 0; i < list.Count(); ++i)
        names.push_back(list.Record(i).storedFileName().toByteArray());
    ASSERT_EQ(names.size(), 7u);
    EXPECT_EQ(names[0], "");
    EXPECT_EQ(names[1], "2013/01");
    // These two have equal keys once the separators are unified, so either may come first.
    EXPECT_TRUE((names[2] == "2013\\01\\z.wav" && names[3] == "2013/01/z.wav") ||
                (names[3] == "2013\\01\\z.wav" && names[2] == "2013/01/z.wav"));
    EXPECT_EQ(names[4], "2013/02/a.wav");
    EXPECT_EQ(names[5], "a[b.wav");
    EXPECT_EQ(names[6], "a/b.wav");

    // Date/Time: dates past 2038 are -1, before 2000 ascending, last descending.
    list.Sort(CCallList::ColDateTime, false);
    // The two calls from 2040 and 2255 share the key -1, so they lead in ascending order although
    // their years are the latest.
    EXPECT_EQ(list.Record(0).dateTimeKey(), -1);
    EXPECT_EQ(list.Record(1).dateTimeKey(), -1);
    EXPECT_EQ(list.Record(2).year(), 2000);
    EXPECT_EQ(list.Record(6).year(), 2037);
    list.Sort(CCallList::ColDateTime, true);
    EXPECT_EQ(list.Record(0).year(), 2037);
    EXPECT_EQ(list.Record(6).dateTimeKey(), -1);

    // Rec: unrecorded first, and recorded byte 2 after 1.
    list.Sort(CCallList::ColRec, false);
    EXPECT_EQ(list.Record(0).recordedByte(), 0);
    EXPECT_EQ(list.Record(6).recordedByte(), 2);

    // Call Duration: 1 h 2 min 3 s after 59 min 59 s.
    list.Sort(CCallList::ColCallDuration, true);
    // The keys are total seconds: 3723 for this call against 3599 for the next.
    EXPECT_EQ(list.Cell(0, 5).text, "01:02:03");
    EXPECT_EQ(list.Cell(1, 5).text, "00:59:59");
}

// The list is first given a sort and a mark that differ from what a load sets up, so a failed load
// that reset either of them would be noticed.
TEST_F(CallListSort, LoadOrdersNewestFirstAndFailedLoadKeepsEverything)
{
    EXPECT_EQ(list.SortColumn(), CCallList::ColDateTime);
    EXPECT_TRUE(list.SortDescending());
    EXPECT_EQ(list.Record(0).year(), 2037);

    list.Sort(CCallList::ColCallerId, false);
    list.Mark(2);
    const CallRecords before = list.Records();
    // Two ways to fail: a file in a directory that does not exist, and a path that is itself a
    // directory.
    for (const QString& bad : {dir.filePath("missing/CallLog.dat"), dir.path()}) {
        EXPECT_FALSE(list.Load(bad));
        EXPECT_FALSE(list.LastError().isEmpty());
        EXPECT_EQ(list.LoadedPath(), path);
        EXPECT_EQ(list.SortColumn(), CCallList::ColCallerId);
        EXPECT_FALSE(list.SortDescending());
        ASSERT_EQ(list.Count(), static_cast<int>(before.size()));
        for (int i = 0; i < list.Count(); ++i) {
            EXPECT_EQ(list.Record(i).storedBytes(), before[static_cast<std::size_t>(i)].storedBytes());
            // The mark must still be on row 2 and on no other row.
            EXPECT_EQ(list.Record(i).marked(), i == 2);
        }
    }

    // A good load replaces everything and starts again newest first.
    const QString other = dir.filePath("other.dat");
    // The years are written out of order, so the expected 2003 first and 2001 last can come only
    // from sorting on load.
    ASSERT_TRUE(CallLogFile::Write(
        other, std::vector<CallRecord>{Make({.year = 2001}), Make({.year = 2003}), Make({.year = 2002})}));
    ASSERT_TRUE(list.Load(other));
    EXPECT_TRUE(list.LastError().isEmpty());
    EXPECT_EQ(list.LoadedPath(), other);
    EXPECT_EQ(list.SortColumn(), CCallList::ColDateTime);
    EXPECT_TRUE(list.SortDescending());
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Record(0).year(), 2003);
    EXPECT_EQ(list.Record(2).year(), 2001);
    EXPECT_FALSE(list.Record(0).marked());
}

// Reading, sorting, marking and removing must all be harmless with no rows. Cell(0, 0) is already
// out of range here and answers with picture -1.
TEST(CallList, StartsEmpty)
{
    CCallList list;
    EXPECT_EQ(list.Count(), 0);
    EXPECT_TRUE(list.LoadedPath().isEmpty());
    EXPECT_EQ(list.SortColumn(), 3);
    EXPECT_TRUE(list.SortDescending());
    EXPECT_EQ(list.Cell(0, 0).picture, -1);
    list.Sort(4, false); // nothing to sort, no harm
    list.MarkAll();
    list.RemoveMarked();
    EXPECT_EQ(list.Count(), 0);
}

TEST(CallList, CellsOfEveryColumn)
{
    kp::ResourceModule::ResetForTests();
    QTemporaryDir dir;
    const QString path = dir.filePath("CallLog.dat");
    std::vector<CallRecord> calls;
    const int types[] = {2, 3, 4, 5, 7, 0};
    for (int i = 0; i < 6; ++i)
        calls.push_back(Make({.type = types[i],
                              .year = 2013,
                              .month = 5,
                              .day = 2,
                              .hour = 9,
                              .minute = 7 - i,
                              .number = "0123",
                              .file = "2013/05/rec001.wav",
                              .recorded = i % 2 == 0,
                              .important = i == 1,
                              .callH = 1,
                              .callM = 2,
                              .callS = 3,
                              .recH = 123,
                              .recM = 0,
                              .recS = 9}));
    ASSERT_TRUE(CallLogFile::Write(path, calls));
    CCallList list;
    ASSERT_TRUE(list.Load(path)); // newest first keeps the order above

    struct Expect {
        int dirPicture;
        const char* dirTip;
    };
    // Indexed by row, in step with types. Types 7 and 0 show picture 0 and no tooltip; the icon
    // columns use 0 where there is nothing to show, while text columns use -1.
    const Expect dirs[] = {
        {1, "Incoming Call"}, {6, "Unanswered Call"}, {2, "Outgoing Call"}, {3, "Memo"}, {0, ""}, {0, ""}};
    for (int row = 0; row < 6; ++row) {
        const CallCell dirCell = list.Cell(row, 0);
        EXPECT_EQ(dirCell.picture, dirs[row].dirPicture) << row;
        EXPECT_EQ(dirCell.tooltip, QString::fromLatin1(dirs[row].dirTip)) << row;
        EXPECT_TRUE(dirCell.text.isEmpty());

        const CallCell rec = list.Cell(row, 1);
        EXPECT_EQ(rec.picture, row % 2 == 0 ? 4 : 0);
        EXPECT_EQ(rec.tooltip, row % 2 == 0 ? QString("Recorded") : QString());
        const CallCell imp = list.Cell(row, 2);
        EXPECT_EQ(imp.picture, row == 1 ? 5 : 0);
        EXPECT_EQ(imp.tooltip, row == 1 ? QString("Important") : QString());
    }
    // Hours are not cut to two digits, as 123:00:09 shows, and the file name column drops the
    // folders that RecordingPath keeps.
    const QString texts[] = {"2013/05/02 09:07", "0123", "01:02:03", "123:00:09", "rec001.wav"};
    for (int column = 3; column < 8; ++column) {
        const CallCell cell = list.Cell(0, column);
        EXPECT_EQ(cell.picture, -1);
        EXPECT_EQ(cell.text, texts[column - 3]);
        EXPECT_EQ(cell.tooltip, cell.text);
    }
    EXPECT_EQ(list.RecordingPath(0), "2013/05/rec001.wav");
    // Column 8 and row 6 are each one past the end, and both must give an empty text.
    EXPECT_TRUE(list.Cell(0, 8).text.isEmpty());
    EXPECT_TRUE(list.Cell(6, 3).text.isEmpty());

    // Out-of-range date fields are shown as stored.
    CallRecord odd = Make({.year = 2255, .month = 13, .day = 0, .hour = 24, .minute = 99});
    // Fields are padded but not carried, unlike in the time key, so the text can show a month 13
    // that sorts as January of the next year.
    EXPECT_EQ(CCallList::DateTimeText(odd), "2255/13/00 24:99");
}

// Rows 1 and 4 hold minutes 4 and 1, so removing them leaves 5, 3, 2, 0. Marks on rows 99 and -1
// are out of range and must have no effect.
TEST(CallList, MarkAndRemoveKeepTheOrderOfTheRest)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("CallLog.dat");
    std::vector<CallRecord> calls;
    for (int i = 0; i < 6; ++i)
        calls.push_back(Make({.minute = i, .number = "1"}));
    ASSERT_TRUE(CallLogFile::Write(path, calls));
    CCallList list;
    ASSERT_TRUE(list.Load(path)); // minutes 5,4,3,2,1,0
    list.Mark(1);
    list.Mark(4);
    list.Mark(99);
    list.Mark(-1);
    list.RemoveMarked();
    ASSERT_EQ(list.Count(), 4);
    const int minutes[] = {5, 3, 2, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(list.Record(i).minute(), minutes[i]);
        EXPECT_FALSE(list.Record(i).marked());
    }
    EXPECT_EQ(list.LoadedPath(), path);
    list.MarkAll();
    list.RemoveMarked();
    EXPECT_EQ(list.Count(), 0);
    // Emptying the list does not unload it: the path stays, as it did after the partial removal.
    EXPECT_EQ(list.LoadedPath(), path);
}

} // namespace
