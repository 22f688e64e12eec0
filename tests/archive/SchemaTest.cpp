// The archive's database: its schema brought up from every released version
// equals a new one, files that are not (or not yet) this program's archive,
// the order of the list's columns, and notes.
#include "support/ArchiveTestSupport.h"

#include "support/RunProgram.h"

#include "archive/ArchiveBackup.h"
#include "archive/ArchiveDatabase.h"
#include "archive/ArchivedCall.h"
#include "archive/Archiver.h"
#include "archive/ArchiveReader.h"
#include "archive/CallPages.h"
#include "calllog/CallList.h"

#include <QSqlRecord>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

using namespace archivetest;
using kp::archive::ArchiveDatabase;

namespace {

// The source folder comes from the environment, so the test can run from another directory. With
// KP_TEST_SOURCE_DIR unset the path begins at /tests, and the tests that restore a dump then fail
// on the exit code of the shell.
QString FixturePath(const char* name)
{
    return qEnvironmentVariable("KP_TEST_SOURCE_DIR") + QStringLiteral("/tests/archive/fixtures/") +
        QLatin1String(name);
}

// Everything the schema is: each object's definition, and each table's
// columns with their types, NOT NULL flags, defaults and keys.
QStringList SchemaOf(const QString& databasePath)
{
    QStringList schema;
    const QString name = QStringLiteral("schema-of");
    {
        // The connection and its queries live in a block of their own, because Qt wants every
        // handle gone before removeDatabase takes the name away. The name is free again after each
        // call, so two calls can stand in one comparison.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(databasePath);
        db.open();
        QSqlQuery objects(db);
        // Sorting by type and name takes the order of creation out of the comparison, as an
        // upgraded file makes its objects in another order than a new one. The stored SQL is
        // compared as text, so an upgrade has to leave the same wording as a fresh schema and not
        // just an equivalent one.
        objects.exec(QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name"));
        QStringList tables;
        while (objects.next()) {
            schema << QStringLiteral("%1 %2 on %3: %4")
                          .arg(objects.value(0).toString(), objects.value(1).toString(), objects.value(2).toString(),
                               objects.value(3).toString());
            if (objects.value(0).toString() == QLatin1String("table"))
                tables << objects.value(1).toString();
        }
        for (const QString& table : tables) {
            QSqlQuery columns(db);
            columns.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table));
            while (columns.next()) {
                QStringList fields;
                for (int i = 0; i < columns.record().count(); ++i)
                    fields << columns.value(i).toString();
                schema << table + QStringLiteral(" column: ") + fields.join(QLatin1Char('|'));
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return schema;
}

// GoogleTest builds a new fixture object for each test, so each gets its own temporary folder.
// That is why the tests can all use names such as "archive", "card" and "new.sqlite" without
// finding each other's files.
class SchemaTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test's body from running, so no test writes to a path built
    // from an invalid folder.
    void SetUp() override { ASSERT_TRUE(m_temp.isValid()); }
    QString Path(const char* name) const { return m_temp.filePath(QLatin1String(name)); }
    // The archive folder `name` with the database of the SQL dump `fixture`.
    QString FixtureArchive(const char* fixture, const char* name) const
    {
        const QString folder = Path(name);
        // The sqlite3 program creates the database file but not the folder around it, so the
        // folder has to be there first.
        QDir().mkpath(folder);
        // The arguments after the script become $0 and $1 of the shell, so paths with spaces or
        // quotes need no escaping. Both sh and sqlite3 must be found on the machine that runs the
        // tests.
        const kptest::ProgramRun restore =
            kptest::RunProgram(QStringLiteral("sh"),
                               {QStringLiteral("-c"), QStringLiteral("sqlite3 \"$0\" < \"$1\""),
                                kp::archive::DatabasePath(folder), FixturePath(fixture)});
        // ASSERT_EQ can't be used in a function that returns a value. After a failed restore the
        // test therefore goes on with the returned folder, and the message printed here is the one
        // to read first.
        EXPECT_EQ(restore.exitCode, 0) << restore.err.constData();
        return folder;
    }

    QTemporaryDir m_temp;
};

TEST_F(SchemaTest, ADatabaseOfEveryReleasedVersionComesUpEqualToANewOne)
{
    {
        // The new database is the yardstick for the upgraded ones. Its block ends before SchemaOf
        // opens the same file through a connection of its own.
        ArchiveDatabase fresh;
        ASSERT_TRUE(fresh.Open(Path("new.sqlite"), ArchiveDatabase::Mode::Write));
        EXPECT_EQ(fresh.SchemaVersion(), ArchiveDatabase::CurrentSchemaVersion());
        EXPECT_TRUE(fresh.IsWritable());
    }
    const QStringList expected = SchemaOf(Path("new.sqlite"));
    // SchemaOf gives an empty list when it can read nothing, and two empty lists would compare
    // equal. This check keeps the comparisons below from passing that way.
    ASSERT_FALSE(expected.isEmpty());

    // Released versions, as their program left them (an SQL dump each).
    for (const char* fixture : {"archive-v1.sql", "archive-v2.sql", "archive-v5.sql"}) {
        SCOPED_TRACE(fixture);
        // The fixture's name stays in the file's name, as in archive-v1.sql.sqlite, so the three
        // databases lie side by side and the first can be opened again after the loop.
        const QString old = m_temp.filePath(QLatin1String(fixture) + QStringLiteral(".sqlite"));
        const kptest::ProgramRun restore = kptest::RunProgram(
            QStringLiteral("sh"),
            {QStringLiteral("-c"), QStringLiteral("sqlite3 \"$0\" < \"$1\""), old, FixturePath(fixture)});
        ASSERT_EQ(restore.exitCode, 0) << restore.err.constData();
        {
            ArchiveDatabase db;
            QString error;
            // Nothing but opening for writing is asked for here: Open itself has to bring the old
            // schema up to date.
            ASSERT_TRUE(db.Open(old, ArchiveDatabase::Mode::Write, &error)) << qPrintable(error);
            EXPECT_EQ(db.SchemaVersion(), ArchiveDatabase::CurrentSchemaVersion());
        }
        // The block above has ended, so the comparison reads what is stored in the file and not
        // the state of an open database object.
        EXPECT_EQ(SchemaOf(old), expected);
    }

    // The calls come through, their notes folded for the search.
    const QString dir = m_temp.filePath(QStringLiteral("archive-v1.sql.sqlite"));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
    db.setDatabaseName(dir);
    ASSERT_TRUE(db.open());
    {
        QSqlQuery q(db);
        // The folded column drops case and accents and writes ß as ss: "Call back Straße 5" has to
        // become "call back strasse 5". A NULL and an empty text both read as an empty string
        // here, so the second call's line ends in two bars either way.
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT id, caller_id, note, note_folded FROM calls ORDER BY id")));
        QStringList rows;
        while (q.next())
            rows << QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                                q.value(3).toString()}
                        .join(QLatin1Char('|'));
        EXPECT_EQ(
            rows,
            (QStringList{QStringLiteral("1|02071234567|ÄRGER im Büro|arger im buro"), QStringLiteral("2|5550142||"),
                         QStringLiteral("3||Call back Straße 5|call back strasse 5")}));
    }
    db.close();
    // This handle belongs to the whole test and not to an inner block, so it is replaced by an
    // empty one before the connection's name is removed. Otherwise Qt would warn that the
    // connection is still in use.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
}

// An archive of the version before the table of archiving runs: its calls
// keep where they came from, their notes, tags and protection, the search
// finds them, and the next archiving run adds its own run beside theirs.
TEST_F(SchemaTest, AVersion5ArchiveKeepsItsCallsThroughTheMoveOfTheirRunsIntoATable)
{
    const QString folder = FixtureArchive("archive-v5.sql", "v5");
    kp::archive::ArchiveReader reader;
    QString error;
    // The reader gets the old archive as it is, with no writing run before it. The version checked
    // next shows that opening it here has already brought the schema up.
    ASSERT_TRUE(reader.Open(folder, &error)) << qPrintable(error);
    EXPECT_EQ(reader.Database().SchemaVersion(), ArchiveDatabase::CurrentSchemaVersion());

    // One line per call makes a difference readable in the test's output. A protected call without
    // a reason gives "protected: " and an unprotected one an empty field, so the two stay apart,
    // and the first eight digits are enough to tell the recordings' hashes from each other.
    auto shown = [](const kp::archive::ArchivedCall& c) {
        QStringList tags;
        for (const kp::archive::Tag& tag : c.tags)
            tags << tag.name;
        return QStringList{QString::number(c.id),
                           c.callerId,
                           c.cardLabel,
                           c.cardRoot,
                           c.archivedAt,
                           c.note,
                           c.isProtected ? QStringLiteral("protected: ") + c.protectReason : QString(),
                           tags.join(QLatin1Char('+')),
                           c.recordingSha256.left(8)}
            .join(QLatin1Char('|'));
    };
    QStringList calls;
    for (const kp::archive::ArchivedCall& c : reader.Fetch({1, 2, 3, 4}))
        calls << shown(c);
    // Calls 1 and 2 share one card and time, calls 3 and 4 another, so the four calls stand for
    // two runs. Call 4 has two tags, and their order in "Büro+Kunde" is part of what is checked.
    EXPECT_EQ(calls,
              (QStringList{
                  QStringLiteral("1|02071234567|RECORDER|/media/user/RECORDER/|2024-03-15T18:02:11.412Z|"
                                 "Ärger im Büro|protected: Streitfall|Kunde|9f86d081"),
                  QStringLiteral("2|5550142|RECORDER|/media/user/RECORDER/|2024-03-15T18:02:11.412Z|||Kunde|"),
                  QStringLiteral("3||OFFICE|/media/anna/OFFICE/|2024-03-16T08:10:00.000Z|Call back Straße 5|||"
                                 "60303ae2"),
                  QStringLiteral("4|5550142|OFFICE|/media/anna/OFFICE/|2024-03-16T08:10:00.000Z|"
                                 "Müller, Rückruf|protected: |Büro+Kunde|"),
              }));
    {
        // The source works on the reader's connection, so its block has to end before the reader
        // is closed below.
        kp::archive::SqlListSource source(reader.Database().Connection());
        // Each search is answered from another place: "ruckruf" from the folded note of call 4,
        // "555" from the number of calls 2 and 4, and "kunde" from the tag on calls 1, 2 and 4.
        for (const auto& [search, count] : std::vector<std::pair<QString, qint64>>{
                 {QStringLiteral("ruckruf"), 1}, {QStringLiteral("555"), 2}, {QStringLiteral("kunde"), 3}}) {
            kp::archive::ArchiveFilter filter;
            filter.search = search;
            EXPECT_EQ(source.Count(filter, &error), count) << search.toStdString() << error.toStdString();
        }
    }
    // The reader lets go of the archive before the run below writes to it, and is opened again
    // afterwards to see the new call.
    reader.Close();

    // A new run: its card and time once, its call tagged by the rule.
    Card card(Path("card"));
    CallRecord call = MakeCall(7);
    call.setCallerNumber("5550142");
    card.Add(call);
    ASSERT_TRUE(card.Write());
    ASSERT_EQ(card.ArchiveInto(folder).added, 1);
    ASSERT_TRUE(reader.Open(folder));
    // The fixture holds the ids 1 to 4, so the one call just added is expected under id 5.
    const std::vector<kp::archive::ArchivedCall> added = reader.Fetch({5});
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].cardRoot, card.Root());
    // The test itself puts no tag on this call, so the one found here was added while archiving.
    EXPECT_EQ(added[0].tags.size(), 1);
    // Exactly three times are expected: one for each of the two old runs, not one for each of
    // their four calls, and then the time of the new run, which has to match what the call itself
    // reports.
    EXPECT_EQ(RawDatabase(folder).Column(QStringLiteral("SELECT archived_at FROM archive_runs ORDER BY id")),
              (QStringList{QStringLiteral("2024-03-15T18:02:11.412Z"), QStringLiteral("2024-03-16T08:10:00.000Z"),
                           added[0].archivedAt}));
}

