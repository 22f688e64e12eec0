// kovparlex-calls --archive-from and --archive, run as programs with their
// own XDG folders: a card archived, archived again, wiped, and still listed.
#include "support/ArchiveTestSupport.h"

#include "support/PrivateUserFolders.h"
#include "support/RunProgram.h"

#include "archive/WriterLock.h"
#include "calllog/CallList.h"
#include "DemoCard.h"

#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace archivetest;

namespace {

// Each test gets its own temporary directory, and the tool is run as a child process with folders
// inside it, so no test sees another's archive or the user's own. The tests judge the tool by exit
// code, output and the files left on disk.
class ArchiveTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temp.isValid());
        m_env = kptest::PrivateUserFolders(m_temp.path());
        // This has to be the folder the tool itself derives from XDG_DATA_HOME, since no option
        // passes it. The closing slash matters where a stored path is tested with startsWith: it
        // rules out a sibling folder whose name merely begins the same way.
        m_archive = m_temp.filePath(QStringLiteral("XDG_DATA_HOME/Keldane/Kov Parlex/Archive/"));
        // Only a path so far; the folder exists once a test calls MakeDemoCard.
        m_card = m_temp.filePath(QStringLiteral("card"));
    }

    kptest::ProgramRun Calls(const QStringList& args) const
    {
        return kptest::RunProgram(QStringLiteral(KP_CALLS_TOOL), args, m_env);
    }

    // The CSV lines after the header, split into fields (no field of these
    // calls needs quotes).
    static QList<QStringList> Rows(const QByteArray& csv)
    {
        QList<QStringList> rows;
        const QStringList lines = QString::fromUtf8(csv).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Starts at 1 to pass over the header. SkipEmptyParts has already dropped the empty piece
        // after the last line break, so a header alone gives no rows.
        for (qsizetype i = 1; i < lines.size(); ++i)
            rows << lines[i].split(QLatin1Char(','));
        return rows;
    }

    QTemporaryDir m_temp;
    QProcessEnvironment m_env;
    QString m_archive;
    QString m_card;
};

// The tests index fields by this order: 3 is Date/Time, 4 Caller Id, 8 Recording, 9 Note and 10
// Archived Recording, eleven fields in all.
const QByteArray kArchiveHeader =
    "Dir,Rec,Imp,Date/Time,Caller Id,Call Duration,Rec Duration,Filename,Recording,Note,Archived Recording\n";

TEST_F(ArchiveTool, ACardArchivedTwiceThenWipedIsStillListedWithItsRecordings)
{
    QStringList recordings;
    ASSERT_TRUE(kp::MakeDemoCard(m_card, &recordings));
    // The recordings' bytes are read now because the card is deleted further down, and the
    // archived copies are compared with them afterwards.
    QMap<QString, QByteArray> originals;
    for (const QString& recording : recordings)
        originals.insert(recording, ReadBytes(m_card + QLatin1Char('/') + recording));
    // Loaded before the wipe as well; from here on this list in memory is the reference for
    // counts, texts and order.
    CCallList card;
    ASSERT_TRUE(card.Load(m_card + QStringLiteral("/CallLog.dat")));

    const kptest::ProgramRun first = Calls({QStringLiteral("--archive-from"), m_card});
    ASSERT_EQ(first.exitCode, 0) << first.err.constData();
    EXPECT_EQ(first.out,
              QStringLiteral("Archived %1 new calls, 0 were already archived; 0 recordings missing on the card\n")
                  .arg(card.Count())
                  .toUtf8());
    EXPECT_TRUE(first.err.isEmpty()) << first.err.constData();
    EXPECT_TRUE(QFileInfo(kp::archive::DatabasePath(m_archive)).isFile()) << "the archive follows XDG_DATA_HOME";

    // The same command in its "=" spelling. Nothing on the card has changed, so every call must be
    // recognised and none added a second time.
    const kptest::ProgramRun again = Calls({QStringLiteral("--archive-from=") + m_card});
    ASSERT_EQ(again.exitCode, 0);
    EXPECT_EQ(again.out,
              QStringLiteral("Archived 0 new calls, %1 were already archived; 0 recordings missing on the card\n")
                  .arg(card.Count())
                  .toUtf8());

    // The card is wiped.
    ASSERT_TRUE(QDir(m_card).removeRecursively());

    const kptest::ProgramRun listed = Calls({QStringLiteral("--archive")});
    ASSERT_EQ(listed.exitCode, 0) << listed.err.constData();
    ASSERT_TRUE(listed.out.startsWith(kArchiveHeader));
    const QList<QStringList> rows = Rows(listed.out);
    ASSERT_EQ(rows.size(), card.Count());
    // Newest first, as the card's list showed them (calls of the same minute
    // in either order), with the same texts and every recording.
    QMap<QString, QStringList> byCall;
    QStringList times, cardTimes;
    for (const QStringList& fields : rows) {
        ASSERT_EQ(fields.size(), 11);
        // Calls are looked up by date and caller together because those of one minute may be
        // listed in either order. The pair has to be unique on the demo card: a second call with
        // the same key would replace the first in the map.
        byCall.insert(fields[3] + u' ' + fields[4], fields);
        times << fields[3];
    }
    for (int row = 0; row < card.Count(); ++row) {
        SCOPED_TRACE(row);
        cardTimes << card.Cell(row, CCallList::ColDateTime).text;
        // A call missing from the listing gives an empty list here, and the size check that
        // follows stops the test before any field is indexed.
        const QStringList fields = byCall.value(card.Cell(row, CCallList::ColDateTime).text + u' ' +
                                                card.Cell(row, CCallList::ColCallerId).text);
        ASSERT_EQ(fields.size(), 11);
        for (int column = 0; column < CCallList::ColumnCount; ++column) {
            const CallCell cell = card.Cell(row, column);
            // The columns up to ColImp show pictures in the list, so their words, such as
            // "Recorded", are in the tooltip; the later columns carry plain text.
            EXPECT_EQ(fields[column], column <= CCallList::ColImp ? cell.tooltip : cell.text) << column;
        }
        EXPECT_EQ(fields[8], card.RecordingPath(row));
        EXPECT_EQ(fields[9], QString()) << "no note yet";
        // The listing gives the full path of the archived copy, which can therefore be opened
        // directly and compared byte for byte with what the card held.
        const QString stored = fields[10];
        if (card.Record(row).recorded()) {
            EXPECT_TRUE(stored.startsWith(m_archive)) << qPrintable(stored);
            EXPECT_EQ(ReadBytes(stored), originals.value(card.RecordingPath(row)));
        } else {
            EXPECT_TRUE(stored.isEmpty());
        }
    }
    // The map above has lost the order of the rows, so the order is checked here, on the times
    // alone; calls of the same minute have equal texts and cannot disagree.
    EXPECT_EQ(times, cardTimes);

    const kptest::ProgramRun sorted =
        Calls({QStringLiteral("--archive"), QStringLiteral("--sort"), QStringLiteral("callerid"),
               QStringLiteral("--order"), QStringLiteral("desc")});
    ASSERT_EQ(sorted.exitCode, 0);
    // The list in memory is sorted by the same column and direction. Only the caller ids are
    // compared, so calls with equal ids may come in any order.
    card.Sort(CCallList::ColCallerId, true);
    QStringList expected, got;
    for (int row = 0; row < card.Count(); ++row)
        expected << card.Cell(row, CCallList::ColCallerId).text;
    for (const QStringList& fields : Rows(sorted.out))
        got << fields[4];
    EXPECT_EQ(got, expected);
}

