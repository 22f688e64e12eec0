// A damaged or tampered archive never loses a recording: real SQLite files
// with pages overwritten, files emptied or removed, links and truncated
// files in the store. Each case checks that every recording stored before is
// still there afterwards and that the message names the damage. Then a
// backup, the archive's loss and a restore, compared byte for byte.
#include "support/ArchiveTestSupport.h"

#include "archive/ArchiveBackup.h"
#include "archive/ArchiveExport.h"
#include "archive/ArchiveFolder.h"
#include "archive/Archiver.h"
#include "archive/ArchiveReader.h"
#include "archive/ArchiveVerify.h"
#include "archive/CallsCsv.h"
#include "calllog/CallList.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace archivetest;
using kp::archive::ArchiveSummary;
using Outcome = kp::archive::ArchiveSummary::Outcome;

namespace {

// The damage cases need at least two leaf pages, because LeafPageOf takes the second one; a
// handful of calls would fit in a single leaf. The contents must differ too: the store keeps one
// file per content, so 250 calls leave 250 files.
constexpr int kCalls = 250; // more than a batch, each recording its own

// Overwrites page `page` (counted from 1) of the archive's database.
void OverwritePage(const QString& archive, int page, int pageSize)
{
    QFile file(kp::archive::DatabasePath(archive));
    // ReadWrite opens the database without emptying it, where WriteOnly alone would truncate it
    // before the page is written.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Page 1 starts at offset 0, so page 5 of 4096 bytes starts at 16384. The cast makes the
    // product 64-bit.
    ASSERT_TRUE(file.seek(qint64(page - 1) * pageSize));
    // SQLite knows four b-tree page types, 2, 5, 10 and 13, and 0xA5 in the first byte is none of
    // them, so a read that reaches this page reports corruption instead of returning wrong rows.
    file.write(QByteArray(pageSize, char(0xA5)));
}

// A leaf page of the table or index `name`, and the page size.
std::pair<int, int> LeafPageOf(const QString& archive, const QString& name)
{
    // dbstat is SQLite's virtual table of the pages behind each b-tree, present when the library
    // is built with it. OFFSET 1 passes over the first leaf, and the callers assert a page above
    // 1, since page 1 carries the file header and losing that is another kind of damage.
    RawDatabase raw(archive);
    const int page = raw.Value(QStringLiteral("SELECT pageno FROM dbstat WHERE name = '%1' AND pagetype = 'leaf' "
                                              "ORDER BY pageno LIMIT 1 OFFSET 1")
                                   .arg(name))
                         .toInt();
    return {page, raw.Value(QStringLiteral("PRAGMA page_size")).toInt()};
}

// The fixture makes one healthy archive and keeps what is needed to judge it later: the card to
// archive from again and the names stored at first. The members are public because the damage
// lambdas reach them through an ArchiveDamage reference, which the derived test classes could not
// do with protected ones.
class ArchiveDamage : public ::testing::Test {
public:
    // A new archive of kCalls recorded calls, in a new folder.
    void SetUp() override
    {
        // The table test calls SetUp again for each case, so everything is replaced here:
        // assigning a new QTemporaryDir deletes the old folder with its damaged archive.
        m_folder = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(m_folder->isValid());
        m_archive = m_folder->filePath(QStringLiteral("archive")) + QLatin1Char('/');
        m_card = std::make_unique<Card>(m_folder->filePath(QStringLiteral("card")));
        m_card->AddRecordedCalls(kCalls, 2048);
        ASSERT_TRUE(m_card->Write());
        const ArchiveSummary first = m_card->ArchiveInto(m_archive);
        ASSERT_EQ(first.outcome, Outcome::Done) << qPrintable(first.error);
        ASSERT_EQ(first.added, kCalls);
        m_stored = StoredFiles(m_archive);
        ASSERT_EQ(m_stored.size(), kCalls);
    }

    // A stored file is named by the SHA-256 of its bytes, so the path is worked out from the
    // call's number alone, without asking the database, which may be the damaged part. The 2048
    // must match the size given in SetUp, or the hash names a file that is not in the store.
    QString Recording(int n) const { return kp::archive::RecordingsFolder(m_archive) + Sha256(Content(n, 2048)); }