// A backup of that version (read as it lies, never migrated) restores its
// calls with where they came from into an archive of this one.
TEST_F(SchemaTest, ABackupOfVersion5IsRestoredWithTheRunsOfItsCalls)
{
    const QString backup = FixtureArchive("archive-v5.sql", "backup");
    const QString archive = Path("archive");
    // The target folder has not been created yet, so the restore has to make the archive as well
    // as fill it.
    const kp::archive::RestoreResult restored = kp::archive::RestoreArchive(archive, backup, 0);
    ASSERT_EQ(restored.outcome, kp::archive::RestoreResult::Outcome::Done) << qPrintable(restored.error);
    EXPECT_EQ(restored.callsAdded, 4);
    const RawDatabase raw(archive);
    // The join leaves out a call whose run_id matches no run, so four lines also prove that each
    // call has its run. In SQL a NULL anywhere in the chain makes the whole line NULL, so the call
    // without a number must hold an empty text to give its line starting with a bar.
    EXPECT_EQ(raw.Column(QStringLiteral("SELECT c.caller_id || '|' || r.card_root || '|' || r.archived_at || '|' || "
                                        "c.note FROM calls c JOIN archive_runs r ON r.id = c.run_id ORDER BY c.id")),
              (QStringList{
                  QStringLiteral("02071234567|/media/user/RECORDER/|2024-03-15T18:02:11.412Z|Ärger im Büro"),
                  QStringLiteral("5550142|/media/user/RECORDER/|2024-03-15T18:02:11.412Z|"),
                  QStringLiteral("|/media/anna/OFFICE/|2024-03-16T08:10:00.000Z|Call back Straße 5"),
                  QStringLiteral("5550142|/media/anna/OFFICE/|2024-03-16T08:10:00.000Z|Müller, Rückruf"),
              }));
    // The four restored calls share two runs, as they did in the backup. A restore that made a run
    // for each call would pass the join above but give 4 here.
    EXPECT_EQ(raw.Value(QStringLiteral("SELECT COUNT(*) FROM archive_runs")), QStringLiteral("2"));
}

