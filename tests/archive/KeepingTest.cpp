// Keeping rules on real archives in temporary folders: an archive of the
// version before them migrated with its calls and notes; tags (many calls at
// once, found by the search, by the filter, gone with their call); tag rules
// at archiving and on request; protection against each way of deleting; and
// the retention rule with every exception, across a leap day and a change
// of daylight-saving time.
#include "support/ArchiveTestSupport.h"
#include "support/RunProgram.h"

#include "archive/ArchiveDatabase.h"
#include "archive/ArchiveDeletion.h"
#include "archive/ArchiveFilter.h"
#include "archive/ArchiveProtection.h"
#include "archive/ArchiveReader.h"
#include "archive/ArchiveRetention.h"
#include "archive/ArchiveTags.h"

#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace archivetest;
using namespace kp::archive;

namespace {

QString FixturePath(const char* name)
{
    return qEnvironmentVariable("KP_TEST_SOURCE_DIR") + QStringLiteral("/tests/archive/fixtures/") +
        QLatin1String(name);
}

// A call at a wall-clock time, with a recording of its own unless `content`
// is -1.
CallRecord CallAt(int n, int year, int month, int day, int hour, int minute, bool important = false)
{
    CallRecord r = MakeCall(n, QByteArray("rec") + QByteArray::number(n) + ".wav");
    r.setDateTime(year, month, day, hour, minute);
    r.setImportant(important);
    return r;
}

class KeepingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temp.isValid());
        m_archive = m_temp.filePath(QStringLiteral("archive")) + QLatin1Char('/');
    }

    // Archives `calls` (each with a recording of its own) and opens the
    // archive; the ids by call number.
    void Archive(const std::vector<CallRecord>& calls)
    {
        Card card(m_temp.filePath(QStringLiteral("card")));
        int n = 0;
        for (const CallRecord& call : calls)
            card.Add(call, Content(n++));
        ASSERT_TRUE(card.Write());
        ASSERT_EQ(card.ArchiveInto(m_archive).added, int(calls.size()));
        ASSERT_TRUE(m_reader.Open(m_archive));
        m_ids.clear();
        // Archived in card order: ids ascend with the call number.
        m_ids = m_reader.OrderedIds(ArchiveFilter(), ArchiveColNote + 100, false);
        std::sort(m_ids.begin(), m_ids.end());
        ASSERT_EQ(m_ids.size(), qsizetype(calls.size()));
    }
    QSqlDatabase& Db() { return m_reader.Database().Connection(); }

    // The call numbers (positions in Archive's list) of `ids`.
    QList<int> Numbers(const QList<qint64>& ids) const
    {
        QList<int> numbers;
        for (const qint64 id : ids)
            numbers << int(m_ids.indexOf(id));
        std::sort(numbers.begin(), numbers.end());
        return numbers;
    }
    QList<int> Passing(const ArchiveFilter& filter)
    {
        QString error;
        const QList<qint64> ids = m_reader.OrderedIds(filter, 3, false, &error);
        EXPECT_TRUE(error.isEmpty()) << qPrintable(error);
        return Numbers(ids);
    }

    QTemporaryDir m_temp;
    QString m_archive;
    ArchiveReader m_reader;
    QList<qint64> m_ids;
};

TEST_F(KeepingTest, AnArchiveOfThePreviousVersionKeepsItsCallsAndNotesAndTakesTags)
{
    QDir().mkpath(m_archive);
    const kptest::ProgramRun restore =
        kptest::RunProgram(QStringLiteral("sh"),
                           {QStringLiteral("-c"), QStringLiteral("sqlite3 \"$0\" < \"$1\""), DatabasePath(m_archive),
                            FixturePath("archive-v2.sql")});
    ASSERT_EQ(restore.exitCode, 0) << restore.err.constData();
    ASSERT_EQ(RawDatabase(m_archive).Value(QStringLiteral("SELECT version FROM schema_version")), QStringLiteral("2"));

    ArchiveDatabase db;
    QString error;
    ASSERT_TRUE(db.Open(DatabasePath(m_archive), ArchiveDatabase::Mode::Write, &error)) << qPrintable(error);
    EXPECT_EQ(db.SchemaVersion(), ArchiveDatabase::CurrentSchemaVersion());
    db.Close();

    ASSERT_TRUE(m_reader.Open(m_archive));
    const std::vector<ArchivedCall> calls = m_reader.Fetch({1, 2, 3, 4});
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].note, QStringLiteral("ÄRGER im Büro"));
    EXPECT_EQ(calls[3].note, QStringLiteral("Müller, Rückruf"));
    for (const ArchivedCall& call : calls) {
        EXPECT_FALSE(call.isProtected);
        EXPECT_TRUE(call.tags.isEmpty());
    }
    // The old search still finds notes; tags and protection work on the old
    // rows, and a deleted call takes its tags along.
    ArchiveFilter search;
    search.search = QStringLiteral("rückruf");
    EXPECT_EQ(m_reader.OrderedIds(search, 3, false), QList<qint64>{4});
    const Tag tag = EnsureTag(Db(), QStringLiteral("Dispute"));
    ASSERT_NE(tag.id, 0);
    EXPECT_EQ(AddTagToCalls(Db(), {1, 4}, tag.id), 2);
    EXPECT_EQ(SetProtected(Db(), {1}, true, QStringLiteral("court case")), 1);
    EXPECT_EQ(m_reader.Fetch({1}).at(0).protectReason, QStringLiteral("court case"));
    m_reader.Close();
    EXPECT_EQ(DeleteArchivedCalls(m_archive, {4}, 0).callsDeleted, 1);
    EXPECT_EQ(RawDatabase(m_archive).Value(QStringLiteral("SELECT COUNT(*) FROM call_tags")), QStringLiteral("1"));
    EXPECT_EQ(DeleteArchivedCalls(m_archive, {1}, 0).outcome, DeletionResult::Outcome::Protected);
}

