// Archiving calls into a real archive (SQLite file and recordings folder) in
// a temporary folder: what a run adds and counts, the call identity, the
// store by content, cancel, failures of the archive folder, the sweep of
// what killed runs leave, and the writer lock.
#include "support/ArchiveTestSupport.h"

#include "common/WithoutPermissionOverride.h"
#include "support/FileSizeLimit.h"

#include "archive/ArchiveFolder.h"
#include "archive/ArchiveJob.h"
#include "archive/Archiver.h"
#include "archive/ArchiveReader.h"
#include "archive/WriterLock.h"
#include "calllog/CallFileOps.h"
#include "calllog/CallList.h"
#include "Common/KDSysUtils.h"
#include "platform/Resources.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <numeric>
#include <thread>

using namespace archivetest;
using kp::archive::ArchiveRequest;
using kp::archive::ArchiveSummary;
using Outcome = kp::archive::ArchiveSummary::Outcome;

namespace {

QStringList Sorted(QStringList names)
{
    names.sort();
    return names;
}

// Each test gets its own temporary folder, and the archive in it does not exist until something
// makes it. Archive uses a new Archiver for every call, so what a second run knows of the first
// comes from the archive folder.
class ArchiverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temp.isValid());
        m_archive = m_temp.filePath(QStringLiteral("archive")) + QLatin1Char('/');
    }

    ArchiveRequest Request(const Card& card) const
    {
        ArchiveRequest request;
        request.calls = card.Calls();
        request.root = card.Root();
        request.logPath = card.LogPath();
        request.cardLabel = QStringLiteral("CARD");
        request.archiveFolder = m_archive;
        // With a timeout of 0 a held writer lock ends the run as Busy at once; the test of waiting
        // raises it.
        request.lockTimeoutMs = 0;
        return request;
    }

    ArchiveSummary Archive(const Card& card, kp::Progress* progress = nullptr)
    {
        kp::archive::Archiver archiver(progress);
        return archiver.Run(Request(card));
    }

    QTemporaryDir m_temp;
    QString m_archive;
};

// Reports every step and calls `onStep` with the count done; notes a wait
// for another writer.
class StepProgress : public kp::Progress {
public:
    // Called during the run, which lets a test cancel or remove the card after an exact number of
    // calls; left empty, it is not called.
    std::function<void(int)> onStep;
    bool waited = false;
    void SetStatusText(const QString& text) override
    {
        if (text == kp::LoadResString(kp::ids::IDS_WAITING_FOR_ARCHIVE))
            waited = true;
    }
    void SetSteps(qint64 done, qint64) override
    {
        if (onStep)
            onStep(int(done));
    }
    void SetPos(int) override { }
    void PumpPendingMessages() override { }
    // Stays false, so a run with this progress that ends as Cancelled was stopped by
    // Archiver::Cancel or by the loss of the card.
    bool IsCancelled() const override { return false; }
    void EnableCancel(bool) override { }
};

