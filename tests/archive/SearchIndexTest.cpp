// The archive's search through its substring index finds exactly what a
// test of every row finds, and the list's keystrokes never wait for an old
// query: on real SQLite files in a temporary folder.
#include "archive/ArchiveDatabase.h"
#include "archive/ArchiveFilter.h"
#include "archive/ArchiveFolder.h"
#include "archive/ArchiveReader.h"
#include "archive/ArchiveTableModel.h"
#include "archive/ArchiveTags.h"
#include "archive/CallPages.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using kp::archive::ArchiveFilter;
using kp::archive::SearchPlan;

namespace {

// The tests write calls straight into the database through one connection and read them through
// the search, and some through a reader with a second connection to the same folder. Changes made
// on one side must therefore be seen on the other.
class SearchIndexTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temp.isValid());
        // The folder is passed on with its closing slash, and the same string later opens the
        // readers, so both sides reach the same database file.
        m_folder = m_temp.path() + QLatin1Char('/');
        ASSERT_TRUE(m_db.Open(kp::archive::DatabasePath(m_folder), kp::archive::ArchiveDatabase::Mode::Write));
    }

    // A call with `caller` and, when not empty, `note` (folded as the page
    // saves it). Its time orders the calls as they are added.
    qint64 Add(const QString& caller, const QString& note)
    {
        QSqlQuery q(m_db.Connection());
        // This is a plain insert that tells no index about the new row. The tests still expect it
        // to be found through the index, so the database has to keep the two together by itself.
        q.prepare(QStringLiteral(
            "INSERT INTO calls (call_type, recorded, important, call_time, call_time_key, caller_id, call_duration, "
            "rec_duration, file_name, recording_sha256, recording_size, recording_mtime_ns, note) VALUES (2, 0, 0, "
            "?, ?, ?, 0, 0, '', '', 0, 0, '')"));
        // The first call gets 2024/01/01 00:01 with the key 1, the sixtieth 01:00 with the key 60.
        // The counter moves on just after the key is bound, so text and key of one call agree.
        q.addBindValue(QDateTime(QDate(2024, 1, 1), QTime(0, 0))
                           .addSecs(60 * m_next)
                           .toString(QStringLiteral("yyyy/MM/dd HH:mm")));
        q.addBindValue(m_next++);
        q.addBindValue(caller);
        EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
        const qint64 id = q.lastInsertId().toLongLong();
        // SetNote writes the folded text along with the note, which the insert above doesn't do. A
        // call without a note keeps the empty text from the insert.
        if (!note.isEmpty()) {
            EXPECT_TRUE(kp::archive::SetNote(m_db, id, note));
        }
        return id;
    }

    // Runs one search under a chosen plan. The plan may change how the rows are found but not
    // which, and sorting by id makes the results of two plans comparable as lists.
    QList<qint64> Ids(const QString& search, SearchPlan plan)
    {
        ArchiveFilter filter;
        filter.search = search;
        const kp::archive::SqlCondition condition = kp::archive::FilterCondition(filter, plan);
        QSqlQuery q(m_db.Connection());
        // The condition brings its own WHERE, and its placeholders are filled in the order of its
        // values. Keeping the two in step is up to FilterCondition.
        q.prepare(QStringLiteral("SELECT id FROM calls ") + condition.where + QStringLiteral(" ORDER BY id"));
        for (const QVariant& value : condition.values)
            q.addBindValue(value);
        EXPECT_TRUE(q.exec()) << search.toStdString() << ": " << q.lastError().text().toStdString();
        QList<qint64> ids;
        while (q.next())
            ids << q.value(0).toLongLong();
        return ids;
    }

    // Members are destroyed in reverse order, so the database goes before the temporary folder
    // that holds its file. Moving m_db above m_temp would turn that round.
    QTemporaryDir m_temp;
    QString m_folder;
    kp::archive::ArchiveDatabase m_db;
    qint64 m_next = 1;
};

