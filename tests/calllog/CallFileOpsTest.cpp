// The file work of the call operations on real files: copying through a
// temporary file, deleting with the log written first, and recording paths
// from a crafted log that try to reach outside the card.
#include "CallLogFixtures.h"
#include "FileSizeLimit.h"
#include "calllog/CallFileOps.h"
#include "calllog/CallList.h"
#include "calllog/CallLogFile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using kptest::Bytes;
using kptest::Make;
using kptest::ReadRaw;
using kptest::WriteRaw;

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
        for (const QString& folder : {m_card, m_calls, m_outside})
            ASSERT_TRUE(QDir().mkpath(folder));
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
    // has no bytes.
    ASSERT_EQ(::mkfifo(QFile::encodeName(m_card + "pipe.wav").constData(), 0600), 0);
    EXPECT_FALSE(CallFileOps::CopyFile(m_card + "pipe.wav", m_calls + "pipe.wav"));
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

    // Delete removes the call from the log but deletes nothing outside.
    ASSERT_TRUE(CallFileOps::DeleteCalls(m_list, {crafted}, m_card));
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

    EXPECT_EQ(ReadRaw(LogPath()), Bytes({Make({.day = 4, .number = "0", .file = "d.wav"}),
                                         Make({.day = 2, .number = "2", .file = "b.wav"})}));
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

    QString error;
    bool deleted = true;
    {
        // Too small for the 39 calls left: the card is full.
        const FileSizeLimit limit(1024);
        ASSERT_TRUE(limit.Active());
        deleted = CallFileOps::DeleteCalls(m_list, {0}, m_card, &error);
    }
    EXPECT_FALSE(deleted);
    EXPECT_FALSE(error.isEmpty());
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
    EXPECT_FALSE(CallFileOps::DeleteCalls(gone, {0}, m_temp.filePath("gone/"), &error));
    EXPECT_EQ(gone.Count(), 1);
}

} // namespace