TEST_F(ArchiverTest, ArchivesEveryCallWithItsDetailsAndCountsWhatIsMissing)
{
    Card card(m_temp.filePath(QStringLiteral("card")));
    card.Add(MakeCall(1, "2024/01/rec001.wav"), Content(1));
    card.Add(MakeCall(2, "2024/01/rec002.wav"), Content(2));
    card.Add(MakeCall(3, "2024/01/gone.wav"));        // recorded, file not on the card
    card.Add(MakeCall(4, "../outside.wav"));          // a path leaving the card
    card.Add(MakeCall(5, "2024/01/note.wav", false)); // the recorder says: no recording
    card.Add(MakeCall(6));                            // no recording at all
    // The file outside the card really exists, with content of its own, so the call's recording is
    // refused for its path and counted as unsafe, not as missing.
    WriteBytes(m_temp.filePath(QStringLiteral("outside.wav")), Content(4));
    ASSERT_TRUE(card.Write());

    const ArchiveSummary first = Archive(card);
    EXPECT_EQ(first.outcome, Outcome::Done) << qPrintable(first.error);
    EXPECT_EQ(first.total, 6);
    EXPECT_EQ(first.added, 6);
    EXPECT_EQ(first.alreadyArchived, 0);
    // gone.wav is the one missing recording. Calls 5 and 6 have none by their record and count in
    // neither number, though all six calls are stored.
    EXPECT_EQ(first.recordingsMissing, 1);
    EXPECT_EQ(first.recordingsUnsafe, 1);
    EXPECT_EQ(StoredFiles(m_archive), Sorted({Sha256(Content(1)), Sha256(Content(2))}))
        << "only the two recordings on the card";
    EXPECT_EQ(ArchiveProblems(m_archive), QStringList());

    // Every detail of the call, read back as the listing and the page read it.
    kp::archive::ArchiveReader reader;
    ASSERT_TRUE(reader.Open(m_archive));
    // Ordering by caller id puts the calls in the order they were added: calls[0] is call 1 with
    // the id 7000001, and the indexes 2 to 5 below are calls 3 to 6.
    const auto calls = reader.Fetch(reader.OrderedIds(CCallList::ColCallerId, false));
    ASSERT_EQ(calls.size(), 6u);
    const kp::archive::ArchivedCall& c = calls[0];
    const CallRecord& r = card.Calls()[0];
    EXPECT_EQ(c.callType, r.callType());
    EXPECT_EQ(c.callTime, CCallList::DateTimeText(r));
    EXPECT_EQ(c.callTimeKey, r.dateTimeKey());
    EXPECT_EQ(c.callerId, QStringLiteral("7000001"));
    EXPECT_EQ(c.callDuration, r.callDurationSeconds());
    EXPECT_EQ(c.recDuration, r.recDurationSeconds());
    EXPECT_EQ(c.fileName, QStringLiteral("2024/01/rec001.wav"));
    EXPECT_EQ(c.recordingSha256, Sha256(Content(1)));
    EXPECT_EQ(c.recordingSize, Content(1).size());
    EXPECT_EQ(c.cardLabel, QStringLiteral("CARD"));
    EXPECT_EQ(c.cardRoot, card.Root());
    EXPECT_TRUE(c.note.isEmpty());
    EXPECT_EQ(ReadBytes(reader.RecordingPath(c)), Content(1));
    for (int i : {2, 3, 4, 5}) {
        EXPECT_FALSE(calls[std::size_t(i)].HasRecording()) << i;
    }
    reader.Close();

    // The same card again adds nothing and stores nothing new.
    const ArchiveSummary second = Archive(card);
    EXPECT_EQ(second.outcome, Outcome::Done);
    EXPECT_EQ(second.added, 0);
    EXPECT_EQ(second.alreadyArchived, 6);
    EXPECT_EQ(second.recordingsMissing + second.recordingsUnsafe, 2) << "still missing on the card";
    EXPECT_EQ(RawDatabase(m_archive).Count(), 6);
    EXPECT_EQ(StoredFiles(m_archive).size(), 2);
    // The sentence adds the missing and the unsafe recordings, 1 + 1, into one number.
    EXPECT_EQ(kp::archive::SummaryText(second),
              QStringLiteral("Archived 0 new calls, 6 were already archived; 2 recordings missing on the card"));
}