// A big archiving run killed before the update had dropped the list's
// indexes, the caller's among them, to make them again at its end: after the
// update the next run makes the indexes of a new archive.
TEST_F(SchemaTest, IndexesAKilledRunDroppedBeforeTheUpdateComeBackAsANewArchiveHasThem)
{
    {
        ArchiveDatabase fresh;
        // This database is used just for its schema, which is compared with the repaired archive
        // at the end.
        ASSERT_TRUE(fresh.Open(Path("new.sqlite"), ArchiveDatabase::Mode::Write));
    }
    const QString folder = FixtureArchive("archive-v5.sql", "killed");
    {
        RawDatabase raw(folder);
        for (const char* index : {"calls_by_caller", "calls_stats_by_caller", "calls_by_time"}) {
            QSqlQuery keep(raw.Db());
            // The definition has to be saved before the index is dropped, because sqlite_master
            // forgets it with the drop. An unknown index name would insert no row and still
            // succeed, but the DROP INDEX after it would fail and stop the test.
            ASSERT_TRUE(keep.exec(QStringLiteral("INSERT INTO deferred_indexes (name, definition) SELECT name, sql "
                                                 "FROM sqlite_master WHERE name = '%1'")
                                      .arg(QLatin1String(index))));
            ASSERT_TRUE(QSqlQuery(raw.Db()).exec(QStringLiteral("DROP INDEX %1").arg(QLatin1String(index))));
        }
    }
    Card card(Path("card"));
    card.Add(MakeCall(7));
    ASSERT_TRUE(card.Write());
    // This single call does both jobs in turn: it meets a version 5 database with indexes set
    // aside, and has to update it and bring the indexes back.
    ASSERT_EQ(card.ArchiveInto(folder).added, 1);
    // The comparison covers the text of each index, so one made again from an outdated saved
    // definition would fail it just as an absent one would.
    EXPECT_EQ(SchemaOf(kp::archive::DatabasePath(folder)), SchemaOf(Path("new.sqlite")));
    // The list of set-aside indexes has to be empty again, since the indexes it stood for exist
    // once more.
    EXPECT_EQ(RawDatabase(folder).Value(QStringLiteral("SELECT COUNT(*) FROM deferred_indexes")), QStringLiteral("0"));
}