TEST_F(ArchiveTool, AnotherWriterMakesItWaitOrSayBusy)
{
    ASSERT_TRUE(kp::MakeDemoCard(m_card));
    // No run has archived anything yet, so the folder is made here before the lock is taken.
    QDir().mkpath(m_archive);
    // The test process holds the lock itself and so plays the other program while the tool runs as
    // a child.
    kp::archive::WriterLock program(kp::archive::LockPath(m_archive));
    ASSERT_EQ(program.Acquire(0), kp::archive::WriterLock::Result::Acquired);

    const kptest::ProgramRun busy =
        Calls({QStringLiteral("--archive-from"), m_card, QStringLiteral("--wait"), QStringLiteral("0")});
    // Neither the 1 of a failed run nor the 2 of wrong arguments, so a script can tell a busy
    // archive apart and try again.
    EXPECT_EQ(busy.exitCode, 75);
    EXPECT_TRUE(busy.out.isEmpty());
    EXPECT_TRUE(busy.err.contains("in use by another program")) << busy.err.constData();

    // Released by hand, not at the end of the scope, so that the same command can be shown to
    // succeed once the lock is free.
    program.Release();
    EXPECT_EQ(Calls({QStringLiteral("--archive-from"), m_card, QStringLiteral("--wait=0")}).exitCode, 0);
}

TEST_F(ArchiveTool, ArgumentsAndFailures)
{
    ASSERT_TRUE(kp::MakeDemoCard(m_card));
    const QString log = m_card + QStringLiteral("/CallLog.dat");
    struct Case {
        QStringList args;
        int exitCode;
    };
    // Exit code 2 is for arguments that are wrong in themselves: a missing or surplus value,
    // options that do not go together, a negative or non-numeric wait. Exit code 1 is for a
    // well-formed command whose card folder cannot be used.
    const Case cases[] = {
        {{"--archive", log}, 2},
        {{"--archive-from"}, 2},
        {{"--archive-from", m_card, log}, 2},
        {{"--archive-from", m_card, "--sort", "dir"}, 2},
        {{"--archive-from", m_card, "--archive"}, 2},
        {{"--wait", "5", log}, 2},
        {{"--archive-from", m_card, "--wait", "-1"}, 2},
        {{"--archive-from", m_card, "--wait", "soon"}, 2},
        {{"--archive", "--sort", "nowhere"}, 2},
        {{"--archive", "--archive"}, 2},
        {{"--archive-from", log}, 1}, // a file, not a folder
        {{"--archive-from", m_temp.filePath(QStringLiteral("none"))}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const kptest::ProgramRun run = Calls(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_FALSE(run.err.isEmpty());
    }
    // Checked after the whole loop, so one look covers every case above; it also sets up the next
    // step, which needs the archive to be absent.
    EXPECT_FALSE(QFileInfo::exists(m_archive)) << "no failed run made an archive";

    // No archive yet: the header alone, and still no archive.
    const kptest::ProgramRun empty = Calls({QStringLiteral("--archive")});
    EXPECT_EQ(empty.exitCode, 0);
    EXPECT_EQ(empty.out, kArchiveHeader);
    EXPECT_FALSE(QFileInfo::exists(m_archive));
}

} // namespace
