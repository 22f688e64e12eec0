// kovparlex-archive as scripts run it: a card added and listed with each
// call's Id, --archive-dir for another archive, and the usage errors that
// name what was wrong.
#include "support/PrivateUserFolders.h"
#include "support/RunProgram.h"

#include "archive/ArchiveFilter.h"
#include "archive/ArchiveReader.h"
#include "calllog/CallList.h"
#include "DemoCard.h"

#include <QDate>
#include <QDir>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// GoogleTest makes a new fixture object for each test, so every test starts with its own temporary
// folder, a new demo card and no archive. The program under test runs as a separate process: a
// test sees its exit code, its output and the files it leaves behind.
class ArchiveCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp keeps the test's body from running, so the tests may take the
        // card and m_calls as given.
        ASSERT_TRUE(m_temp.isValid());
        // With HOME and the XDG folders under m_temp, a run without --archive-dir neither reads
        // nor changes the archive of the user who runs the tests.
        m_env = kptest::PrivateUserFolders(m_temp.path());
        m_card = m_temp.filePath(QStringLiteral("card"));
        ASSERT_TRUE(kp::MakeDemoCard(m_card));
        // The call log is also read here, without the program, so the expected counts come from
        // the card itself and stay right when the demo card changes.
        ASSERT_TRUE(m_calls.Load(m_card + QStringLiteral("/CallLog.dat")));
    }

    kptest::ProgramRun Archive(const QStringList& args) const
    {
        // KP_ARCHIVE_TOOL has to be defined by the build as a string literal, or QStringLiteral
        // does not compile. A run that crashes or takes longer than 30 s gives exit code -1, which
        // no test here accepts.
        return kptest::RunProgram(QStringLiteral(KP_ARCHIVE_TOOL), args, m_env);
    }

    static QStringList Lines(const QByteArray& out)
    {
        // Dropping empty parts removes the one after the last newline, so the size is the number
        // of lines written: "a\nb\n" gives 2, empty output gives 0.
        return QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QTemporaryDir m_temp;
    QProcessEnvironment m_env;
    QString m_card;
    CCallList m_calls;
};

TEST_F(ArchiveCommands, AddThenListGivesEveryCallOnceWithItsId)
{
    const kptest::ProgramRun add = Archive({QStringLiteral("add"), m_card});
    ASSERT_EQ(add.exitCode, 0) << add.err.constData();
    EXPECT_TRUE(add.out.startsWith(QStringLiteral("Archived %1 new calls").arg(m_calls.Count()).toUtf8()))
        << add.out.constData();
    // The same card is archived a second time, now with --wait. Its exit code is checked here;
    // that it added no call shows in the line count below.
    ASSERT_EQ(Archive({QStringLiteral("add"), QStringLiteral("--wait"), QStringLiteral("5"), m_card}).exitCode, 0);

    const kptest::ProgramRun list = Archive({QStringLiteral("list")});
    ASSERT_EQ(list.exitCode, 0) << list.err.constData();
    const QStringList lines = Lines(list.out);
    // One header line and one line per call: a card of 10 calls gives 11 lines, and 21 if the
    // second add had stored them again.
    ASSERT_EQ(lines.size(), m_calls.Count() + 1) << "archiving the card again added nothing";
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Id,Dir,Rec,Imp,Date/Time,Caller Id,"))) << qPrintable(lines[0]);
    QSet<QString> ids;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Id is the first column, so a comma in a later field cannot disturb it.
        const QString id = lines[i].section(QLatin1Char(','), 0, 0);
        bool ok = false;
        // This line must come before the check of ok, because toLongLong sets ok; text that is no
        // number gives 0 and fails both checks.
        EXPECT_GT(id.toLongLong(&ok), 0) << qPrintable(lines[i]);
        EXPECT_TRUE(ok);
        ids.insert(id);
    }
    // A set drops repeated values, so two lines with the same Id would make it smaller than the
    // number of calls.
    EXPECT_EQ(ids.size(), m_calls.Count()) << "every Id is its call's own";

    // Covers both ways to give an option, "--sort callerid" and "--order=desc". Only the number of
    // lines is compared: sorting may move calls but not lose any.
    const kptest::ProgramRun sorted = Archive(
        {QStringLiteral("list"), QStringLiteral("--sort"), QStringLiteral("callerid"), QStringLiteral("--order=desc")});
    ASSERT_EQ(sorted.exitCode, 0) << sorted.err.constData();
    EXPECT_EQ(Lines(sorted.out).size(), lines.size());
}

