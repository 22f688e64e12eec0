// The file work of the call operations on real files: copying through a
// temporary file, deleting with the log written first, recording paths from a
// crafted log that try to reach outside the card, and cards crafted or
// changed under a loaded list.
#include "calllog/CallFileOps.h"
#include "calllog/CallList.h"
#include "calllog/CallLogFile.h"
#include "calllog/CallLogFixtures.h"
#include "common/WithoutPermissionOverride.h"
#include "support/FileSizeLimit.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

using kptest::Bytes;
using kptest::FinishesWithin;
using kptest::Make;
using kptest::ReadRaw;
using kptest::ReleasePipeReader;
using kptest::WriteRaw;
using namespace std::chrono_literals;
using DeleteStatus = CallFileOps::DeleteResult::Status;

namespace {

QStringList FilesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

class CallFileOpsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temp.isValid());
        m_card = m_temp.filePath("card") + '/';
        m_calls = m_temp.filePath("calls") + '/';
        m_outside = m_temp.filePath("outside") + '/';
        for (const QString& folder : {m_card, m_calls, m_outside}) {
            ASSERT_TRUE(QDir().mkpath(folder));
        }
    }

    // Writes `records` as the card's log and loads it into m_list.
    void LoadCard(const std::vector<CallRecord>& records)
    {
        ASSERT_TRUE(WriteRaw(LogPath(), Bytes(records)));
        ASSERT_TRUE(m_list.Load(LogPath()));
    }
    void PutFile(const QString& path, const QByteArray& content)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        ASSERT_TRUE(WriteRaw(path, content));
    }
    QString LogPath() const { return m_card + "CallLog.dat"; }
    QList<int> AllRows() const
    {
        QList<int> rows;
        for (int row = 0; row < m_list.Count(); ++row)
            rows.append(row);
        return rows;
    }
    // Short, so that absolute paths into it fit a record's file name.
    QTemporaryDir m_temp{QStringLiteral("/tmp/kp-XXXXXX")};
    QString m_card, m_calls, m_outside;
    CCallList m_list;
};

TEST(CallFileOpsPaths, LogFolderAndCopyDestination)
{
    EXPECT_EQ(CallFileOps::LogFolder("/media/anna/CARD/CallLog.dat"), "/media/anna/CARD/");
    EXPECT_EQ(CallFileOps::LogFolder("/CallLog.dat"), "/");
    EXPECT_TRUE(CallFileOps::LogFolder(QString()).isEmpty());

    EXPECT_EQ(CallFileOps::CopyDestination("/home/anna/Calls/", "/card/2013/05/rec001.wav"),
              "/home/anna/Calls/rec001.wav");
    EXPECT_EQ(CallFileOps::CopyDestination("/home/anna/Calls", "/card/rec001.wav"), "/home/anna/Calls/rec001.wav");
    EXPECT_TRUE(CallFileOps::CopyDestination(QString(), "/card/rec001.wav").isEmpty())
        << "no call location is no folder at all, not the file system's root";

    const QString media = CallFileOps::RemovableMediaFolder();
    EXPECT_TRUE(media.endsWith('/'));
    EXPECT_TRUE(QFileInfo(media).isDir());
}

// Copy ----------------------------------------------------------------------

TEST_F(CallFileOpsTest, FiveCallsWithTwoRecordingsMissingCopyThree)
{
    std::vector<CallRecord> records;
    for (int i = 1; i <= 5; ++i) {
        const QByteArray name = "2013/05/rec00" + QByteArray::number(i) + ".wav";
        records.push_back(Make({.minute = i, .file = name.constData(), .recorded = i != 5}));
        if (i != 2 && i != 4)
            PutFile(m_card + name, "audio " + QByteArray::number(i));
    }
    LoadCard(records);

    const CallFileOps::CopyOutcome outcome = CallFileOps::CopyRecordings(m_list, AllRows(), m_card, m_calls);
    EXPECT_EQ(outcome.copied, 3);
    EXPECT_EQ(outcome.attempted, 5);
    // An unrecorded call whose file exists is copied like any other.
    EXPECT_EQ(FilesIn(m_calls), QStringList({"rec001.wav", "rec003.wav", "rec005.wav"}));
    EXPECT_EQ(ReadRaw(m_calls + "rec003.wav"), "audio 3");
}