TEST_F(SchemaTest, ANewerArchiveIsReadButNotWritten)
{
    const QString archive = Path("archive");
    Card card(Path("card"));
    card.Add(MakeCall(1));
    ASSERT_TRUE(card.Write());
    ASSERT_EQ(card.ArchiveInto(archive).added, 1);
    {
        RawDatabase raw(archive);
        // The archive is an ordinary one with just its version number raised, far enough above the
        // current one to stay newer when the schema moves on.
        QSqlQuery(raw.Db()).exec(QStringLiteral("UPDATE schema_version SET version = 99"));
    }

    card.Add(MakeCall(2));
    ASSERT_TRUE(card.Write());
    // The card now holds a call the archive doesn't have, so there is something to add and the
    // refusal can't be mistaken for a run with nothing new.
    const kp::archive::ArchiveSummary summary = card.ArchiveInto(archive);
    EXPECT_EQ(summary.outcome, kp::archive::ArchiveSummary::Outcome::TooNew);
    // The text shown to the user is checked by a fragment, so new wording has to keep "newer
    // version" or change this line as well.
    EXPECT_TRUE(kp::archive::SummaryText(summary).contains(QStringLiteral("newer version")));
    // The count and the version are read by plain SQL, past the archive's own classes: neither a
    // call was added nor the version set back to this program's.
    EXPECT_EQ(RawDatabase(archive).Count(), 1);
    EXPECT_EQ(RawDatabase(archive).Value(QStringLiteral("SELECT version FROM schema_version")), QStringLiteral("99"));

    kp::archive::ArchiveReader reader;
    ASSERT_TRUE(reader.Open(archive));
    EXPECT_EQ(reader.Count(), 1);
}