// An archived call is shown as the Call Log page shows its record: every
// column's text, picture and tooltip, from the fields the archive keeps,
// odd fields too.
TEST(ArchivedCallCells, AreTheCellsOfTheCardsRecord)
{
    const auto odd = [](auto change) {
        CallRecord r = MakeCall(3, "2024/01/rec003.wav");
        change(r);
        return r;
    };
    const struct {
        const char* what;
        CallRecord record;
    } cases[] = {
        {"an ordinary call", MakeCall(1, "2024/01/rec001.wav")},
        {"no recording, no caller", odd([](CallRecord& r) {
             r.setRecorded(false);
             r.setCallerNumber("");
         })},
        {"an unknown direction", odd([](CallRecord& r) { r.setCallType(9); })},
        {"a date past its range", odd([](CallRecord& r) { r.setDateTime(2255, 13, 0, 24, 99); })},
        // The archive keeps seconds: the card's fields come back as they were
        // while each is within its range, and when all three are full.
        {"the longest durations", odd([](CallRecord& r) {
             // 255:59:59 is 921599 seconds and splits back into the same fields. 255:255:255 is
             // 933555 seconds, which would split into 259:19:15; it is the largest total three
             // bytes can give, so it can still be told apart and shown as the card shows it.
             r.setCallDuration(255, 59, 59);
             r.setRecDuration(255, 255, 255);
         })},
        {"backslashes and an 8-bit name", odd([](CallRecord& r) {
             // The literal is split so that the hex escape ends after E9; a c right after it would
             // be read as a third hex digit.
             r.setStoredFileName("2024\\01\\r\xE9"
                                 "c.wav");
         })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // FromRecord needs no archive, so this compares the mapping of fields alone, without a
        // database in between.
        const kp::archive::ArchivedCall archived = kp::archive::FromRecord(c.record);
        // The loop runs to ColumnCount, so a new column counted there is compared without a change
        // here.
        for (int column = 0; column < CCallList::ColumnCount; ++column) {
            const CallCell card = CCallList::CellOf(c.record, column);
            const CallCell shown = kp::archive::CellOf(archived, column);
            EXPECT_EQ(shown.picture, card.picture) << column;
            EXPECT_EQ(shown.text, card.text) << column;
            EXPECT_EQ(shown.tooltip, card.tooltip) << column;
        }
    }
}

TEST_F(ArchiverTest, TheSameRecordingUnderTwoNamesIsStoredOnce)
{
    Card card(m_temp.filePath(QStringLiteral("card")));
    card.Add(MakeCall(1, "a/rec001.wav"), Content(9));
    card.Add(MakeCall(2, "b/copy.wav"), Content(9));
    ASSERT_TRUE(card.Write());

    // Both calls count as added, as their identities differ, while the store keeps one file for
    // the shared content.
    EXPECT_EQ(Archive(card).added, 2);
    EXPECT_EQ(StoredFiles(m_archive), QStringList{Sha256(Content(9))});
    EXPECT_EQ(RawDatabase(m_archive).Column(QStringLiteral("SELECT DISTINCT recording_sha256 FROM calls")),
              QStringList{Sha256(Content(9))});
}

// A call is the same call when its date and time, caller id, direction, both
// durations and its recording's content agree; nothing else counts.
TEST_F(ArchiverTest, TheCallIdentity)
{
    struct Case {
        const char* change;
        std::function<void(CallRecord&, QByteArray&)> apply;
        bool newCall;
    };
    const std::vector<Case> cases = {
        // The second call's recording is another file with the same bytes.
        {"nothing but the file name", [](CallRecord&, QByteArray&) {}, false},
        {"the minute", [](CallRecord& r, QByteArray&) { r.setByte(CallRecord::OffMinute, 59); }, true},
        {"the caller", [](CallRecord& r, QByteArray&) { r.setCallerNumber("0123"); }, true},
        {"the direction",
         [](CallRecord& r, QByteArray&) {
             r.setCallType(r.callType() == CallRecord::Incoming ? CallRecord::Outgoing : CallRecord::Incoming);
         },
         true},
        {"the call duration", [](CallRecord& r, QByteArray&) { r.setCallDuration(5, 0, 0); }, true},
        {"the recording duration", [](CallRecord& r, QByteArray&) { r.setRecDuration(5, 0, 0); }, true},
        {"the recording's bytes", [](CallRecord&, QByteArray& c) { c[0] = char(c[0] + 1); }, true},
        {"the important mark", [](CallRecord& r, QByteArray&) { r.setImportant(!r.important()); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        QTemporaryDir temp;
        Card card(temp.filePath(QStringLiteral("card")));
        // Both calls go onto one card and through one run, so a duplicate is found among the calls
        // of the run itself. The second starts as a copy, and the change is the one thing besides
        // the file name that can set them apart.
        CallRecord first = MakeCall(3, "first.wav");
        card.Add(first, Content(3));
        CallRecord second = first;
        second.setStoredFileName("second.wav");
        QByteArray content = Content(3);
        c.apply(second, content);
        card.Add(second, content);
        ASSERT_TRUE(card.Write());
        ArchiveRequest request = Request(card);
        // In the fixture's archive the calls of one case would still be there for the next and
        // spoil its counts.
        request.archiveFolder = temp.filePath(QStringLiteral("archive"));
        const ArchiveSummary summary = kp::archive::Archiver().Run(request);
        // Either two rows are added, or one row and one call counted as already archived; both
        // ways the counts add up to the card's two calls.
        EXPECT_EQ(summary.added, c.newCall ? 2 : 1);
        EXPECT_EQ(summary.alreadyArchived, c.newCall ? 0 : 1);
    }

    // Calls without a recording have '' for its content, never NULL, which
    // a UNIQUE key would let in twice.
    Card card(m_temp.filePath(QStringLiteral("plain")));
    card.Add(MakeCall(8));
    card.Add(MakeCall(8));
    ASSERT_TRUE(card.Write());
    EXPECT_EQ(Archive(card).added, 1);
    EXPECT_EQ(Archive(card).added, 0);
}

TEST_F(ArchiverTest, ARecordingChangedOnTheCardIsReadAgain)
{
    Card card(m_temp.filePath(QStringLiteral("card")));
    card.Add(MakeCall(1, "rec.wav"), Content(1));
    ASSERT_TRUE(card.Write());
    ASSERT_EQ(Archive(card).added, 1);

    // Touched but the same bytes: read again, found stored, nothing added.
    const QString path = card.Root() + QStringLiteral("rec.wav");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime));
    file.close();
    EXPECT_EQ(Archive(card).alreadyArchived, 1);

    // Other bytes of the same size: another recording, so another call.
    QByteArray other = Content(1);
    // An exclusive or with a value other than 0 is sure to change the byte, and the length stays
    // the same, so the size cannot give the change away.
    other[100] = char(other[100] ^ 0x55);
    ASSERT_TRUE(WriteBytes(path, other));
    const ArchiveSummary summary = Archive(card);
    EXPECT_EQ(summary.added, 1);
    // The earlier recording is still needed by the first call's row, so the new one is stored
    // beside it and replaces nothing.
    EXPECT_EQ(StoredFiles(m_archive).size(), 2);
    EXPECT_EQ(ArchiveProblems(m_archive), QStringList());
}

TEST_F(ArchiverTest, CancelKeepsTheCallsDoneAndTheNextRunAddsTheRest)
{
    Card card(m_temp.filePath(QStringLiteral("card")));
    card.AddRecordedCalls(30);
    ASSERT_TRUE(card.Write());

    StepProgress progress;
    kp::archive::Archiver archiver(&progress);
    // With batches of 4, the cancel at 11 falls inside the third batch: two batches make 8 calls,
    // and the 3 done since then have to be kept as well.
    archiver.SetBatchSize(4);
    progress.onStep = [&](int done) {
        if (done == 11)
            archiver.Cancel();
    };
    const ArchiveSummary cancelled = archiver.Run(Request(card));
    EXPECT_EQ(cancelled.outcome, Outcome::Cancelled);
    EXPECT_EQ(cancelled.added, 11) << "the calls finished before the cancel, past the last full batch";
    EXPECT_EQ(RawDatabase(m_archive).Count(), 11);
    // There are as many files as rows: a recording copied for a call past the cancel must not
    // stay.
    EXPECT_EQ(StoredFiles(m_archive).size(), 11);
    EXPECT_EQ(ArchiveProblems(m_archive), QStringList());
    EXPECT_TRUE(kp::archive::SummaryText(cancelled).startsWith(kp::LoadResString(kp::ids::IDS_ARCHIVE_CANCELLED) +
                                                               QStringLiteral("\n\n")));

    const ArchiveSummary rest = Archive(card);
    EXPECT_EQ(rest.outcome, Outcome::Done);
    EXPECT_EQ(rest.added, 19);
    EXPECT_EQ(rest.alreadyArchived, 11);
}

TEST_F(ArchiverTest, AnUnwritableArchiveSaysWhyAndLeavesNothingHalfWritten)
{
    Card card(m_temp.filePath(QStringLiteral("card")));
    card.Add(MakeCall(1, "rec1.wav"), Content(1));
    ASSERT_TRUE(card.Write());
    ASSERT_EQ(Archive(card).added, 1);

    Card more(m_temp.filePath(QStringLiteral("more")));
    more.Add(MakeCall(2));                         // no recording: needs no file
    more.Add(MakeCall(3, "rec3.wav"), Content(3)); // needs a file in the store
    more.Add(MakeCall(4));
    ASSERT_TRUE(more.Write());

    const QString recordings = kp::archive::RecordingsFolder(m_archive);
    // Without write permission on the folder no file can be created in it, while the database can
    // still be written. That is why call 2, which needs no file, goes in and call 3 fails.
    ASSERT_TRUE(QFile::setPermissions(recordings, QFile::ReadOwner | QFile::ExeOwner));
    ArchiveSummary summary;
    {
        // Root is not held back by permission bits, so that privilege is set aside for this run
        // alone.
        kptest::WithoutPermissionOverride asAUser;
        summary = Archive(more);
    }
    // Put back so that the checks below and the removal of the temporary folder can work in it.
    QFile::setPermissions(recordings, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    EXPECT_EQ(summary.outcome, Outcome::Failed);
    EXPECT_FALSE(summary.error.isEmpty());
    EXPECT_EQ(summary.added, 1) << "the call before the failure stays archived";
    const QString text = kp::archive::SummaryText(summary);
    EXPECT_TRUE(text.contains(m_archive)) << qPrintable(text);
    EXPECT_TRUE(text.contains(summary.error)) << qPrintable(text);
    // One row is from the first card and one is call 2 from this card; call 4 comes after the
    // failure and is not reached.
    EXPECT_EQ(RawDatabase(m_archive).Count(), 2);
    EXPECT_EQ(StoredFiles(m_archive), QStringList{Sha256(Content(1))}) << "no temporary file left";
    EXPECT_EQ(ArchiveProblems(m_archive), QStringList());

    // An archive folder that cannot be made at all.
    const QString blocked = m_temp.filePath(QStringLiteral("blocked"));
    // A folder cannot be made below a plain file, whoever runs the test.
    ASSERT_TRUE(WriteBytes(blocked, "a file, not a folder"));
    ArchiveRequest request = Request(card);
    request.archiveFolder = blocked + QStringLiteral("/archive");
    const ArchiveSummary none = kp::archive::Archiver().Run(request);
    EXPECT_EQ(none.outcome, Outcome::Failed);
    EXPECT_FALSE(none.error.isEmpty());
}

TEST_F(ArchiverTest, AFullDiskStopsTheRunWithoutAHalfStoredRecording)
{
    Card card(m_temp.filePath(QStringLiteral("card")));
    card.Add(MakeCall(1, "small.wav"), Content(1, 1000));
    card.Add(MakeCall(2, "large.wav"), Content(2, 512 * 1024));
    card.Add(MakeCall(3, "after.wav"), Content(3, 1000));
    ASSERT_TRUE(card.Write());
    ASSERT_EQ(Archive(Card(m_temp.filePath(QStringLiteral("empty")))).outcome, Outcome::Done); // the database exists

    ArchiveSummary summary;
    {
        // The store fills up in the middle of the large recording.
        FileSizeLimit full(256 * 1024);
        // The limit holds per file: 1000 bytes pass, and the 512 KiB recording is stopped at 256
        // KiB, so part of a copy is on the disk when the write fails. The guard has to be gone
        // before the run at the end.
        ASSERT_TRUE(full.Active());
        summary = Archive(card);
    }
    EXPECT_EQ(summary.outcome, Outcome::Failed);
    EXPECT_FALSE(summary.error.isEmpty());
    // The small recording is kept, the large one leaves nothing and the third is not stored.
    EXPECT_EQ(summary.added, 1);
    EXPECT_EQ(StoredFiles(m_archive), QStringList{Sha256(Content(1, 1000))});
    EXPECT_EQ(ArchiveProblems(m_archive), QStringList());

    // With room again the rest goes in.
    EXPECT_EQ(Archive(card).added, 2);
}

// The copy is named by its hash on a second thread, after the next copy has
// begun; a rename that fails there (a folder already bears the name) must
// still fail the run with its reason and store nothing of the batch.
TEST_F(ArchiverTest, ARecordingThatCannotBeNamedFailsTheRunAndStoresNothingOfItsBatch)
{
    Card card(m_temp.filePath(QStringLiteral("card")));
    card.Add(MakeCall(1, "first.wav"), Content(1));
    card.Add(MakeCall(2, "blocked.wav"), Content(2));
    card.Add(MakeCall(3, "after.wav"), Content(3));
    ASSERT_TRUE(card.Write());
    ASSERT_EQ(Archive(Card(m_temp.filePath(QStringLiteral("empty")))).outcome, Outcome::Done); // the database exists
    // rename() cannot put a file over a folder and fails with EISDIR, which gives a failure at the
    // last step, when the bytes are already copied.
    const QString obstacle = kp::archive::RecordingsFolder(m_archive) + QLatin1Char('/') + Sha256(Content(2));
    ASSERT_TRUE(QDir().mkpath(obstacle));

    const ArchiveSummary summary = Archive(card);
    EXPECT_EQ(summary.outcome, Outcome::Failed);
    EXPECT_EQ(summary.error, QString::fromLocal8Bit(std::strerror(EISDIR)));
    // The three calls share one batch, so nothing has been committed when the naming fails, and
    // the first call is undone with the rest, its stored file included.
    EXPECT_EQ(summary.added, 0);
    EXPECT_EQ(RawDatabase(m_archive).Count(), 0);
    EXPECT_EQ(StoredFiles(m_archive), QStringList()) << "neither the others' files nor a temporary stay";
    EXPECT_EQ(ArchiveProblems(m_archive), QStringList());

    ASSERT_TRUE(QDir(obstacle).removeRecursively());
    EXPECT_EQ(Archive(card).added, 3);
    EXPECT_EQ(ArchiveProblems(m_archive), QStringList());
}

TEST_F(ArchiverTest, TheStartSweepsWhatAKilledRunLeft)
{
    Card card(m_temp.filePath(QStringLiteral("card")));
    card.Add(MakeCall(1, "rec1.wav"), Content(1));
    ASSERT_TRUE(card.Write());
    ASSERT_EQ(Archive(card).added, 1);

    // A recording stored for a row that was never committed, a temporary
    // file of a copy, and a file that is not the archive's.
    const QString recordings = kp::archive::RecordingsFolder(m_archive);
    // This file is whole and rightly named; what makes it an orphan is that no row refers to it.
    ASSERT_TRUE(WriteBytes(recordings + Sha256(Content(7)), Content(7)));
    ASSERT_TRUE(WriteBytes(recordings + QStringLiteral(".incoming-Ab12Cd"), Content(8).left(100)));
    ASSERT_TRUE(WriteBytes(recordings + QStringLiteral("README.txt"), "mine"));

    const ArchiveSummary summary = Archive(card);
    EXPECT_EQ(summary.orphansSwept, 2);
    // The sweep goes by the name: README.txt is neither a hash nor a temporary's name, so it is
    // left alone, though no row knows it.
    EXPECT_EQ(StoredFiles(m_archive), Sorted({Sha256(Content(1)), QStringLiteral("README.txt")}));
}

TEST_F(ArchiverTest, ASecondWriterWaitsOrSaysTheArchiveIsBusy)
{
    Card card(m_temp.filePath(QStringLiteral("card")));
    card.Add(MakeCall(1, "rec1.wav"), Content(1));
    ASSERT_TRUE(card.Write());
    // The folder has to be there before the lock file can be created in it, and no run has made it
    // yet.
    QDir().mkpath(m_archive);

    kp::archive::WriterLock other(kp::archive::LockPath(m_archive));
    // The other writer is a second lock object in the same process, so the lock has to exclude
    // holders within a process as well as between processes.
    ASSERT_EQ(other.Acquire(0), kp::archive::WriterLock::Result::Acquired);

    const ArchiveSummary busy = Archive(card);
    EXPECT_EQ(busy.outcome, Outcome::Busy);
    EXPECT_EQ(kp::archive::SummaryText(busy), kp::LoadResString(kp::ids::IDS_ARCHIVE_BUSY));
    EXPECT_FALSE(QFileInfo::exists(kp::archive::DatabasePath(m_archive))) << "nothing touched while busy";

    // A writer allowed to wait goes on once the other is done.
    StepProgress progress;
    ArchiveRequest request = Request(card);
    request.lockTimeoutMs = 10000;
    // Run blocks this thread while it waits, so the lock is let go from another one. 300 ms gives
    // the run time to find it held, and the 10000 ms limit is far beyond that.
    std::thread release([&] {
        QThread::msleep(300);
        other.Release();
    });
    const ArchiveSummary waited = kp::archive::Archiver(&progress).Run(request);
    release.join();
    EXPECT_TRUE(progress.waited);
    EXPECT_EQ(waited.outcome, Outcome::Done);
    EXPECT_EQ(waited.added, 1);
}

TEST_F(ArchiverTest, APulledCardStopsTheRunInsteadOfArchivingCallsWithoutRecordings)
{
    Card card(m_temp.filePath(QStringLiteral("card")));
    card.AddRecordedCalls(6);
    ASSERT_TRUE(card.Write());

    StepProgress progress;
    progress.onStep = [&](int done) {
        // The whole card folder goes, not one file: that is what sets a pulled card apart from a
        // missing recording, which is merely counted.
        if (done == 2)
            QDir(card.Root()).removeRecursively();
    };
    const ArchiveSummary summary = Archive(card, &progress);
    EXPECT_EQ(summary.outcome, Outcome::Cancelled);
    EXPECT_EQ(summary.added, 2);
    // Going on would have stored calls 3 to 6 as calls without recordings; stopping leaves them
    // for a later run with the card.
    EXPECT_EQ(summary.recordingsMissing, 0);
    EXPECT_EQ(RawDatabase(m_archive).Count(), 2);
}

TEST_F(ArchiverTest, DeletingCallsFromTheCardLeavesTheArchiveAlone)
{
    Card card(m_temp.filePath(QStringLiteral("card")));
    card.Add(MakeCall(1, "rec1.wav"), Content(1));
    card.Add(MakeCall(2, "rec2.wav"), Content(2));
    ASSERT_TRUE(card.Write());
    ASSERT_EQ(Archive(card).added, 2);

    CCallList list;
    ASSERT_TRUE(list.Load(card.LogPath()));
    ASSERT_TRUE(CallFileOps::DeleteCalls(list, {0, 1}, card.Root()));
    // This shows that the deletion took place; without it the unchanged archive would prove
    // nothing.
    EXPECT_FALSE(QFileInfo::exists(card.Root() + QStringLiteral("rec1.wav")));
    EXPECT_EQ(RawDatabase(m_archive).Count(), 2);
    EXPECT_EQ(StoredFiles(m_archive).size(), 2);
    EXPECT_EQ(ArchiveProblems(m_archive), QStringList());
}

TEST_F(ArchiverTest, AJobRunsOnItsOwnThreadAndReportsItsEnd)
{
    Card card(m_temp.filePath(QStringLiteral("card")));
    card.AddRecordedCalls(5);
    ASSERT_TRUE(card.Write());

    kp::archive::ArchiveJob job(Request(card));
    // The spy is connected before the start, so a job that ends quickly cannot send its signal
    // unseen.
    QSignalSpy finished(&job, &kp::archive::ArchiveJob::finished);
    job.Start();
    // The wait runs an event loop and returns as soon as the signal comes; 30 seconds is just the
    // ceiling.
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_TRUE(job.IsFinished());
    EXPECT_EQ(job.Done(), 5);
    EXPECT_EQ(job.Summary().added, 5);

    // A job that ends with its owner is cancelled and waited for.
    {
        kp::archive::ArchiveJob dropped(Request(card));
        // The job is destroyed right after its start, while its thread may still be working, so
        // the destructor has to end the run before the members go.
        dropped.Start();
    }
    EXPECT_EQ(ArchiveProblems(m_archive), QStringList());
}

TEST(ArchiveFolderTest, LivesInTheUsersLocalDataFolder)
{
    QTemporaryDir temp;
    // The variable belongs to the whole test process and is put back at the end for the tests that
    // follow.
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(temp.path()));
    EXPECT_EQ(kp::archive::DefaultArchiveFolder(), temp.path() + QStringLiteral("/Keldane/Kov Parlex/Archive/"));
    EXPECT_FALSE(QFileInfo::exists(temp.path() + QStringLiteral("/Keldane"))) << "asking makes nothing";
    qputenv("XDG_DATA_HOME", saved);
    delete CKDSysUtils::GetInstance();
}

} // namespace
