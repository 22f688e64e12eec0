// A big card into an empty archive goes in without the list's indexes and
// makes them again at its end; a run killed before that leaves their
// definitions, and the next run makes them. The calls are found again when
// the card comes back, in a card's order and in any order.
#include "archive/ArchiveDatabase.h"
#include "archive/ArchiveFolder.h"
#include "archive/Archiver.h"
#include "archive/ArchiveReader.h"
#include "archive/DeferredIndexes.h"
#include "calllog/CallList.h"
#include "support/CallRecords.h"

#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

using kp::archive::ArchiveDatabase;

// The calls table's indexes by name, with their definitions.
QStringList Indexes(const QString& path)
{
    ArchiveDatabase db;
    EXPECT_TRUE(db.Open(path, ArchiveDatabase::Mode::Read));
    QSqlQuery q(db.Connection());
    EXPECT_TRUE(q.exec(QStringLiteral("SELECT name, COALESCE(sql, '') FROM sqlite_master WHERE type = 'index' AND "
                                      "tbl_name = 'calls' ORDER BY name")));
    QStringList indexes;
    while (q.next())
        indexes << q.value(0).toString() + QLatin1Char('=') + q.value(1).toString();
    return indexes;
}

qint64 Deferred(const QString& path)
{
    ArchiveDatabase db;
    EXPECT_TRUE(db.Open(path, ArchiveDatabase::Mode::Read));
    QSqlQuery q(db.Connection());
    return q.exec(QStringLiteral("SELECT COUNT(*) FROM deferred_indexes")) && q.next() ? q.value(0).toLongLong() : -1;
}

// Looks at the archive's indexes halfway through a run.
class Halfway : public kp::Progress {
public:
    explicit Halfway(QString path) : m_path(std::move(path)) { }
    void SetSteps(qint64 done, qint64 total) override
    {
        if (done == total / 2)
            indexes = Indexes(m_path).size();
    }
    void SetPos(int) override { }
    void PumpPendingMessages() override { }
    void SetStatusText(const QString&) override { }
    bool IsCancelled() const override { return false; }
    void EnableCancel(bool) override { }
    qsizetype indexes = -1;

private:
    QString m_path;
};

TEST(BulkArchive, TheListsIndexesComeBackAfterABigRunAndAfterAKilledOne)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString folder = temp.filePath(QStringLiteral("archive")) + QLatin1Char('/');
    const QString fresh = temp.filePath(QStringLiteral("fresh.sqlite"));
    {
        ArchiveDatabase db;
        ASSERT_TRUE(db.Open(fresh, ArchiveDatabase::Mode::Write));
    }
    const QStringList expected = Indexes(fresh);
    ASSERT_GE(expected.size(), 9);

    // A card's calls, newest first as the list gives them.
    kp::archive::ArchiveRequest request;
    const int calls = int(kp::archive::kDeferIndexesFrom) + 500;
    for (int n = 0; n < calls; ++n)
        request.calls.push_back(kptest::MakeCall(n));
    std::stable_sort(request.calls.begin(), request.calls.end(), [](const CallRecord& a, const CallRecord& b) {
        return CCallList::DateTimeText(a) > CCallList::DateTimeText(b);
    });
    request.root = temp.path() + QLatin1Char('/');
    request.archiveFolder = folder;
    request.lockTimeoutMs = 0;
    const QString path = kp::archive::DatabasePath(folder);
    Halfway halfway(path);
    kp::archive::ArchiveSummary summary = kp::archive::Archiver(&halfway).Run(request);
    ASSERT_EQ(summary.outcome, kp::archive::ArchiveSummary::Outcome::Done) << summary.error.toStdString();
    EXPECT_EQ(summary.added, calls);
    EXPECT_EQ(halfway.indexes, 1) << "only the identity's index while the rows go in";
    EXPECT_EQ(Indexes(path), expected);
    EXPECT_EQ(Deferred(path), 0);

    // The same card again, then in another order: nothing is new.
    summary = kp::archive::Archiver().Run(request);
    EXPECT_EQ(summary.added, 0);
    EXPECT_EQ(summary.alreadyArchived, calls);
    std::shuffle(request.calls.begin(), request.calls.end(), std::mt19937(7));
    summary = kp::archive::Archiver().Run(request);
    EXPECT_EQ(summary.added, 0);
    EXPECT_EQ(summary.alreadyArchived, calls);

    // Killed with the indexes dropped: the next run, however small, makes
    // them again.
    {
        ArchiveDatabase db;
        ASSERT_TRUE(db.Open(path, ArchiveDatabase::Mode::Write));
        QString error;
        ASSERT_TRUE(kp::archive::DeferIndexes(db.Connection(), &error)) << error.toStdString();
    }
    EXPECT_LT(Indexes(path).size(), expected.size());
    EXPECT_EQ(Deferred(path), expected.size() - 1) << "all but the identity's";
    kp::archive::ArchiveRequest one = request;
    one.calls = {kptest::MakeCall(calls + 1)};
    summary = kp::archive::Archiver().Run(one);
    ASSERT_EQ(summary.outcome, kp::archive::ArchiveSummary::Outcome::Done) << summary.error.toStdString();
    EXPECT_EQ(summary.added, 1);
    EXPECT_EQ(Indexes(path), expected);
    EXPECT_EQ(Deferred(path), 0);

    kp::archive::ArchiveReader reader;
    ASSERT_TRUE(reader.Open(folder));
    kp::archive::ArchiveFilter filter;
    filter.search = QStringLiteral("7000123");
    EXPECT_EQ(reader.OrderedIds(filter, CCallList::ColDateTime, true).size(), 1) << "found through the search index";
}

} // namespace