TEST_F(ArchiveCommands, ArchiveDirPointsAtAnotherArchive)
{
    // The space in the name is deliberate: the arguments go to the process as a list, without a
    // shell, so the path must arrive as one argument.
    const QString other = m_temp.filePath(QStringLiteral("other archive"));
    ASSERT_EQ(Archive({QStringLiteral("--archive-dir"), other, QStringLiteral("add"), m_card}).exitCode, 0);
    EXPECT_TRUE(QFileInfo::exists(other + QStringLiteral("/archive.sqlite")));
    EXPECT_EQ(Lines(Archive({QStringLiteral("--archive-dir"), other, QStringLiteral("list")}).out).size(),
              m_calls.Count() + 1);
    // A listing of no calls is still the header line, hence 1 and not 0.
    EXPECT_EQ(Lines(Archive({QStringLiteral("list")}).out).size(), 1) << "the default archive stays empty";
}

// Each filter is put to the archive twice, as options of the program's list command and as an
// ArchiveFilter given to ArchiveReader, and both must find the same Ids in the same order.
TEST_F(ArchiveCommands, ListWithThePagesSearchAndFiltersFindsWhatThePageFinds)
{
    using kp::archive::ArchiveFilter;
    const QString dir = m_temp.filePath(QStringLiteral("archive"));
    ASSERT_EQ(Archive({QStringLiteral("--archive-dir"), dir, QStringLiteral("add"), m_card}).exitCode, 0);
    kp::archive::ArchiveReader reader;
    ASSERT_TRUE(reader.Open(dir));
    const QList<qint64> all = reader.OrderedIds(CCallList::ColDateTime, true);
    // The notes and the number search below use all[0], all[1] and all[2], so fewer than three
    // calls must stop the test here.
    ASSERT_GE(all.size(), 3);
    // The notes have to be stored before the first listing, since the program reads them from the
    // archive on disk. They hold accents, capitals, a comma and a percent sign, which the searches
    // below spell differently or repeat.
    ASSERT_TRUE(kp::archive::SetNote(reader.Database(), all[0], QStringLiteral("Überweisung prüfen")));
    ASSERT_TRUE(kp::archive::SetNote(reader.Database(), all[2], QStringLiteral("Café, 100%")));
    // Searches by part of a number: the first four characters of the caller of a call that was
    // given no note.
    const QString number = reader.Fetch({all[1]}).at(0).callerId.left(4);

    struct Case {
        QStringList options;
        ArchiveFilter filter;
    };
    // Starts from a default ArchiveFilter and lets the caller change it, so a row below names only
    // the conditions it is about.
    const auto filter = [](auto change) {
        ArchiveFilter f;
        change(f);
        return f;
    };
    // The options and the filter of a row must say the same thing; change one and the other has to
    // follow. The second row is used again by its index after the loop.
    const std::vector<Case> cases = {
        {{}, ArchiveFilter()},
        {{QStringLiteral("--search"), QStringLiteral("uberweisung")},
         filter([](ArchiveFilter& f) { f.search = QStringLiteral("uberweisung"); })},
        {{QStringLiteral("--search=CAFE 100%")},
         filter([](ArchiveFilter& f) { f.search = QStringLiteral("CAFE 100%"); })},
        {{QStringLiteral("--search"), number}, filter([&](ArchiveFilter& f) { f.search = number; })},
        {{QStringLiteral("--direction=incoming"), QStringLiteral("--important")}, filter([](ArchiveFilter& f) {
             f.direction = ArchiveFilter::Incoming;
             f.importantOnly = true;
         })},
        {{QStringLiteral("--recorded"), QStringLiteral("--from=2000-01-01"), QStringLiteral("--to=2099-12-31")},
         filter([](ArchiveFilter& f) {
             f.recordedOnly = true;
             f.from = QDate(2000, 1, 1);
             f.to = QDate(2099, 12, 31);
         })},
        {{QStringLiteral("--direction=memo")}, filter([](ArchiveFilter& f) { f.direction = ArchiveFilter::Memo; })},
    };
    for (const Case& c : cases) {
        const QString what = c.options.join(QLatin1Char(' '));
        const QList<qint64> expected = reader.OrderedIds(c.filter, CCallList::ColDateTime, true);
        const kptest::ProgramRun list =
            Archive(QStringList{QStringLiteral("--archive-dir"), dir, QStringLiteral("list")} + c.options);
        ASSERT_EQ(list.exitCode, 0) << qPrintable(what) << list.err.constData();
        QList<qint64> ids;
        // mid(1) leaves out the header line. Only the Id is read, so a note with a comma in it
        // does no harm.
        for (const QString& line : Lines(list.out).mid(1))
            ids << line.section(QLatin1Char(','), 0, 0).toLongLong();
        // Lists are compared in order, so this also fixes the order that list uses when --sort is
        // not given.
        EXPECT_EQ(ids, expected) << qPrintable(what);
        const kptest::ProgramRun count = Archive(
            QStringList{QStringLiteral("--archive-dir"), dir, QStringLiteral("list"), QStringLiteral("--count")} +
            c.options);
        // With --count the whole output is the number and a newline, for example "3\n" for three
        // calls, with no header.
        EXPECT_EQ(count.out, QByteArray::number(expected.size()) + '\n') << qPrintable(what);
    }
    // Guards against both sides agreeing on nothing found: the search without the umlaut must find
    // exactly the first noted call. cases[1] is the "uberweisung" row, so a row put before it
    // breaks this check.
    EXPECT_EQ(reader.OrderedIds(cases[1].filter, CCallList::ColDateTime, true), QList<qint64>{all[0]})
        << "accents do not count";
}