    // The stored recordings of before that are gone now.
    QStringList Lost() const
    {
        QStringList lost;
        for (const QString& name : m_stored) {
            // Existence is the whole test: a truncated file still counts as there, and so does a
            // link whose target exists, because QFileInfo::exists follows links. Damage to the
            // content is left to the archive checks.
            if (!QFileInfo::exists(kp::archive::RecordingsFolder(m_archive) + name))
                lost << name;
        }
        return lost;
    }

    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_archive;
    std::unique_ptr<Card> m_card;
    QStringList m_stored;
};

// What each damage does to the next archiving run, the listing and the
// check: the run and the listing fail with the damage named, or the run
// repairs the store from the card; nothing stored is ever removed.
TEST_F(ArchiveDamage, NoDamageCostsARecordingAndEachIsNamed)
{
    // runSays is read just for runs expected to fail, so the repairing cases leave it empty. A
    // listingFails of false allows two results, an error or the full list; a short list without an
    // error fails the test.
    struct Case {
        const char* name;
        std::function<void(ArchiveDamage&)> damage;
        Outcome archiving;   // the next run of the same card
        const char* runSays; // in its message (error), when it fails
        bool listingFails;
        const char* verifySays; // in the check's problems
    };
    const std::vector<Case> cases = {
        {"an index page overwritten",
         [](ArchiveDamage& t) {
             // SQLite makes this index by itself for a UNIQUE or PRIMARY KEY constraint of calls.
             // The rows stay intact in the table, so a listing may still succeed, while a run that
             // has to look a call up must stop.
             const auto [page, size] = LeafPageOf(t.m_archive, QStringLiteral("sqlite_autoindex_calls_1"));
             ASSERT_GT(page, 1);
             OverwritePage(t.m_archive, page, size);
         },
         Outcome::Failed, "damaged", false, "database:"},
        {"a table page overwritten",
         [](ArchiveDamage& t) {
             const auto [page, size] = LeafPageOf(t.m_archive, QStringLiteral("calls"));
             ASSERT_GT(page, 1);
             OverwritePage(t.m_archive, page, size);
         },
         Outcome::Failed, "damaged", true, "database:"},
        {"the database emptied",
         [](ArchiveDamage& t) { ASSERT_TRUE(QFile(kp::archive::DatabasePath(t.m_archive)).resize(0)); },
         Outcome::Failed, "restore", true, "is empty"},
        {"the database deleted",
         [](ArchiveDamage& t) { ASSERT_TRUE(QFile::remove(kp::archive::DatabasePath(t.m_archive))); }, Outcome::Failed,
         "restore", true, "is missing"},
        {"the calls table dropped",
         [](ArchiveDamage& t) {
             // DROP TABLE leaves a well-formed database, so no check of its pages can find this
             // damage; the table's absence has to be noticed by itself.
             RawDatabase raw(t.m_archive);
             QSqlQuery(raw.Db()).exec(QStringLiteral("DROP TABLE calls"));
         },
         Outcome::Failed, "table of calls is missing", true, "table of calls is missing"},
        {"a stored recording truncated", [](ArchiveDamage& t) { ASSERT_TRUE(QFile(t.Recording(7)).resize(100)); },
         Outcome::Done, "", false, "is damaged (100 bytes"},
        {"a stored recording's bytes changed",
         [](ArchiveDamage& t) {
             // Bytes 10 and 11 change and the length stays 2048, so comparing sizes finds nothing;
             // the hash of the content has to be compared with the file's name.
             QFile file(t.Recording(8));
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             file.seek(10);
             file.write("XX");
         },
         Outcome::Done, "", false, "no longer match its name"},
        {"a stored recording removed", [](ArchiveDamage& t) { ASSERT_TRUE(QFile::remove(t.Recording(9))); },
         Outcome::Done, "", false, "is missing"},
        {"a link in place of a stored recording",
         [](ArchiveDamage& t) {
             // The link's target is 2048 bytes long, like the recording it replaces. A check that
             // followed the link and looked at the size would accept it, so the kind of file has
             // to be tested.
             const QString outside = t.m_folder->filePath(QStringLiteral("secret"));
             ASSERT_TRUE(WriteBytes(outside, QByteArray(2048, 's')));
             ASSERT_TRUE(QFile::remove(t.Recording(10)));
             ASSERT_TRUE(QFile::link(outside, t.Recording(10)));
         },
         Outcome::Done, "", false, "not a plain file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Damage must not add up from case to case, so each one starts from a new archive.
        // GoogleTest has already called SetUp once, and the first pass simply replaces that
        // archive.
        SetUp();
        c.damage(*this);

        // The check names the damage and says so in its exit.
        const kp::archive::VerifyResult check = kp::archive::VerifyArchive(m_archive, true);
        // The check comes before the archiving run, because that run repairs some of these cases
        // from the card and the damage would be gone.
        EXPECT_EQ(check.outcome, kp::archive::VerifyResult::Outcome::Damaged);
        EXPECT_TRUE(check.problems.join(QLatin1Char('\n')).contains(QLatin1String(c.verifySays)))
            << qPrintable(check.problems.join(QLatin1Char('\n')));

        // The listing never looks like fewer calls.
        kp::archive::ArchiveReader reader;
        QString error;
        std::vector<kp::archive::ArchivedCall> listed;
        if (reader.Open(m_archive, &error)) {
            const QList<qint64> ids = reader.OrderedIds(CCallList::ColDateTime, true, &error);
            if (error.isEmpty())
                listed = reader.Fetch(ids, &error);
        }
        reader.Close();
        if (c.listingFails) {
            EXPECT_FALSE(error.isEmpty()) << "listed " << listed.size() << " calls";
        } else if (error.isEmpty()) {
            EXPECT_EQ(int(listed.size()), kCalls);
        }

        const ArchiveSummary again = m_card->ArchiveInto(m_archive);
        EXPECT_EQ(again.outcome, c.archiving) << qPrintable(again.error);
        // Without a readable table of calls, all 250 stored files look like recordings that no row
        // names. Sweeping them as orphans would destroy intact recordings, so a run that cannot
        // read the rows must not sweep.
        EXPECT_EQ(again.orphansSwept, 0);
        if (c.archiving == Outcome::Failed) {
            EXPECT_TRUE(again.error.contains(QLatin1String(c.runSays))) << qPrintable(again.error);
            EXPECT_EQ(again.added, 0);
        }
        EXPECT_EQ(Lost(), QStringList());
        if (c.archiving == Outcome::Done) {
            // No second row; the card's good copy took the place of one that
            // fails the quick check (same-size damage only the full check
            // finds).
            EXPECT_EQ(again.added, 0);
            EXPECT_EQ(RawDatabase(m_archive).Count(), kCalls);
            if (!QByteArray(c.verifySays).contains("no longer match")) {
                EXPECT_EQ(ArchiveProblems(m_archive), QStringList());
            }
        }
        // A missing database is never made anew over the recordings.
        if (QLatin1String(c.name) == QLatin1String("the database deleted")) {
            EXPECT_FALSE(QFileInfo::exists(kp::archive::DatabasePath(m_archive)));
        }
    }
}

TEST_F(ArchiveDamage, AQuickCheckFindsTruncatedAndMissingRecordingsOnEveryRun)
{
    // These are the two kinds of damage that need no hashing: a size of 10 where 2048 was stored,
    // and a file that is not there.
    ASSERT_TRUE(QFile(Recording(3)).resize(10));
    ASSERT_TRUE(QFile::remove(Recording(4)));
    const ArchiveSummary again = m_card->ArchiveInto(m_archive);
    EXPECT_EQ(again.outcome, Outcome::Done);
    EXPECT_EQ(again.recordingsRepaired, 2);
    EXPECT_TRUE(kp::archive::SummaryText(again).contains(QLatin1String("2 recordings missing or damaged")))
        << qPrintable(kp::archive::SummaryText(again));
    EXPECT_EQ(ReadBytes(Recording(3)), Content(3, 2048));
    EXPECT_EQ(ReadBytes(Recording(4)), Content(4, 2048));
}

TEST_F(ArchiveDamage, DamageOnlyTheFullCheckSeesIsRepairedByReadingTheCardAgain)
{
    QFile file(Recording(6));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.write("XY");
    // Closing writes the two buffered bytes out; otherwise the run below could still find the
    // intact file.
    file.close();
    EXPECT_EQ(m_card->ArchiveInto(m_archive).outcome, Outcome::Done);
    EXPECT_EQ(ArchiveProblems(m_archive).size(), 1) << "the quick check passes a same-size copy";
    kp::archive::ArchiveRequest request;
    request.calls = m_card->Calls();
    request.root = m_card->Root();
    request.archiveFolder = m_archive;
    request.rereadRecordings = true;
    const ArchiveSummary repaired = kp::archive::Archiver().Run(request);
    EXPECT_EQ(repaired.outcome, Outcome::Done);
    EXPECT_EQ(repaired.added, 0);
    EXPECT_EQ(ArchiveProblems(m_archive), QStringList());
    EXPECT_EQ(ReadBytes(Recording(6)), Content(6, 2048));
    EXPECT_EQ(RawDatabase(m_archive).Count(), kCalls);
}

TEST(ArchiveRepair, ACallArchivedWithoutItsRecordingGetsItLaterInsteadOfASecondRow)
{
    QTemporaryDir temp;
    const QString archive = temp.filePath(QStringLiteral("archive"));
    Card card(temp.filePath(QStringLiteral("card")));
    card.Add(MakeCall(1, "rec1.wav")); // not on the card yet
    ASSERT_TRUE(card.Write());
    ArchiveSummary first = card.ArchiveInto(archive);
    ASSERT_EQ(first.recordingsMissing, 1);
    // The file appears when the call is already stored without a recording. The recording's hash
    // is part of what makes a call distinct, so a plain insert would now accept a second row; the
    // run has to fill in the existing one.
    ASSERT_TRUE(WriteBytes(card.Root() + QStringLiteral("rec1.wav"), Content(1)));
    const ArchiveSummary second = card.ArchiveInto(archive);
    EXPECT_EQ(second.outcome, Outcome::Done);
    EXPECT_EQ(second.added, 0);
    EXPECT_EQ(second.recordingsRepaired, 1);
    RawDatabase raw(archive);
    EXPECT_EQ(raw.Count(), 1);
    EXPECT_EQ(raw.Value(QStringLiteral("SELECT recording_sha256 FROM calls")), Sha256(Content(1)));
}

TEST_F(ArchiveDamage, ExportLeavesOutAndNamesTheCallsWhoseRecordingIsMissingOrALink)
{
    ASSERT_TRUE(QFile::remove(Recording(1)));
    const QString outside = m_folder->filePath(QStringLiteral("passwd"));
    ASSERT_TRUE(WriteBytes(outside, QByteArray(2048, 'p')));
    ASSERT_TRUE(QFile::remove(Recording(2)));
    ASSERT_TRUE(QFile::link(outside, Recording(2)));

    kp::archive::ArchiveReader reader;
    ASSERT_TRUE(reader.Open(m_archive));
    const QList<qint64> ids = reader.OrderedIds(CCallList::ColDateTime, true);
    const QString zip = m_folder->filePath(QStringLiteral("calls.zip"));
    const kp::archive::ExportResult result =
        kp::archive::ExportArchivedCalls(reader, ids, zip, {}, QStringLiteral(KP_MODULES_DIR));
    // Leaving calls out does not fail the export: it ends as Done and lists them in leftOut, here
    // 2 of 250.
    ASSERT_EQ(result.outcome, kp::archive::ExportResult::Outcome::Done) << qPrintable(result.error);
    EXPECT_EQ(result.calls, kCalls - 2);
    ASSERT_EQ(result.leftOut.size(), 2);
    const QString said = result.leftOut.join(QLatin1Char('\n'));
    EXPECT_TRUE(said.contains(QLatin1String("is missing"))) << qPrintable(said);
    EXPECT_TRUE(said.contains(QLatin1String("not a plain file"))) << qPrintable(said);
    EXPECT_FALSE(ReadBytes(zip).contains(QByteArray(2048, 'p'))) << "the link's target went into the zip";
}

// An exported zip restored into a new archive: the same calls and notes
// (card and archiving details are not in a zip), the same recording bytes;
// restoring it again adds nothing.
TEST_F(ArchiveDamage, AnExportedZipRestoresItsCallsNotesAndRecordings)
{
    kp::archive::ArchiveReader reader;
    ASSERT_TRUE(reader.Open(m_archive));
    const QList<qint64> ids = reader.OrderedIds(CCallList::ColDateTime, false);
    // The note begins with '=' and holds a comma, quotes and a line break. It comes back equal
    // only if the restore undoes whatever escaping the export applies.
    ASSERT_TRUE(kp::archive::SetNote(reader.Database(), ids[0], QStringLiteral("=formula, \"quoted\"\nline two")));
    const QString zip = m_folder->filePath(QStringLiteral("calls.zip"));
    ASSERT_EQ(kp::archive::ExportArchivedCalls(reader, ids, zip, {}, QStringLiteral(KP_MODULES_DIR)).outcome,
              kp::archive::ExportResult::Outcome::Done);
    reader.Close();

    const QString fresh = m_folder->filePath(QStringLiteral("fresh")) + QLatin1Char('/');
    const kp::archive::RestoreResult restored =
        kp::archive::RestoreArchive(fresh, zip, 0, QStringLiteral(KP_MODULES_DIR));
    ASSERT_EQ(restored.outcome, kp::archive::RestoreResult::Outcome::Done) << qPrintable(restored.error);
    EXPECT_EQ(restored.problems, QStringList());
    EXPECT_EQ(restored.callsAdded, kCalls);
    EXPECT_EQ(restored.recordingsAdded, kCalls);
    // The columns leave out what a zip does not carry, and the rows are ordered by time and caller
    // rather than by id, because a restored row may get another id.
    const QString identity = QStringLiteral("SELECT call_type, recorded, important, call_time, call_time_key, "
                                            "caller_id, call_duration, rec_duration, file_name, recording_sha256, "
                                            "recording_size, note FROM calls ORDER BY call_time_key, caller_id");
    auto rows = [&identity](const QString& folder) {
        RawDatabase raw(folder);
        QStringList lines;
        QSqlQuery query(raw.Db());
        query.exec(identity);
        while (query.next()) {
            QStringList fields;
            for (int i = 0; i < 12; ++i)
                fields << query.value(i).toString();
            lines << fields.join(QLatin1Char('|'));
        }
        return lines;
    };
    EXPECT_EQ(rows(fresh), rows(m_archive));
    // The names are hashes, so equal names here and no problems in the check below together mean
    // equal bytes.
    EXPECT_EQ(StoredFiles(fresh), m_stored);
    EXPECT_EQ(ArchiveProblems(fresh), QStringList());
    const kp::archive::RestoreResult again = kp::archive::RestoreArchive(fresh, zip, 0, QStringLiteral(KP_MODULES_DIR));
    EXPECT_EQ(again.callsAdded, 0);
    EXPECT_EQ(again.notesAdded, 0);
    // Restored into the archive it came from: nothing new either.
    EXPECT_EQ(kp::archive::RestoreArchive(m_archive, zip, 0, QStringLiteral(KP_MODULES_DIR)).callsAdded, 0);
}

TEST(ArchiveExportNames, ControlCharactersNeverReachAnEntryName)
{
    QSet<QString> taken;
    // The literals are split because a hex escape in C++ takes in every hex digit that follows:
    // \x01b would be one character, not 0x01 and b. Each of the three control characters becomes
    // one underscore.
    EXPECT_EQ(kp::archive::UniqueRecordingName(QStringLiteral("a\x01"
                                                              "b\x07"
                                                              "c\x1b.wav"),
                                               1, taken),
              QStringLiteral("a_b_c_.wav"));
    EXPECT_EQ(kp::archive::UniqueRecordingName(QStringLiteral("dir/x\ty.wav"), 2, taken), QStringLiteral("x_y.wav"));
}

TEST(CsvFormulaGuard, ACellThatASpreadsheetWouldRunIsKeptText)
{
    // A cell is guarded when its first character is one of = + - @, tab or carriage return, and
    // the apostrophe goes in before the quoting: =a,b becomes '=a,b and is then quoted for its
    // comma. An = further in, as in a=b, and an empty cell change nothing.
    const std::vector<std::pair<QString, QString>> cells = {
        {QStringLiteral("=cmd|x"), QStringLiteral("'=cmd|x")},
        {QStringLiteral("+1 555"), QStringLiteral("'+1 555")},
        {QStringLiteral("-2"), QStringLiteral("'-2")},
        {QStringLiteral("@SUM(A1)"), QStringLiteral("'@SUM(A1)")},
        {QStringLiteral("\tx"), QStringLiteral("'\tx")},
        {QStringLiteral("\rx"), QStringLiteral("\"'\rx\"")},
        {QStringLiteral("=a,b"), QStringLiteral("\"'=a,b\"")},
        {QStringLiteral("a=b"), QStringLiteral("a=b")},
        {QString(), QString()},
    };
    for (const auto& [cell, written] : cells)
        EXPECT_EQ(kp::CsvField(cell), written) << qPrintable(cell);
}

TEST(ArchiveBackupAfterArchiving, EachRunLeavesAWholeBackupAndAFailedBackupIsSaid)
{
    QTemporaryDir temp;
    const QString archive = temp.filePath(QStringLiteral("archive")) + QLatin1Char('/');
    const QString backup = temp.filePath(QStringLiteral("second disk/backup")) + QLatin1Char('/');
    Card card(temp.filePath(QStringLiteral("card")));
    card.AddRecordedCalls(5);
    ASSERT_TRUE(card.Write());
    kp::archive::ArchiveRequest request;
    request.calls = card.Calls();
    request.root = card.Root();
    request.archiveFolder = archive;
    request.backupFolder = backup;
    const ArchiveSummary summary = kp::archive::Archiver().Run(request);
    EXPECT_EQ(summary.outcome, Outcome::Done);
    EXPECT_TRUE(summary.backupError.isEmpty()) << qPrintable(summary.backupError);
    const kp::archive::VerifyResult check = kp::archive::VerifyArchive(backup, true);
    EXPECT_EQ(check.outcome, kp::archive::VerifyResult::Outcome::Whole);
    EXPECT_EQ(check.calls, 5);

    // The backup's place taken by a file: the calls are archived all the
    // same, and the message says the backup failed.
    request.backupFolder = temp.filePath(QStringLiteral("not a folder"));
    // A plain file at the path keeps a folder from being made there, for a privileged user too,
    // unlike a permission change.
    ASSERT_TRUE(WriteBytes(request.backupFolder, "x"));
    const ArchiveSummary failed = kp::archive::Archiver().Run(request);
    // backupError is kept apart from the outcome: a backup that fails does not take back the calls
    // that are in the archive.
    EXPECT_EQ(failed.outcome, Outcome::Done);
    EXPECT_FALSE(failed.backupError.isEmpty());
    EXPECT_TRUE(kp::archive::SummaryText(failed).contains(QLatin1String("could not be backed up")))
        << qPrintable(kp::archive::SummaryText(failed));
}

// The archive backed up, then lost, then restored from the backup into a new
// archive: the same calls, notes and recording bytes; restoring again adds
// nothing, and a note that differs is added below, once.
TEST_F(ArchiveDamage, BackupDamageRestoreRoundTripIsByteForByte)
{
    {
        kp::archive::ArchiveReader reader;
        ASSERT_TRUE(reader.Open(m_archive));
        const QList<qint64> ids = reader.OrderedIds(CCallList::ColDateTime, false);
        ASSERT_TRUE(kp::archive::SetNote(reader.Database(), ids[0], QStringLiteral("first note\nsecond line")));
        ASSERT_TRUE(kp::archive::SetNote(reader.Database(), ids[1], QStringLiteral("Straße =1")));
    }
    const QString backup = m_folder->filePath(QStringLiteral("backup")) + QLatin1Char('/');
    kp::archive::BackupResult first = kp::archive::BackUpArchive(m_archive, backup, 0);
    ASSERT_EQ(first.outcome, kp::archive::BackupResult::Outcome::Done) << qPrintable(first.error);
    EXPECT_EQ(first.calls, kCalls);
    EXPECT_EQ(first.recordingsCopied, kCalls);
    // A second run copies only what was added.
    const kp::archive::BackupResult second = kp::archive::BackUpArchive(m_archive, backup, 0);
    EXPECT_EQ(second.recordingsCopied, 0);
    EXPECT_EQ(second.recordingsThere, kCalls);
    EXPECT_EQ(kp::archive::VerifyArchive(backup, true).outcome, kp::archive::VerifyResult::Outcome::Whole);

    // Unlike a zip, a backup also keeps the run a call came from, so the card's label and root and
    // the time of archiving are compared too.
    const QString rows = QStringLiteral(
        "SELECT call_type, recorded, important, call_time, call_time_key, caller_id, call_duration, rec_duration, "
        "file_name, recording_sha256, recording_size, r.card_label, r.card_root, r.archived_at, note, note_folded "
        "FROM calls JOIN archive_runs r ON r.id = calls.run_id ORDER BY call_time_key, caller_id");
    auto allRows = [&rows](const QString& folder) {
        RawDatabase raw(folder);
        QStringList lines;
        QSqlQuery query(raw.Db());
        query.exec(rows);
        while (query.next()) {
            QStringList fields;
            for (int i = 0; i < 16; ++i)
                fields << query.value(i).toString();
            lines << fields.join(QLatin1Char('|'));
        }
        return lines;
    };
    const QStringList before = allRows(m_archive);
    // A query that failed would give empty lists on both sides, and those compare equal; the count
    // rules that out.
    ASSERT_EQ(before.size(), kCalls);

    // Lost: the database deleted, a recording damaged; set aside.
    ASSERT_TRUE(QFile::remove(kp::archive::DatabasePath(m_archive)));
    ASSERT_TRUE(QFile(Recording(5)).resize(3));
    const QString aside = m_folder->filePath(QStringLiteral("damaged-archive"));
    ASSERT_TRUE(QDir().rename(m_archive, aside));

    const kp::archive::RestoreResult restored = kp::archive::RestoreArchive(m_archive, backup, 0);
    ASSERT_EQ(restored.outcome, kp::archive::RestoreResult::Outcome::Done) << qPrintable(restored.error);
    EXPECT_EQ(restored.callsAdded, kCalls);
    EXPECT_EQ(restored.recordingsAdded, kCalls);
    EXPECT_EQ(allRows(m_archive), before);
    for (int n = 0; n < kCalls; ++n)
        ASSERT_EQ(ReadBytes(Recording(n)), Content(n, 2048)) << n;

    // Twice: nothing more.
    const kp::archive::RestoreResult again = kp::archive::RestoreArchive(m_archive, backup, 0);
    EXPECT_EQ(again.callsAdded, 0);
    EXPECT_EQ(again.callsThere, kCalls);
    EXPECT_EQ(again.notesAdded, 0);
    EXPECT_EQ(allRows(m_archive), before);

    // A note changed since: the backup's is added below it, marked, once.
    {
        kp::archive::ArchiveReader reader;
        ASSERT_TRUE(reader.Open(m_archive));
        // The id is looked up again because the restore may have numbered the rows anew; the same
        // column and direction give the call that holds the first note.
        const qint64 id = reader.OrderedIds(CCallList::ColDateTime, false)[0];
        ASSERT_TRUE(kp::archive::SetNote(reader.Database(), id, QStringLiteral("newer note")));
    }
    // The other note is still equal to the backup's, so one note is added and not two. The second
    // restore finds the backup's text already below the newer note and leaves it.
    EXPECT_EQ(kp::archive::RestoreArchive(m_archive, backup, 0).notesAdded, 1);
    EXPECT_EQ(kp::archive::RestoreArchive(m_archive, backup, 0).notesAdded, 0);
    const QString note =
        RawDatabase(m_archive).Value(QStringLiteral("SELECT note FROM calls WHERE note LIKE 'newer note%'"));
    EXPECT_EQ(
        note,
        QStringLiteral("newer note\n%1\nfirst note\nsecond line").arg(QLatin1String(kp::archive::kRestoredNoteMark)));
}

} // namespace