TEST_F(SchemaTest, FilesThatAreNoArchiveAreRefusedAndLeftAlone)
{
    // These 5000 bytes lack the header of an SQLite file, so SQLite itself can't read them. The
    // second file below is a valid database with a foreign table, which can be told from an
    // archive just by looking at its contents.
    ASSERT_TRUE(WriteBytes(Path("garbage.sqlite"), QByteArray(5000, 'x')));
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
        other.setDatabaseName(Path("other.sqlite"));
        ASSERT_TRUE(other.open());
        QSqlQuery(other).exec(QStringLiteral("CREATE TABLE songs (title TEXT)"));
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other"));

    for (const char* name : {"garbage.sqlite", "other.sqlite"}) {
        SCOPED_TRACE(name);
        // The files are compared byte for byte, which shows even a small change such as an added
        // table or a new version number. They are opened for writing because that is the mode in
        // which Open creates and upgrades.
        const QByteArray before = ReadBytes(Path(name));
        ArchiveDatabase db;
        QString error;
        EXPECT_FALSE(db.Open(Path(name), ArchiveDatabase::Mode::Write, &error));
        // The message has to name the file, so that the user can tell which one was refused.
        EXPECT_TRUE(error.contains(Path(name))) << qPrintable(error);
        EXPECT_EQ(ReadBytes(Path(name)), before);
    }
    ArchiveDatabase missing;
    // SQLite normally creates a database that doesn't exist when it is opened. In Write mode that
    // is wanted, as new.sqlite in the first test shows, but reading must fail and leave the folder
    // as it was.
    EXPECT_FALSE(missing.Open(Path("none.sqlite"), ArchiveDatabase::Mode::Read));
    EXPECT_FALSE(QFileInfo::exists(Path("none.sqlite"))) << "reading makes no archive";
}

// The keys by which the Call Log page orders a column, call by call, from
// the decoded fields the archive keeps.
QStringList ListKeys(const std::vector<kp::archive::ArchivedCall>& calls, int column)
{
    QStringList keys;
    for (const kp::archive::ArchivedCall& c : calls) {
        // A column without a case adds no key, and then both lists are empty and compare equal. A
        // column added to the Call Log page therefore needs a case here before its order is really
        // tested.
        switch (column) {
        case CCallList::ColDir:
            keys << QString::number(c.callType);
            break;
        case CCallList::ColRec:
            keys << QString::number(c.recorded);
            break;
        case CCallList::ColImp:
            keys << QString::number(c.important);
            break;
        case CCallList::ColDateTime:
            keys << QString::number(c.callTimeKey);
            break;
        case CCallList::ColCallerId:
            keys << c.callerId;
            break;
        case CCallList::ColCallDuration:
            keys << QString::number(c.callDuration);
            break;
        case CCallList::ColRecDuration:
            keys << QString::number(c.recDuration);
            break;
        case CCallList::ColFilename:
            keys << c.fileName;
            break;
        }
    }
    return keys;
}