TEST_F(SearchIndexTest, TheIndexFindsExactlyWhatATestOfEveryRowFinds)
{
    struct Call {
        const char* caller;
        const char* note;
    };
    // The texts are chosen for their edges: "%" and "_" are wildcards of LIKE, quotes have a
    // meaning in SQL and in search expressions, the emoji lies outside the 16-bit range, and the
    // ninth note has a ligature and a combining accent that must be found as "file" and "ete". The
    // number 888 followed by the note "9 danach" tests the border between two fields.
    const std::vector<Call> calls = {
        {"02071234567", "Überweisung offen"},
        {"5550142", "Café au lait"},
        {"888", "9 danach"},
        {"", "ÄRGER mit der Straße"},
        {"999", "100% sicher, a_b"},
        {"0207", "it's \"quoted\""},
        {"1", "emoji 😀 hier"},
        {"42", "x"},
        {"2", "ﬁle e\u0301te"},
        {"77777", ""},
        {"", "rechnung 2071"},
    };
    std::vector<qint64> ids;
    for (const Call& call : calls)
        ids.push_back(Add(QString::fromUtf8(call.caller), QString::fromUtf8(call.note)));
    // A tag found like a word, though the index has only numbers and notes.
    const kp::archive::Tag tag = kp::archive::EnsureTag(m_db.Connection(), QStringLiteral("Kundenbüro"));
    // An id of 0 would mean that no tag was made, and tagging with it would prove nothing.
    ASSERT_NE(tag.id, 0);
    ASSERT_EQ(kp::archive::AddTagToCalls(m_db.Connection(), {ids[10]}, tag.id), 1);
    // A note changed and one call gone: the index follows both.
    ASSERT_TRUE(kp::archive::SetNote(m_db, ids[7], QStringLiteral("xylophon")));
    // The row is deleted by plain SQL, again without a word to the index. Its number 77777 is the
    // sole one containing 7777, so an entry left behind would be easy to see.
    ASSERT_TRUE(QSqlQuery(m_db.Connection()).exec(QStringLiteral("DELETE FROM calls WHERE id = %1").arg(ids[9])));

    // The terms run from one character to whole words, since short ones may need another way than
    // the index. Some mix a number with punctuation, and "buro 2071" needs a tag and a note
    // together to find its call.
    const QStringList searches = {
        QStringLiteral("uberweisung"), QStringLiteral("cafe"),       QStringLiteral("CAFÉ"),
        QStringLiteral("2"),           QStringLiteral("20"),         QStringLiteral("207"),
        QStringLiteral("0207-123"),    QStringLiteral("(020) 7123"), QStringLiteral("34"),
        QStringLiteral("3 4"),         QStringLiteral("%"),          QStringLiteral("_"),
        QStringLiteral("a_b"),         QStringLiteral("100%"),       QStringLiteral("'"),
        QStringLiteral("\""),          QStringLiteral("\"quoted\""), QStringLiteral("😀"),
        QStringLiteral("😀 hier"),      QStringLiteral("x"),          QStringLiteral("xyl"),
        QStringLiteral("é"),           QStringLiteral("ete"),        QStringLiteral("file"),
        QStringLiteral("strasse"),     QStringLiteral("ß"),          QStringLiteral("arg"),
        QStringLiteral("' OR 1=1 --"), QStringLiteral("2071"),       QStringLiteral("20712"),
        QStringLiteral("a"),           QStringLiteral("ung 2071"),   QStringLiteral("kundenburo"),
        QStringLiteral("buro 2071"),   QStringLiteral("nde"),
    };
    for (const QString& search : searches) {
        // The scan tests every row and so serves as the expected answer. The two indexed plans and
        // the count, which takes its own way through SqlListSource, must all agree with it.
        const QList<qint64> scan = Ids(search, SearchPlan::Scan);
        EXPECT_EQ(Ids(search, SearchPlan::Indexed), scan) << search.toStdString();
        EXPECT_EQ(Ids(search, SearchPlan::IndexedInOrder), scan) << search.toStdString();
        ArchiveFilter filter;
        filter.search = search;
        kp::archive::SqlListSource source(m_db.Connection());
        QString error;
        EXPECT_EQ(source.Count(filter, &error), scan.size()) << search.toStdString() << error.toStdString();
    }
    // What the user meant, spelt out for a few.
    EXPECT_EQ(Ids(QStringLiteral("uberweisung"), SearchPlan::Indexed), QList<qint64>{ids[0]});
    EXPECT_EQ(Ids(QStringLiteral("cafe"), SearchPlan::Indexed), QList<qint64>{ids[1]});
    // Joined without a border, 888 and "9 danach" would read "8889 danach" and contain 889.
    EXPECT_EQ(Ids(QStringLiteral("889"), SearchPlan::Indexed), QList<qint64>{}) << "not across number and note";
    EXPECT_EQ(Ids(QStringLiteral("x"), SearchPlan::Indexed), QList<qint64>{ids[7]});
    EXPECT_EQ(Ids(QStringLiteral("kundenburo"), SearchPlan::Indexed), QList<qint64>{ids[10]}) << "by its tag";
    EXPECT_EQ(Ids(QStringLiteral("7777"), SearchPlan::Indexed), QList<qint64>{}) << "a deleted call";
}