TEST_F(KeepingTest, TagsAreNamedOnceAndSetOnManyCallsAtOnce)
{
    std::vector<CallRecord> calls;
    for (int n = 0; n < 6; ++n)
        calls.push_back(CallAt(n, 2024, 1, 1 + n, 10, 0));
    Archive(calls);

    // One tag whatever the case; names that cannot be tags are refused.
    const Tag urgent = EnsureTag(Db(), QStringLiteral("  Urgent  "));
    ASSERT_NE(urgent.id, 0);
    EXPECT_EQ(urgent.name, QStringLiteral("Urgent"));
    EXPECT_EQ(EnsureTag(Db(), QStringLiteral("URGENT")).id, urgent.id);
    const Tag billing = EnsureTag(Db(), QStringLiteral("Billing"), QStringLiteral("#FFCC00"));
    EXPECT_EQ(billing.colour, QStringLiteral("#ffcc00"));
    for (const char* bad : {"", "   ", "a,b", "bell\a"}) {
        QString error;
        EXPECT_EQ(EnsureTag(Db(), QString::fromUtf8(bad), QString(), &error).id, 0) << bad;
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_EQ(EnsureTag(Db(), QStringLiteral("x"), QStringLiteral("red")).id, 0);
    EXPECT_EQ(ListTags(Db()).size(), 2);

    // Set twice counts once; gone ids are passed over; taken off again.
    EXPECT_EQ(AddTagToCalls(Db(), {m_ids[0], m_ids[1], m_ids[2], 9999}, urgent.id), 3);
    QString error;
    EXPECT_EQ(AddTagToCalls(Db(), {m_ids[1], m_ids[2], m_ids[3]}, urgent.id, &error), 1) << qPrintable(error);
    EXPECT_EQ(AddTagToCalls(Db(), {m_ids[2]}, billing.id), 1);
    EXPECT_EQ(RemoveTagFromCalls(Db(), {m_ids[0], m_ids[5]}, urgent.id), 1);
    const std::vector<ArchivedCall> fetched = m_reader.Fetch({m_ids[2], m_ids[0]});
    ASSERT_EQ(fetched.size(), 2u);
    EXPECT_EQ(fetched[0].tags, (QList<Tag>{billing, urgent})) << "by name";
    EXPECT_TRUE(fetched[1].tags.isEmpty());

    // The tag filter, and the search finds tag names like words (with a
    // note's word, both must match).
    ArchiveFilter byTag;
    byTag.tagId = urgent.id;
    EXPECT_EQ(Passing(byTag), (QList<int>{1, 2, 3}));
    ArchiveFilter search;
    search.search = QStringLiteral("urg");
    EXPECT_EQ(Passing(search), (QList<int>{1, 2, 3}));
    ASSERT_TRUE(SetNote(m_reader.Database(), m_ids[3], QStringLiteral("Lieferung")));
    search.search = QStringLiteral("URGENT lieferung");
    EXPECT_EQ(Passing(search), (QList<int>{3}));
    search.search = QStringLiteral("billing urgent");
    EXPECT_EQ(Passing(search), (QList<int>{2}));

    // A tag deleted leaves its calls.
    ASSERT_TRUE(DeleteTag(Db(), urgent.id));
    EXPECT_EQ(Passing(byTag), QList<int>{});
    EXPECT_EQ(m_reader.Count(), 6);
}

TEST_F(KeepingTest, TagRulesTagNewCallsFromTheNumberAndOldOnesOnRequest)
{
    std::vector<CallRecord> calls;
    for (int n = 0; n < 4; ++n)
        calls.push_back(CallAt(n, 2024, 2, 1 + n, 9, 0));
    Archive(calls);
    const QString first = m_reader.Fetch({m_ids[0]}).at(0).callerId;
    const Tag supplier = EnsureTag(Db(), QStringLiteral("Supplier"));
    ASSERT_TRUE(
        AddTagRule(Db(), QStringLiteral("+") + first.left(3) + QStringLiteral(" ") + first.mid(3), supplier.id));
    EXPECT_FALSE(AddTagRule(Db(), QStringLiteral("Müller"), supplier.id));
    ASSERT_EQ(ListTagRules(Db()).size(), 1);
    EXPECT_EQ(ListTagRules(Db()).at(0).number, first);

    // Calls archived before the rule get the tag on request only.
    EXPECT_TRUE(m_reader.Fetch({m_ids[0]}).at(0).tags.isEmpty());
    EXPECT_EQ(ApplyTagRules(Db()), 1);
    EXPECT_EQ(ApplyTagRules(Db()), 0);

    // A new call from that number gets it when archived.
    CallRecord again = CallAt(10, 2024, 6, 1, 12, 0);
    again.setCallerNumber(first.toLatin1());
    Card card(m_temp.filePath(QStringLiteral("card2")));
    card.Add(again, Content(10));
    card.Add(CallAt(11, 2024, 6, 2, 12, 0), Content(11));
    ASSERT_TRUE(card.Write());
    ASSERT_EQ(card.ArchiveInto(m_archive).added, 2);
    ArchiveFilter byTag;
    byTag.tagId = supplier.id;
    EXPECT_EQ(m_reader.OrderedIds(byTag, 3, false).size(), 2);
}

TEST_F(KeepingTest, AProtectedCallIsDeletedByNoOneUntilUnprotected)
{
    std::vector<CallRecord> calls;
    for (int n = 0; n < 4; ++n)
        calls.push_back(CallAt(n, 2015, 1, 1 + n, 9, 0));
    Archive(calls);
    ASSERT_EQ(SetProtected(Db(), {m_ids[1], m_ids[2]}, true, QStringLiteral("  legal hold ")), 2);
    EXPECT_EQ(ProtectedAmong(Db(), m_ids).size(), 2);
    EXPECT_EQ(ProtectedAmong(Db(), m_ids).at(0).reason, QStringLiteral("legal hold"));
    ArchiveFilter onlyProtected;
    onlyProtected.protectedOnly = true;
    EXPECT_EQ(Passing(onlyProtected), (QList<int>{1, 2}));
    m_reader.Close();

    // The page and the command line: refused whole, naming the protected.
    DeletionResult refused = DeleteArchivedCalls(m_archive, {m_ids[0], m_ids[1]}, 0);
    EXPECT_EQ(refused.outcome, DeletionResult::Outcome::Protected);
    EXPECT_EQ(refused.protectedIds, QList<qint64>{m_ids[1]});
    EXPECT_EQ(RawDatabase(m_archive).Count(), 4);
    // Skipping them: the others go.
    DeletionOptions skip;
    skip.protectedCalls = DeletionOptions::ProtectedCalls::Skip;
    DeletionResult skipped = DeleteArchivedCalls(m_archive, {m_ids[0], m_ids[1]}, 0, skip);
    EXPECT_EQ(skipped.outcome, DeletionResult::Outcome::Done);
    EXPECT_EQ(skipped.callsDeleted, 1);
    EXPECT_EQ(skipped.recordingsRemoved, 1);
    // Retention: every call is years old, the protected stay.
    RetentionRule rule;
    rule.amount = 1;
    const RetentionResult retained = RunRetention(m_archive, rule, QDateTime(QDate(2024, 1, 1), QTime(0, 0)), 0);
    EXPECT_EQ(retained.deletion.callsDeleted, 1);
    EXPECT_EQ(RawDatabase(m_archive).Count(), 2);
    EXPECT_TRUE(ArchiveProblems(m_archive).isEmpty());

    // Unprotected, it goes like any other (the reason with it).
    ASSERT_TRUE(m_reader.Open(m_archive));
    EXPECT_EQ(SetProtected(Db(), {m_ids[1]}, false), 1);
    EXPECT_TRUE(m_reader.Fetch({m_ids[1]}).at(0).protectReason.isEmpty());
    m_reader.Close();
    EXPECT_EQ(DeleteArchivedCalls(m_archive, {m_ids[1]}, 0).callsDeleted, 1);
    EXPECT_EQ(RawDatabase(m_archive).Count(), 1);
}

TEST(RetentionRuleTest, AgesAreReadAsWrittenAndNothingElse)
{
    struct Case {
        const char* text;
        int amount;
        RetentionRule::Unit unit;
    };
    for (const Case& c : {Case{"365d", 365, RetentionRule::Unit::Days}, Case{"12m", 12, RetentionRule::Unit::Months},
                          Case{" 1y ", 1, RetentionRule::Unit::Years}}) {
        const std::optional<RetentionRule> rule = ParseRetentionAge(QLatin1String(c.text));
        ASSERT_TRUE(rule) << c.text;
        EXPECT_EQ(rule->amount, c.amount);
        EXPECT_EQ(rule->unit, c.unit);
        EXPECT_EQ(ParseRetentionAge(RetentionAgeText(*rule)), rule);
    }
    for (const char* bad : {"", "0d", "-1y", "1w", "1.5y", "y", "10001d", "1 y", "1Y"})
        EXPECT_FALSE(ParseRetentionAge(QLatin1String(bad))) << bad;
}

// The limit is wall-clock calendar arithmetic: a month back from the 31st
// is the end of the shorter month, a year back from a leap day is the 28th,
// and across a change of daylight-saving time (here: Europe/Berlin, which
// went to summer time on 31 March 2024) a day is a calendar day, not 24
// hours.
class RetentionTimeTest : public KeepingTest {
protected:
    void SetUp() override
    {
        KeepingTest::SetUp();
        m_oldZone = qgetenv("TZ");
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }
    void TearDown() override
    {
        qputenv("TZ", m_oldZone);
        tzset();
    }
    QByteArray m_oldZone;
};

TEST_F(RetentionTimeTest, OldIsTheWallClockTimeBackInCalendarDaysMonthsAndYears)
{
    Archive({
        CallAt(0, 2023, 2, 28, 12, 0),  // 0
        CallAt(1, 2024, 2, 28, 11, 59), // 1
        CallAt(2, 2024, 2, 29, 12, 0),  // 2: the leap day
        CallAt(3, 2024, 3, 1, 12, 0),   // 3
        CallAt(4, 2024, 3, 30, 10, 0),  // 4: the day before summer time
        CallAt(5, 2024, 3, 31, 10, 0),  // 5: its first day
        CallAt(6, 2040, 1, 1, 0, 0),    // 6: out of the keys' range
    });
    auto rule = [](int amount, RetentionRule::Unit unit) {
        RetentionRule r;
        r.amount = amount;
        r.unit = unit;
        r.keepImportant = false;
        return r;
    };
    using U = RetentionRule::Unit;
    struct Case {
        const char* what;
        RetentionRule rule;
        QDateTime now;
        QList<int> old;
    };
    const Case cases[] = {
        // A year back from 28 Feb 2025 12:00 is 28 Feb 2024 12:00.
        {"1y before a leap day", rule(1, U::Years), QDateTime(QDate(2025, 2, 28), QTime(12, 0)), {0, 1}},
        {"1y after a leap day", rule(1, U::Years), QDateTime(QDate(2025, 3, 1), QTime(12, 0)), {0, 1, 2}},
        // A year back from the leap day itself is 28 Feb 2023.
        {"1y on a leap day", rule(1, U::Years), QDateTime(QDate(2024, 2, 29), QTime(12, 1)), {0}},
        // A month back from 31 March is 29 February.
        {"1m from the 31st", rule(1, U::Months), QDateTime(QDate(2024, 3, 31), QTime(12, 0)), {0, 1}},
        {"1m a minute later", rule(1, U::Months), QDateTime(QDate(2024, 3, 31), QTime(12, 1)), {0, 1, 2}},
        // 30 calendar days back from 29 April 10:00 (summer time) is 30 March
        // 10:00 (winter time): that call is exactly the limit, not old; 720
        // hours back would be 09:00 and agree, 30 days of 24 hours less one
        // would not.
        {"30d across summer time", rule(30, U::Days), QDateTime(QDate(2024, 4, 29), QTime(10, 0)), {0, 1, 2, 3}},
        {"30d a minute later", rule(30, U::Days), QDateTime(QDate(2024, 4, 29), QTime(10, 1)), {0, 1, 2, 3, 4}},
        // A day back from 31 March 10:30 (summer time) is 30 March 10:30; 24
        // hours back would be 09:30 and keep call 4.
        {"1d on the short day", rule(1, U::Days), QDateTime(QDate(2024, 3, 31), QTime(10, 30)), {0, 1, 2, 3, 4}},
        {"far in the future", rule(1, U::Days), QDateTime(QDate(2050, 1, 1), QTime(0, 0)), {0, 1, 2, 3, 4, 5}},
        {"off", rule(0, U::Days), QDateTime(QDate(2050, 1, 1), QTime(0, 0)), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RetentionPlan plan;
        QString error;
        ASSERT_TRUE(PlanRetention(Db(), c.rule, c.now, &plan, &error)) << qPrintable(error);
        EXPECT_EQ(Numbers(plan.ids), c.old);
    }
    RetentionPlan plan;
    ASSERT_TRUE(PlanRetention(Db(), rule(1, U::Years), QDateTime(QDate(2025, 3, 1), QTime(12, 0)), &plan));
    EXPECT_EQ(plan.oldest, QStringLiteral("2023/02/28 12:00"));
    EXPECT_EQ(plan.newest, QStringLiteral("2024/02/29 12:00"));
}

TEST_F(KeepingTest, RetentionKeepsEveryExceptionAndGivesTheSpaceBack)
{
    std::vector<CallRecord> calls;
    for (int n = 0; n < 8; ++n)
        calls.push_back(CallAt(n, 2020 + n / 4, 3, 1 + n, 9, 0, /*important=*/n == 2));
    // Call 7 is recent and shares call 0's recording: that file stays.
    calls[7].setDateTime(2024, 6, 1, 9, 0);
    Card card(m_temp.filePath(QStringLiteral("card")));
    for (int n = 0; n < 8; ++n)
        card.Add(calls[std::size_t(n)], Content(n == 7 ? 0 : n));
    ASSERT_TRUE(card.Write());
    ASSERT_EQ(card.ArchiveInto(m_archive).added, 8);
    ASSERT_TRUE(m_reader.Open(m_archive));
    m_ids = m_reader.OrderedIds(ArchiveFilter(), 3, false); // by date: 0..7 as numbered
    ASSERT_EQ(m_ids.size(), 8);
    // Grow the database, so that deleting gives pages back.
    for (const qint64 id : m_ids)
        ASSERT_TRUE(SetNote(m_reader.Database(), id, QString(20000, u'n')));
    const Tag keep = EnsureTag(Db(), QStringLiteral("Keep"));
    ASSERT_EQ(AddTagToCalls(Db(), {m_ids[3]}, keep.id), 1);
    ASSERT_EQ(SetProtected(Db(), {m_ids[1]}, true), 1);

    RetentionRule rule;
    rule.amount = 2;
    rule.unit = RetentionRule::Unit::Years;
    rule.keepTag = QStringLiteral("keep");
    rule.keepImportant = true;
    const QDateTime now(QDate(2024, 7, 1), QTime(12, 0));
    RetentionPlan plan;
    ASSERT_TRUE(PlanRetention(Db(), rule, now, &plan));
    // 0..3 are from 2020 and 4..6 from 2021; 1 protected, 2 important, 3 tagged.
    EXPECT_EQ(Numbers(plan.ids), (QList<int>{0, 4, 5, 6}));
    const QList<qint64> planned = plan.ids;

    // A tag that the rule keeps must exist: else nothing runs.
    RetentionRule gone = rule;
    gone.keepTag = QStringLiteral("Nonesuch");
    QString error;
    EXPECT_FALSE(PlanRetention(Db(), gone, now, &plan, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("Nonesuch"))) << qPrintable(error);
    m_reader.Close();

    const int pagesBefore = RawDatabase(m_archive).Value(QStringLiteral("PRAGMA page_count")).toInt();
    const QStringList filesBefore = StoredFiles(m_archive);
    const RetentionResult result = RunRetention(m_archive, rule, now, 0);
    EXPECT_EQ(result.deletion.outcome, DeletionResult::Outcome::Done);
    EXPECT_EQ(result.plan.ids, planned);
    EXPECT_EQ(result.deletion.callsDeleted, 4);
    EXPECT_EQ(result.deletion.recordingsRemoved, 3) << "call 0's recording is call 7's too";
    EXPECT_EQ(StoredFiles(m_archive).size(), filesBefore.size() - 3);
    EXPECT_TRUE(ArchiveProblems(m_archive).isEmpty());
    RawDatabase raw(m_archive);
    EXPECT_EQ(raw.Count(), 4);
    EXPECT_EQ(raw.Value(QStringLiteral("PRAGMA freelist_count")), QStringLiteral("0"));
    EXPECT_LT(raw.Value(QStringLiteral("PRAGMA page_count")).toInt(), pagesBefore);
}

} // namespace