TEST_F(SchemaTest, EveryColumnOrdersAsTheCallLogPageOrdersIt)
{
    Card card(Path("card"));
    // Keys that a plain text order gets wrong: '/' orders as '\' (after
    // letters and digits), a number that starts another comes first, a date
    // past 2038 has the key -1.
    const QList<QByteArray> names = {"2013/x.wav", "2013A.wav",     "2013_b.wav",
                                     "a.wav",      "2013/01/z.wav", "2013/02/a.wav"};
    const QList<QByteArray> numbers = {"123", "0123", "12", "", "9", "1234"};
    // Names and numbers both have six entries, so calls i and i + 6 share both: calls 0 and 6 are
    // both "2013/x.wav" from 123. That gives equal keys in these columns. Call 4, from number 9,
    // is the one moved to 2040, and calls 0, 3, 6 and 9 are marked as not recorded.
    for (int i = 0; i < 12; ++i) {
        CallRecord r = MakeCall(i * 5, names[i % names.size()]);
        r.setCallerNumber(numbers[i % numbers.size()]);
        if (i == 4)
            r.setDateTime(2040, 1, 1, 0, 0);
        r.setRecorded(i % 3 != 0);
        card.Add(r);
    }
    ASSERT_TRUE(card.Write());
    ASSERT_EQ(card.ArchiveInto(Path("archive")).added, 12);

    kp::archive::ArchiveReader reader;
    ASSERT_TRUE(reader.Open(Path("archive")));
    CCallList list;
    // The list loads the same log file that was archived, so both orders start from the same
    // twelve calls.
    ASSERT_TRUE(list.Load(card.LogPath()));
    for (int column = 0; column < CCallList::ColumnCount; ++column) {
        for (const bool descending : {false, true}) {
            SCOPED_TRACE(QStringLiteral("column %1 %2").arg(column).arg(descending ? "desc" : "asc").toStdString());
            list.Sort(column, descending);
            std::vector<kp::archive::ArchivedCall> shown;
            // The page's records go through the same conversion as archived ones, so that ListKeys
            // reads the same decoded fields on both sides.
            for (const CallRecord& record : list.Records())
                shown.push_back(kp::archive::FromRecord(record));
            const std::vector<kp::archive::ArchivedCall> archived = reader.Fetch(reader.OrderedIds(column, descending));
            // Keys are compared and not ids, because calls with equal keys may stand in a
            // different order on the page and in the archive without either being wrong.
            EXPECT_EQ(ListKeys(archived, column), ListKeys(shown, column));
        }
    }
}

TEST_F(SchemaTest, NotesAreFoundWhateverTheirCase)
{
    Card card(Path("card"));
    card.Add(MakeCall(1));
    card.Add(MakeCall(2));
    ASSERT_TRUE(card.Write());
    ASSERT_EQ(card.ArchiveInto(Path("archive")).added, 2);

    kp::archive::ArchiveReader reader;
    ASSERT_TRUE(reader.Open(Path("archive")));
    const QList<qint64> ids = reader.OrderedIds(CCallList::ColCallerId, false);
    ASSERT_EQ(ids.size(), 2);
    ASSERT_TRUE(kp::archive::SetNote(reader.Database(), ids[1], QStringLiteral("ÄRGER mit der Straße")));
    // No call has the id 9999, and setting a note on it has to report that instead of passing
    // silently.
    EXPECT_FALSE(kp::archive::SetNote(reader.Database(), 9999, QStringLiteral("x")));
    // The note comes back as it was typed. The folded text is kept beside it and doesn't replace
    // it.
    EXPECT_EQ(reader.Fetch({ids[1]}).at(0).note, QStringLiteral("ÄRGER mit der Straße"));

    // SQL's own folding finds only ASCII letters; the stored folded note
    // finds the rest.
    QSqlQuery search(reader.Database().Connection());
    search.prepare(QStringLiteral("SELECT id FROM calls WHERE note_folded LIKE ?"));
    // The stored text is "arger mit der strasse". The terms fold to "arger", "strasse" and "arger
    // mit", so a match needs the same folding on both sides: with the raw "ärger" the LIKE would
    // find nothing.
    for (const QString& term : {QStringLiteral("ärger"), QStringLiteral("STRASSE"), QStringLiteral("Ärger mit")}) {
        search.addBindValue(QLatin1Char('%') + kp::archive::FoldForSearch(term) + QLatin1Char('%'));
        ASSERT_TRUE(search.exec());
        ASSERT_TRUE(search.next()) << qPrintable(term);
        EXPECT_EQ(search.value(0).toLongLong(), ids[1]);
    }
    // The ordered list sorts by the folded note.
    EXPECT_EQ(reader.OrderedIds(kp::archive::ArchiveColNote, true).first(), ids[1]);
}

} // namespace