TEST_F(SearchIndexTest, PagesSoughtFromAKeyJoinUpToTheWholeOrder)
{
    // Few distinct keys, so that pages start inside runs of equal keys.
    for (int i = 0; i < 95; ++i)
        Add(QString::number(i % 4), i % 3 == 0 ? QStringLiteral("note %1").arg(i % 5) : QString());
    kp::archive::ArchiveReader reader;
    ASSERT_TRUE(reader.Open(m_folder));
    // Tags on some calls: the Tags order reads the untagged calls by id and
    // sorts the tagged ones.
    const QList<qint64> all = reader.OrderedIds(ArchiveFilter(), 3, false);
    // Tag b is made before tag a, so the order of their ids is the reverse of their names, and
    // sorting by id instead of name would show. The positions 0, 5, 10 and 2, 7, 12 never meet, so
    // no call gets both tags: 19 have a, 19 have b and 57 have none.
    for (const QString& name : {QStringLiteral("b"), QStringLiteral("a")}) {
        const kp::archive::Tag tag = kp::archive::EnsureTag(m_db.Connection(), name);
        QList<qint64> tagged;
        for (qsizetype i = name == QLatin1String("a") ? 0 : 2; i < all.size(); i += 5)
            tagged << all[i];
        ASSERT_GT(kp::archive::AddTagToCalls(m_db.Connection(), tagged, tag.id), 0);
    }
    kp::archive::SqlListSource source(reader.Database().Connection());
    for (const QString& search : {QString(), QStringLiteral("note"), QStringLiteral("1")}) {
        for (int column = 0; column < kp::archive::ArchiveColumnCount; ++column) {
            for (const bool descending : {false, true}) {
                kp::archive::ListQuery query;
                query.filter.search = search;
                query.column = column;
                query.descending = descending;
                // The whole order, read in one go, is what the pages put together have to equal.
                const QList<qint64> expected = reader.OrderedIds(query.filter, column, descending);
                QList<qint64> paged;
                // An empty key asks for the start of the list. After that each page begins behind
                // the last call of the one before.
                std::optional<kp::archive::ListKey> after;
                kp::archive::ListPage page;
                QString error;
                // A page with fewer than 7 calls is the last one: all 95 calls make 13 full pages
                // and one of 4. When the total divides by 7, one more page is asked for and comes
                // back empty.
                do {
                    ASSERT_TRUE(source.Page(query, after, 0, 7, &page, &error)) << error.toStdString();
                    for (const auto& call : page.calls)
                        paged << call.id;
                    // An empty page has no last key to take, so the check has to come first.
                    if (!page.keys.empty())
                        after = page.keys.back();
                } while (page.calls.size() == 7);
                // With four callers for 95 calls, many pages end among equal numbers. A key made
                // of the sorted value alone would repeat or skip calls there, and either would
                // make the lists differ.
                EXPECT_EQ(paged, expected) << "column " << column << " search " << search.toStdString();
                // A page reached by passing over calls from a key.
                if (expected.size() > 20) {
                    // The first page holds positions 0 to 2, so its last key stands for position
                    // 2. Passing over ten calls skips 3 to 12, and the next one is position 13.
                    // Lists of 20 calls or fewer are left out, so that this position is well
                    // inside.
                    ASSERT_TRUE(source.Page(query, std::nullopt, 0, 3, &page, &error));
                    kp::archive::ListPage later;
                    ASSERT_TRUE(source.Page(query, page.keys.back(), 10, 2, &later, &error));
                    ASSERT_EQ(later.calls.size(), 2u);
                    EXPECT_EQ(later.calls[0].id, expected[13]) << "column " << column;
                }
            }
        }
    }
}