TEST_F(CallFileOpsTest, ARecordingInASubFolderReplacesAnOlderFileOfItsBareName)
{
    PutFile(m_card + "2013/05/rec001.wav", "new recording");
    PutFile(m_calls + "rec001.wav", "an older file that was much longer than the new one");
    LoadCard({Make({.file = "2013/05/rec001.wav"})});
    const QDateTime recorded = QDateTime::fromSecsSinceEpoch(1367485620, Qt::UTC);
    {
        QFile source(m_card + "2013/05/rec001.wav");
        ASSERT_TRUE(source.open(QIODevice::ReadWrite));
        ASSERT_TRUE(source.setFileTime(recorded, QFileDevice::FileModificationTime));
    }

    const auto outcome = CallFileOps::CopyRecordings(m_list, {0}, m_card, m_calls);
    EXPECT_EQ(outcome.copied, 1);
    EXPECT_EQ(ReadRaw(m_calls + "rec001.wav"), "new recording");
    EXPECT_EQ(QFileInfo(m_calls + "rec001.wav").lastModified(), recorded) << "the copy keeps the recording's date";
    EXPECT_FALSE(QFileInfo::exists(m_calls + "2013")) << "the recording's folders are not recreated";
    EXPECT_EQ(FilesIn(m_calls), QStringList{"rec001.wav"});

    // A call location that takes no new file gets the copy written in place,
    // with the recording's date as well.
    PutFile(m_calls + "rec001.wav", "an older file that was much longer than the new one");
    ASSERT_TRUE(QFile::setPermissions(m_calls, QFile::ReadOwner | QFile::ExeOwner));
    {
        const kptest::WithoutPermissionOverride asAUser;
        EXPECT_EQ(CallFileOps::CopyRecordings(m_list, {0}, m_card, m_calls).copied, 1);
    }
    QFile::setPermissions(m_calls, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(ReadRaw(m_calls + "rec001.wav"), "new recording");
    EXPECT_EQ(QFileInfo(m_calls + "rec001.wav").lastModified(), recorded) << "the copy written in place keeps the date";
    EXPECT_EQ(FilesIn(m_calls), QStringList{"rec001.wav"});
}

TEST_F(CallFileOpsTest, CopyFailuresLeaveNoFileBehind)
{
    PutFile(m_card + "rec.wav", QByteArray(64 * 1024, 'a'));
    const QByteArray old = "the file the user had before";

    // The destination folder is not created.
    QString error;
    EXPECT_FALSE(CallFileOps::CopyFile(m_card + "rec.wav", m_calls + "missing/rec.wav", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(m_calls + "missing"));

    // A copy that fails part-way (the disk is full) leaves the old file whole
    // and no temporary file.
    PutFile(m_calls + "rec.wav", old);
    {
        const FileSizeLimit limit(16 * 1024);
        ASSERT_TRUE(limit.Active());
        EXPECT_FALSE(CallFileOps::CopyFile(m_card + "rec.wav", m_calls + "rec.wav", &error));
    }
    EXPECT_EQ(ReadRaw(m_calls + "rec.wav"), old);
    EXPECT_EQ(FilesIn(m_calls), QStringList{"rec.wav"});

    // Only regular files are copied: a pipe would block for ever, a folder
    // has no bytes. A copy that waits on the pipe fails here instead of
    // hanging the test.
    const QString pipe = m_card + "pipe.wav";
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    bool pipeCopied = true;
    EXPECT_TRUE(FinishesWithin(
        1s, [&] { pipeCopied = CallFileOps::CopyFile(pipe, m_calls + "pipe.wav"); }, [&] { ReleasePipeReader(pipe); }));
    EXPECT_FALSE(pipeCopied);
    ASSERT_TRUE(QDir().mkpath(m_card + "folder.wav"));
    EXPECT_FALSE(CallFileOps::CopyFile(m_card + "folder.wav", m_calls + "folder.wav"));
    EXPECT_EQ(FilesIn(m_calls), QStringList{"rec.wav"});

    // A file copied onto itself stays whole.
    EXPECT_TRUE(CallFileOps::CopyFile(m_calls + "rec.wav", m_calls + "rec.wav"));
    EXPECT_EQ(ReadRaw(m_calls + "rec.wav"), old);
}

// Recording paths from a crafted log: none of them is read, copied, deleted
// or played outside the card.
struct Escape {
    const char* name;
    const char* file; // the recording path stored in the log
};

class CraftedPaths : public CallFileOpsTest, public ::testing::WithParamInterface<Escape> {
protected:
    void SetUp() override
    {
        CallFileOpsTest::SetUp();
        PutFile(m_outside + "secret.wav", "not the card's");
        PutFile(m_card + "ok.wav", "a real recording");
        // A folder on the card that is a link out of it.
        ASSERT_TRUE(QFile::link(m_outside.chopped(1), m_card + "link"));
        ASSERT_TRUE(QFile::link(m_outside + "secret.wav", m_card + "secret-link.wav"));
    }
    // The crafted path as the log stores it: absolute paths point into the
    // outside folder.
    QByteArray Stored() const
    {
        QByteArray file = GetParam().file;
        file.replace("OUTSIDE", QFile::encodeName(m_outside.chopped(1)));
        return file;
    }
};

TEST_P(CraftedPaths, AreNeverCopiedPlayedOrDeleted)
{
    const QByteArray stored = Stored();
    ASSERT_LE(stored.size(), CallRecord::FileNameCapacity) << "temporary folder path too long for the record";
    LoadCard({Make({.minute = 1, .file = stored.constData()}), Make({.minute = 0, .file = "ok.wav"})});
    const int crafted = 0; // the newer call
    ASSERT_EQ(m_list.Record(crafted).storedFileName(), stored);

    EXPECT_TRUE(CallFileOps::RecordingFullPath(m_list, crafted, m_card).isEmpty()) << "nothing to play";

    const auto outcome = CallFileOps::CopyRecordings(m_list, AllRows(), m_card, m_calls);
    EXPECT_EQ(outcome.attempted, 2);
    EXPECT_EQ(outcome.copied, 1) << "the crafted call counts as a failed copy";
    EXPECT_EQ(FilesIn(m_calls), QStringList{"ok.wav"});

    // Delete removes the call from the log but deletes nothing outside, and
    // says that its recording stayed.
    const CallFileOps::DeleteResult deleted = CallFileOps::DeleteCalls(m_list, {crafted}, m_card);
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted.recordingsLeft, 1);
    EXPECT_EQ(m_list.Count(), 1);
    EXPECT_EQ(m_list.RecordingPath(0), "ok.wav");
    EXPECT_EQ(ReadRaw(LogPath()), Bytes({Make({.minute = 0, .file = "ok.wav"})}));
    EXPECT_EQ(ReadRaw(m_outside + "secret.wav"), "not the card's");
    EXPECT_TRUE(QFileInfo(m_card + "link").isSymLink());
    EXPECT_TRUE(QFileInfo(m_card + "secret-link.wav").isSymLink());
    EXPECT_TRUE(QFileInfo::exists(m_card + "ok.wav"));
}

INSTANTIATE_TEST_SUITE_P(CallFileOps, CraftedPaths,
                         ::testing::Values(Escape{"Absolute", "OUTSIDE/secret.wav"},
                                           Escape{"DotDot", "../outside/secret.wav"},
                                           Escape{"DotDotBackslash", "2013\\..\\..\\outside\\secret.wav"},
                                           Escape{"LinkedFolder", "link/secret.wav"},
                                           Escape{"LinkedFile", "secret-link.wav"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Delete --------------------------------------------------------------------

TEST_F(CallFileOpsTest, DeleteWritesTheRestInTheirCurrentOrderThenShowsNewestFirst)
{
    // Caller numbers in the reverse order of their dates.
    LoadCard({Make({.day = 1, .number = "3", .file = "a.wav"}), Make({.day = 2, .number = "2", .file = "b.wav"}),
              Make({.day = 3, .number = "1", .file = "c.wav"}), Make({.day = 4, .number = "0", .file = "d.wav"})});
    for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav"})
        PutFile(m_card + name, name);
    m_list.Sort(CCallList::ColCallerId, false); // d c b a

    ASSERT_TRUE(CallFileOps::DeleteCalls(m_list, {1, 3}, m_card)); // c and a; b.wav's neighbour stays

    EXPECT_EQ(
        ReadRaw(LogPath()),
        Bytes({Make({.day = 4, .number = "0", .file = "d.wav"}), Make({.day = 2, .number = "2", .file = "b.wav"})}));
    EXPECT_EQ(FilesIn(m_card), QStringList({"CallLog.dat", "b.wav", "d.wav"}));
    ASSERT_EQ(m_list.Count(), 2);
    EXPECT_EQ(m_list.SortColumn(), CCallList::ColDateTime);
    EXPECT_TRUE(m_list.SortDescending());
    EXPECT_EQ(m_list.RecordingPath(0), "d.wav");
    EXPECT_EQ(m_list.RecordingPath(1), "b.wav");

    // The loaded path is kept: a second Delete rewrites the log as well.
    EXPECT_EQ(m_list.LoadedPath(), LogPath());
    ASSERT_TRUE(CallFileOps::DeleteCalls(m_list, AllRows(), m_card));
    EXPECT_EQ(QFileInfo(LogPath()).size(), 0);
    EXPECT_EQ(m_list.Count(), 0);
    EXPECT_EQ(FilesIn(m_card), QStringList{"CallLog.dat"});
}

TEST_F(CallFileOpsTest, ALogThatCannotBeRewrittenKeepsEveryRecordingAndCall)
{
    std::vector<CallRecord> records;
    for (int i = 0; i < 40; ++i) {
        const QByteArray name = "r" + QByteArray::number(i) + ".wav";
        records.push_back(Make({.minute = i, .file = name.constData()}));
        PutFile(m_card + name, name);
    }
    LoadCard(records);
    m_list.Sort(CCallList::ColFilename, false);
    const QByteArray log = ReadRaw(LogPath());
    const CallRecords before = m_list.Records();

    CallFileOps::DeleteResult deleted;
    {
        // Too small for the 39 calls left: the card is full.
        const FileSizeLimit limit(1024);
        ASSERT_TRUE(limit.Active());
        deleted = CallFileOps::DeleteCalls(m_list, {0}, m_card);
    }
    EXPECT_EQ(deleted.status, DeleteStatus::LogNotRewritten);
    EXPECT_FALSE(deleted.error.isEmpty());
    EXPECT_EQ(ReadRaw(LogPath()), log);
    EXPECT_EQ(FilesIn(m_card).size(), 41) << "no recording deleted, no temporary file left";
    ASSERT_EQ(m_list.Count(), 40);
    for (int row = 0; row < m_list.Count(); ++row) {
        EXPECT_EQ(m_list.Record(row).storedBytes(), before[std::size_t(row)].storedBytes()) << row;
        EXPECT_FALSE(m_list.Record(row).marked()) << row;
    }
    EXPECT_EQ(m_list.SortColumn(), CCallList::ColFilename);

    // A log whose place is gone (the folder was removed) is no better.
    CCallList gone;
    PutFile(m_temp.filePath("gone/CallLog.dat"), Bytes({Make({.file = "x.wav"})}));
    ASSERT_TRUE(gone.Load(m_temp.filePath("gone/CallLog.dat")));
    ASSERT_TRUE(QDir(m_temp.filePath("gone")).removeRecursively());
    EXPECT_FALSE(CallFileOps::DeleteCalls(gone, {0}, m_temp.filePath("gone/")));
    EXPECT_EQ(gone.Count(), 1);
    EXPECT_FALSE(QFileInfo::exists(m_temp.filePath("gone"))) << "nothing is written where the log was";
}

// Crafted and changed cards ---------------------------------------------------

// What stands at the log's path: when the list is loaded, and again when the
// operation runs.
enum class LogKind {
    Regular,     // the log as written
    LinkOutside, // a symbolic link to a log outside the card
    Pipe,        // a named pipe
    Gone,        // the card was removed: its mount point is an empty folder
    Replaced,    // another card's log at the same place
};

enum class Op { Load, Delete, Copy };

struct SecondName {
    const char* path;
    const char* of; // an existing file of the card
};

struct CardCase {
    const char* name;
    // The calls' recording paths in list order (newest first). Each names a
    // file on the card holding its own path, unless it names the log or a
    // second name.
    std::vector<const char*> calls;
    // Second names of files (hard links), as "calllog.dat" is on a FAT card.
    std::vector<SecondName> secondNames = {};
    const char* readOnlyFolder = nullptr;                                 // a card folder whose files cannot be deleted
    std::vector<std::pair<const char*, const char*>> locationBefore = {}; // files in the call location: name, content
    LogKind atLoad = LogKind::Regular;
    LogKind atOperation = LogKind::Regular;
    Op op = Op::Delete;
    QList<int> rows = {};

    // Expected. An operation that is refused (a load that fails, a Delete not
    // Deleted) changes nothing on the card, whatever the case.
    bool loads = true;
    DeleteStatus status = DeleteStatus::Deleted;
    int recordingsLeft = 0;
    const char* leftReason = "";
    QStringList cardAfter = {}; // files below the card after a Delete that was done
    int callsInLogAfter = -1;
    int copied = 0;
    std::vector<std::pair<const char*, const char*>> locationAfter = {};
};

void PrintTo(const CardCase& c, std::ostream* out)
{
    *out << c.name;
}

// Every file below `folder` (links and pipes included, folders not) with what
// it holds.
QMap<QString, QByteArray> Snapshot(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString name = info.filePath().mid(folder.size());
        if (info.isSymLink())
            files[name] = "link to " + QFile::encodeName(info.symLinkTarget());
        else if (!info.isFile())
            files[name] = "special";
        else
            files[name] = ReadRaw(info.filePath());
    }
    return files;
}

class CraftedCards : public CallFileOpsTest, public ::testing::WithParamInterface<CardCase> {
protected:
    void SetUp() override
    {
        CallFileOpsTest::SetUp();
        PutFile(m_outside + "secret.wav", "not the card's");
        PutFile(m_outside + "CallLog.dat", Bytes({Make({.file = "secret.wav"})}));
    }
    void TearDown() override
    {
        if (const char* folder = GetParam().readOnlyFolder)
            QFile::setPermissions(m_card + folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void MakeCard()
    {
        const CardCase& c = GetParam();
        std::vector<CallRecord> records;
        for (std::size_t i = 0; i < c.calls.size(); ++i)
            records.push_back(Make({.minute = int(c.calls.size() - i), .file = c.calls[i]}));
        ASSERT_TRUE(WriteRaw(LogPath(), Bytes(records)));
        for (const char* call : c.calls) {
            const QString name = QString::fromLatin1(call);
            const bool secondName = std::any_of(c.secondNames.begin(), c.secondNames.end(),
                                                [&](const SecondName& n) { return name == QLatin1String(n.path); });
            if (name != "CallLog.dat" && !secondName)
                PutFile(m_card + name, call);
        }
        for (const SecondName& n : c.secondNames) {
            ASSERT_EQ(
                ::link(QFile::encodeName(m_card + n.of).constData(), QFile::encodeName(m_card + n.path).constData()),
                0);
        }
        if (c.readOnlyFolder) {
            ASSERT_TRUE(QFile::setPermissions(m_card + c.readOnlyFolder, QFile::ReadOwner | QFile::ExeOwner));
        }
        for (const auto& [name, content] : c.locationBefore)
            PutFile(m_calls + name, content);
    }

    // Puts `kind` at the log's path.
    void PutLog(LogKind kind)
    {
        const QByteArray log = QFile::encodeName(LogPath());
        switch (kind) {
        case LogKind::Regular:
            return;
        case LogKind::LinkOutside:
            ASSERT_EQ(::unlink(log.constData()), 0);
            ASSERT_TRUE(QFile::link(m_outside + "CallLog.dat", LogPath()));
            return;
        case LogKind::Pipe:
            ASSERT_EQ(::unlink(log.constData()), 0);
            ASSERT_EQ(::mkfifo(log.constData(), 0600), 0);
            return;
        case LogKind::Gone:
            ASSERT_TRUE(QDir().rename(m_card, m_temp.filePath("removed-card")));
            ASSERT_TRUE(QDir().mkpath(m_card));
            return;
        case LogKind::Replaced: {
            const QString other = m_temp.filePath("other-card.dat");
            ASSERT_TRUE(WriteRaw(other, Bytes({Make({.file = "b1.wav"}), Make({.file = "b2.wav"})})));
            ASSERT_EQ(::rename(QFile::encodeName(other).constData(), log.constData()), 0);
            return;
        }
        }
    }
};

TEST_P(CraftedCards, LoseNothingAndNeverWait)
{
    const CardCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(MakeCard());
    ASSERT_NO_FATAL_FAILURE(PutLog(c.atLoad));
    if (c.op != Op::Load) {
        ASSERT_TRUE(m_list.Load(LogPath())) << qPrintable(m_list.LastError());
        ASSERT_EQ(m_list.Count(), int(c.calls.size()));
        for (int row = 0; row < m_list.Count(); ++row) {
            ASSERT_EQ(m_list.RecordingPath(row), QString::fromLatin1(c.calls[std::size_t(row)])) << row;
        }
        ASSERT_NO_FATAL_FAILURE(PutLog(c.atOperation));
    }
    const QMap<QString, QByteArray> cardBefore = Snapshot(m_card);
    const QMap<QString, QByteArray> outsideBefore = Snapshot(m_outside);

    bool loaded = false;
    CallFileOps::DeleteResult deleted;
    CallFileOps::CopyOutcome copied;
    const bool inTime = FinishesWithin(
        1s,
        [&] {
            switch (c.op) {
            case Op::Load:
                loaded = m_list.Load(LogPath());
                break;
            case Op::Delete: {
                const kptest::WithoutPermissionOverride asAUser;
                deleted = CallFileOps::DeleteCalls(m_list, c.rows, m_card);
                break;
            }
            case Op::Copy:
                copied = CallFileOps::CopyRecordings(m_list, c.rows, m_card, m_calls);
                break;
            }
        },
        [&] { ReleasePipeReader(LogPath()); });
    EXPECT_TRUE(inTime);

    EXPECT_EQ(Snapshot(m_outside), outsideBefore) << "a file outside the card changed";
    switch (c.op) {
    case Op::Load:
        EXPECT_EQ(loaded, c.loads);
        EXPECT_EQ(m_list.Count(), 0);
        EXPECT_FALSE(m_list.LastError().isEmpty());
        EXPECT_EQ(Snapshot(m_card), cardBefore);
        break;
    case Op::Delete:
        EXPECT_EQ(deleted.status, c.status) << qPrintable(deleted.error);
        if (!deleted) {
            EXPECT_EQ(Snapshot(m_card), cardBefore);
            EXPECT_EQ(m_list.Count(), int(c.calls.size())) << "the list stays as the user saw it";
            break;
        }
        EXPECT_EQ(deleted.recordingsLeft, c.recordingsLeft);
        EXPECT_TRUE(deleted.leftReason.contains(QLatin1String(c.leftReason))) << qPrintable(deleted.leftReason);
        EXPECT_EQ(QStringList(Snapshot(m_card).keys()), c.cardAfter);
        break;
    case Op::Copy: {
        EXPECT_EQ(copied.copied, c.copied);
        EXPECT_EQ(copied.attempted, int(c.rows.size()));
        QMap<QString, QByteArray> expected;
        for (const auto& [name, content] : c.locationAfter)
            expected[name] = content;
        EXPECT_EQ(Snapshot(m_calls), expected);
        break;
    }
    }
    if (c.callsInLogAfter >= 0) {
        std::vector<CallRecord> left;
        ASSERT_TRUE(CallLogFile::Read(LogPath(), &left));
        EXPECT_EQ(int(left.size()), c.callsInLogAfter);
    }
}

INSTANTIATE_TEST_SUITE_P(CallFileOps, CraftedCards,
                         ::testing::Values(
                             // A call whose recording is the log: the log is rewritten and stays.
                             CardCase{.name = "CallNamingTheLog",
                                      .calls = {"rec1.wav", "CallLog.dat"},
                                      .rows = {1},
                                      .cardAfter = {"CallLog.dat", "rec1.wav"},
                                      .callsInLogAfter = 1},
                             CardCase{.name = "CallNamingTheLogByASecondName",
                                      .calls = {"calllog.dat", "rec1.wav"},
                                      .secondNames = {{"calllog.dat", "CallLog.dat"}},
                                      .rows = {0},
                                      .cardAfter = {"CallLog.dat", "calllog.dat", "rec1.wav"},
                                      .callsInLogAfter = 1},
                             // A recording that a call staying in the log still names, by the same
                             // path or another, stays; once no call names it, it goes.
                             CardCase{.name = "SharedRecordingStays",
                                      .calls = {"2013/05/a.wav", "b.wav", "2013/05/a.wav"},
                                      .rows = {0, 1},
                                      .cardAfter = {"2013/05/a.wav", "CallLog.dat"},
                                      .callsInLogAfter = 1},
                             CardCase{.name = "SharedRecordingNamedAnotherWayStays",
                                      .calls = {"2013/05/a.wav", "2013//05/./a.wav"},
                                      .rows = {0},
                                      .cardAfter = {"2013/05/a.wav", "CallLog.dat"},
                                      .callsInLogAfter = 1},
                             CardCase{.name = "SharedRecordingOfTwoDeletedCallsGoes",
                                      .calls = {"a.wav", "a.wav", "b.wav"},
                                      .rows = {0, 1},
                                      .cardAfter = {"CallLog.dat", "b.wav"},
                                      .callsInLogAfter = 1},
                             // A log that is a link off the card or a pipe is never read, and a
                             // pipe never waited on.
                             CardCase{.name = "LogLinkingOffTheCardIsNotRead",
                                      .calls = {"a.wav"},
                                      .atLoad = LogKind::LinkOutside,
                                      .op = Op::Load,
                                      .loads = false},
                             CardCase{.name = "LogThatIsAPipeIsNotRead",
                                      .calls = {"a.wav"},
                                      .atLoad = LogKind::Pipe,
                                      .op = Op::Load,
                                      .loads = false},
                             // The log changed under the loaded list: nothing is written or deleted.
                             CardCase{.name = "LogBecameALink",
                                      .calls = {"a.wav"},
                                      .atOperation = LogKind::LinkOutside,
                                      .rows = {0},
                                      .status = DeleteStatus::LogChanged},
                             CardCase{.name = "LogBecameAPipe",
                                      .calls = {"a.wav"},
                                      .atOperation = LogKind::Pipe,
                                      .rows = {0},
                                      .status = DeleteStatus::LogChanged},
                             CardCase{.name = "CardRemoved",
                                      .calls = {"a.wav"},
                                      .atOperation = LogKind::Gone,
                                      .rows = {0},
                                      .status = DeleteStatus::LogChanged},
                             CardCase{.name = "AnotherCardAtTheSamePlace",
                                      .calls = {"b1.wav", "b2.wav"},
                                      .atOperation = LogKind::Replaced,
                                      .rows = {0},
                                      .status = DeleteStatus::LogChanged,
                                      .callsInLogAfter = 2},
                             // Two recordings of one name both arrive; a file the user had is
                             // replaced, a free name is taken for the second and third.
                             CardCase{.name = "CopiesOfOneNameAllArrive",
                                      .calls = {"2013/05/rec001.wav", "2013/06/rec001.wav", "2013/07/rec001.wav"},
                                      .locationBefore = {{"rec001.wav", "the user's older copy"},
                                                         {"rec001 (2).wav", "the user's"}},
                                      .op = Op::Copy,
                                      .rows = {0, 1, 2},
                                      .copied = 3,
                                      .locationAfter = {{"rec001.wav", "2013/05/rec001.wav"},
                                                        {"rec001 (2).wav", "the user's"},
                                                        {"rec001 (3).wav", "2013/06/rec001.wav"},
                                                        {"rec001 (4).wav", "2013/07/rec001.wav"}}},
                             // A folder that refuses deletion: the calls leave the log, the
                             // recordings stay and Delete says so.
                             CardCase{.name = "FolderRefusingDeletion",
                                      .calls = {"locked/a.wav", "locked/b.wav", "c.wav"},
                                      .readOnlyFolder = "locked",
                                      .rows = {0, 1, 2},
                                      .recordingsLeft = 2,
                                      .leftReason = "Permission denied",
                                      .cardAfter = {"CallLog.dat", "locked/a.wav", "locked/b.wav"},
                                      .callsInLogAfter = 0}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