TEST_F(ArchiveCommands, BadArgumentsExitTwoAndNameWhatWasWrong)
{
    struct Case {
        QStringList args;
        const char* message;
    };
    // Exit code 2 stands for a command line that is wrong in itself: no command, an unknown one, a
    // missing or surplus option, or a value that cannot be read, such as month 13.
    const Case cases[] = {
        {{}, "usage: kovparlex-archive"},
        {{QStringLiteral("frobnicate")}, "unknown command: frobnicate"},
        {{QStringLiteral("list"), QStringLiteral("--sort"), QStringLiteral("foo")}, "unknown column: foo"},
        {{QStringLiteral("list"), QStringLiteral("--order"), QStringLiteral("desc")}, "--order needs --sort"},
        {{QStringLiteral("list"), QStringLiteral("--sort=dir"), QStringLiteral("--order=up")},
         "bad value for --order: up"},
        {{QStringLiteral("list"), QStringLiteral("--bogus")}, "Unknown option 'bogus'"},
        {{QStringLiteral("add")}, "add: give one FOLDER"},
        {{QStringLiteral("add"), QStringLiteral("--wait=soon"), QStringLiteral("x")}, "bad value for --wait: soon"},
        {{QStringLiteral("--archive-dir="), QStringLiteral("list")}, "--archive-dir"},
        {{QStringLiteral("list"), QStringLiteral("--direction=sideways")}, "bad value for --direction: sideways"},
        {{QStringLiteral("list"), QStringLiteral("--from"), QStringLiteral("2024-13-01")}, "bad date: 2024-13-01"},
    };
    for (const Case& c : cases) {
        const kptest::ProgramRun run = Archive(c.args);
        EXPECT_EQ(run.exitCode, 2) << qPrintable(c.args.join(QLatin1Char(' ')));
        // The message may stand anywhere in the error output, so text around it can change without
        // breaking the test.
        EXPECT_TRUE(run.err.contains(c.message))
            << qPrintable(c.args.join(QLatin1Char(' '))) << ": " << run.err.constData();
        // Nothing goes to standard output on a refusal, so a script that reads it does not take a
        // message for data.
        EXPECT_TRUE(run.out.isEmpty());
    }
    // Here the command line is well formed and the work itself fails, which is exit code 1 instead
    // of 2.
    const kptest::ProgramRun missing = Archive({QStringLiteral("add"), m_temp.filePath(QStringLiteral("nowhere"))});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains("not a folder")) << missing.err.constData();
}

TEST_F(ArchiveCommands, HelpListsEveryCommandAndEachCommandHasItsOwn)
{
    const kptest::ProgramRun help = Archive({QStringLiteral("--help")});
    ASSERT_EQ(help.exitCode, 0);
    // The newline and two spaces tie the match to the start of an indented line, so the word
    // "list" elsewhere in the text does not count.
    EXPECT_TRUE(help.out.contains("\n  list ")) << help.out.constData();
    EXPECT_TRUE(help.out.contains("\n  add FOLDER")) << help.out.constData();
    // The --help option wins over the missing FOLDER: "add" alone exits with 2, as the test above
    // checks.
    const kptest::ProgramRun addHelp = Archive({QStringLiteral("add"), QStringLiteral("--help")});
    ASSERT_EQ(addHelp.exitCode, 0);
    EXPECT_TRUE(addHelp.out.startsWith("usage: kovparlex-archive add FOLDER")) << addHelp.out.constData();
    EXPECT_TRUE(addHelp.out.contains("--wait")) << addHelp.out.constData();
}

} // namespace