TEST_F(SearchIndexTest, TheListCountsAgainWhenTheCallsChanged)
{
    for (int i = 0; i < 250; ++i)
        Add(QStringLiteral("555%1").arg(i), QString());
    kp::archive::ArchiveReader reader;
    ASSERT_TRUE(reader.Open(m_folder));
    kp::archive::ArchiveTableModel model;
    model.SetReader(&reader);
    for (const QString& search : {QString(), QStringLiteral("555")}) {
        ArchiveFilter filter;
        filter.search = search;
        ASSERT_TRUE(model.SetFilter(filter));
        const int before = model.rowCount();
        // The call is written through the fixture's connection and not the reader's, so nothing in
        // this process tells the model about it.
        Add(QStringLiteral("5559999"), QString()); // another program archives a call
        // The filter is the same as before, and the model must still not answer with a count it
        // remembers. The number 5559999 fits both searches, so each count grows by one.
        ASSERT_TRUE(model.SetFilter(filter));
        EXPECT_EQ(model.rowCount(), before + 1) << search.toStdString();
    }
}

TEST_F(SearchIndexTest, ANewKeystrokeWinsOverTheQueryStillRunning)
{
    // Enough calls that a search of one digit takes a while to count.
    ASSERT_TRUE(QSqlQuery(m_db.Connection())
                    .exec(QStringLiteral(
                        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60000) "
                        "INSERT INTO calls (call_type, recorded, important, call_time, call_time_key, caller_id, "
                        "call_duration, rec_duration, file_name, recording_sha256, recording_size, "
                        "recording_mtime_ns, note) SELECT 2, 0, 0, '2024/01/01 00:00', i, "
                        "CAST(1000000000 + i * 7919 AS TEXT), 0, 0, '', '', 0, 0, '' FROM n")));
    // This is the one call the last keystroke below should find among 60000 others, and it brings
    // the total to 60001.
    const qint64 rare = Add(QStringLiteral("5550199"), QStringLiteral("Rückruf"));

    // A query interrupted from another thread stops with an error, and the
    // connection answers the next one.
    {
        ArchiveFilter slow;
        slow.search = QStringLiteral("7 q"); // no index for either term: every row is tested
        // The source lives on the counting thread's stack while this thread calls Interrupt on it.
        // The mutex covers both the pointer and the call through it, so the source can't be
        // destroyed in the middle of an interrupt.
        std::mutex mutex;
        kp::archive::SqlListSource* shared = nullptr;
        std::atomic<bool> finished{false};
        int failures = 0;
        // A failed count is negative as well, so -2 marks that the last count was not reached, for
        // example because the archive didn't open.
        qint64 after = -2;
        std::thread counting([&] {
            // A Qt database connection may be used just in the thread that made it, so the
            // counting thread opens its own reader.
            kp::archive::ArchiveReader own;
            if (!own.Open(m_folder))
                return finished.store(true);
            kp::archive::SqlListSource source(own.Database().Connection());
            {
                const std::lock_guard<std::mutex> lock(mutex);
                shared = &source;
            }
            // An interrupt that comes between two queries stops nothing, so the count is repeated
            // until one is hit. The limit of 500 keeps the test from running for ever if
            // interrupting has no effect.
            for (int i = 0; i < 500 && failures == 0; ++i) {
                QString error;
                if (source.Count(slow, &error) < 0)
                    ++failures;
            }
            {
                // The pointer is taken back before the last count, so that no further interrupt
                // can reach it.
                const std::lock_guard<std::mutex> lock(mutex);
                shared = nullptr;
            }
            QString error;
            after = source.Count(ArchiveFilter(), &error);
            finished.store(true);
        });
        // The interrupts are repeated until the thread is done, because this side can't see when a
        // query is really running. The lock is released before each yield to let the other thread
        // withdraw the pointer.
        while (!finished.load()) {
            {
                const std::lock_guard<std::mutex> lock(mutex);
                if (shared)
                    shared->Interrupt();
            }
            std::this_thread::yield();
        }
        counting.join();
        // The plain counters are read after the join, when the other thread can no longer change
        // them. The loop there ends with the first failure, so 1 means that an interrupt was felt.
        EXPECT_EQ(failures, 1);
        EXPECT_EQ(after, 60001);
    }

    kp::archive::ArchiveReader reader;
    ASSERT_TRUE(reader.Open(m_folder));
    kp::archive::ArchiveTableModel model;
    model.SetReader(&reader);
    model.SetFilter(ArchiveFilter());
    // The spies are set up after the first filter, so its reset isn't counted with those of the
    // keystrokes.
    QSignalSpy finished(&model, &kp::archive::ArchiveTableModel::queryFinished);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    // Keystrokes faster than their queries: only the last one is shown.
    for (const char* text : {"7", "7 q", "5", "55", "555", "5550", "55501", "555019"}) {
        ArchiveFilter filter;
        filter.search = QString::fromLatin1(text);
        // The eight requests follow each other without a return to the event loop, so results of
        // the earlier ones can't be shown in between and have to be dropped later.
        model.RequestFilter(filter);
    }
    ASSERT_TRUE(finished.wait(10000));
    // A late signal from an outdated query would be delivered here and raise the counts checked
    // next.
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(resets.size(), 1);
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.IdAt(0), rare);
    EXPECT_FALSE(model.IsQuerying());

    // Many calls found: the first page is shown at once, the count after it.
    QSignalSpy counted(&model, &kp::archive::ArchiveTableModel::countChanged);
    finished.clear();
    ArchiveFilter common;
    common.search = QStringLiteral("7");
    model.RequestFilter(common);
    ASSERT_TRUE(finished.wait(10000));
    // The count may arrive together with the first page or after it, depending on the machine's
    // speed, and both are right. Until it is known the list is just one page long.
    if (!model.CountKnown()) {
        EXPECT_EQ(model.rowCount(), kp::archive::ArchiveTableModel::kPageSize);
        ASSERT_TRUE(counted.wait(10000));
    }
    EXPECT_TRUE(model.CountKnown());
    QString error;
    // The model's final length is compared with a count made directly on the database, and not
    // with a number worked out by hand.
    EXPECT_EQ(model.rowCount(), kp::archive::SqlListSource(reader.Database().Connection()).Count(common, &error));
    EXPECT_NE(model.CallAt(model.rowCount() - 1), nullptr) << "the last row, sought from the list's end";

    // The controls' own queries, as the page makes them: the first page at
    // once, its count on the list's thread.
    model.SetCountInBackground(true);
    counted.clear();
    common.search = QStringLiteral("5");
    ASSERT_TRUE(model.SetFilter(common));
    // No event loop has run since SetFilter returned, so a count made on the other thread can't
    // have been taken in yet. The checks on the first page must stay ahead of the wait below,
    // which lets it arrive.
    EXPECT_EQ(model.rowCount(), kp::archive::ArchiveTableModel::kPageSize);
    EXPECT_FALSE(model.CountKnown());
    ASSERT_TRUE(counted.wait(10000));
    EXPECT_EQ(model.rowCount(), kp::archive::SqlListSource(reader.Database().Connection()).Count(common, &error));
}

} // namespace
