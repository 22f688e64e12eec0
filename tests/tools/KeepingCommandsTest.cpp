// kovparlex-archive's keeping commands as scripts run them: tag, protect,
// delete (which refuses protected calls, naming them) and retention (the
// calls it deletes or would as CSV; the Archive page's rule from config.xml
// without --older-than), and list's Tags and Protected columns and filters.
#include "support/ArchiveTestSupport.h"
#include "support/PrivateUserFolders.h"
#include "support/RunProgram.h"

#include "settings/Settings.h"

#include <QDate>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace archivetest;

namespace {

// Runs the archive tool on an archive of four calls whose ages are fixed relative to today, so
// that the retention tests can say exactly which calls a rule reaches. The tool changes the
// archive; the fixture looks at the result through the listing and straight in the database.
class KeepingCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temp.isValid());
        // These variables reach only the child processes, which is why the loop below sets the
        // same ones for this process too.
        m_env = kptest::PrivateUserFolders(m_temp.path());
        // This process writes the Archive page's rule where the tool reads it.
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_STATE_HOME"})
            qputenv(name, QFile::encodeName(m_env.value(QLatin1String(name))));
        m_archive = m_temp.filePath(QStringLiteral("archive"));

        // Four calls, oldest first: three years, two years, half a year and
        // a day old; ids 1..4 in that order.
        const QDate today = QDate::currentDate();
        Card card(m_temp.filePath(QStringLiteral("card")));
        // Reckoned from the current date, because retention compares a call's age with today;
        // fixed dates would drift past the limits as time goes by.
        const QDate days[] = {today.addYears(-3), today.addYears(-2), today.addMonths(-6), today.addDays(-1)};
        int n = 0;
        for (const QDate& day : days) {
            CallRecord call = MakeCall(n, QByteArray("rec") + QByteArray::number(n) + ".wav");
            call.setDateTime(day.year(), day.month(), day.day(), 10, 0);
            call.setImportant(false);
            card.Add(call, Content(n));
            ++n;
        }
        ASSERT_TRUE(card.Write());
        ASSERT_EQ(card.ArchiveInto(m_archive).added, 4);
    }
    // The settings object lives as long as the process, while the folders change with each test.
    // Deleting it keeps one test's retention rule from being carried in memory into the next.
    void TearDown() override { delete CSettings::GetInstance(); }

    kptest::ProgramRun Run(QStringList args) const
    {
        // The archive folder goes before the command and its arguments, so a test passes only what
        // follows, such as "tag", "1", "--add", "A".
        return kptest::RunProgram(QStringLiteral(KP_ARCHIVE_TOOL),
                                  QStringList{QStringLiteral("--archive-dir"), m_archive} + args, m_env);
    }
    static QStringList Lines(const QByteArray& out)
    {
        // Splits at every line break, quoted or not, which is enough here because no field of
        // these calls contains one.
        return QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // The ids of a listing's lines.
    static QStringList Ids(const QByteArray& out)
    {
        QStringList ids;
        const QStringList lines = Lines(out);
        // Skips the header and takes the text before the first comma. The id is the first column,
        // so commas inside later quoted fields, as in "Billing, Dispute", do no harm.
        for (qsizetype i = 1; i < lines.size(); ++i)
            ids << lines[i].section(QLatin1Char(','), 0, 0);
        return ids;
    }
    // Counts in the database itself, so a deletion is confirmed without relying on the tool's own
    // listing.
    int Count() const { return RawDatabase(m_archive).Count(); }

    QTemporaryDir m_temp;
    QProcessEnvironment m_env;
    QString m_archive;
};

TEST_F(KeepingCommands, TagsAreSetTakenOffListedAndFiltered)
{
    const kptest::ProgramRun tag = Run({QStringLiteral("tag"), QStringLiteral("1"), QStringLiteral("3"),
                                        QStringLiteral("--add"), QStringLiteral("Dispute")});
    ASSERT_EQ(tag.exitCode, 0) << tag.err.constData();
    // Billing is added after Dispute, yet the listing below must give the tags in alphabetical
    // order.
    ASSERT_EQ(Run({QStringLiteral("tag"), QStringLiteral("3"), QStringLiteral("--add=Billing")}).exitCode, 0);

    // Sorted by date, oldest first, so after the header the line number equals the call's id:
    // lines[3] is call 3.
    const kptest::ProgramRun list = Run({QStringLiteral("list"), QStringLiteral("--sort"), QStringLiteral("datetime")});
    ASSERT_EQ(list.exitCode, 0) << list.err.constData();
    const QStringList lines = Lines(list.out);
    ASSERT_EQ(lines.size(), 5);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Id,"))) << qPrintable(lines[0]);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(",Note,Archived Recording,Tags,Protected"))) << qPrintable(lines[0]);
    // The comma at the end is the border of an empty Protected field; with both fields empty the
    // line ends in two commas, as for call 4.
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(",Dispute,"))) << qPrintable(lines[1]);
    // Two tags share one field and are parted by a comma, so the field has to be quoted.
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral(",\"Billing, Dispute\","))) << qPrintable(lines[3]);
    EXPECT_TRUE(lines[4].endsWith(QStringLiteral(",,"))) << qPrintable(lines[4]);

    // Given in lower case, the tag still matches "Dispute". Without --sort the newest call comes
    // first, hence 3 before 1.
    EXPECT_EQ(Ids(Run({QStringLiteral("list"), QStringLiteral("--tag"), QStringLiteral("dispute")}).out),
              (QStringList{QStringLiteral("3"), QStringLiteral("1")}));
    // stats takes the same filter: the two calls' figures.
    const kptest::ProgramRun stats = Run({QStringLiteral("stats"), QStringLiteral("--by"), QStringLiteral("weekday"),
                                          QStringLiteral("--tag"), QStringLiteral("DISPUTE")});
    ASSERT_EQ(stats.exitCode, 0) << stats.err.constData();
    qint64 counted = 0;
    // The second field of each line is its number of calls. The weekdays depend on the day the
    // test runs, so only their sum is certain: 2, whether the calls fall on one weekday or on two.
    for (const QString& line : Lines(stats.out).mid(1))
        counted += line.section(u',', 1, 1).toLongLong();
    EXPECT_EQ(counted, 2) << stats.out.constData();
    // Takes the tag off call 1 alone, again whatever its case; call 3 keeps it and is the only one
    // left under the filter.
    ASSERT_EQ(Run({QStringLiteral("tag"), QStringLiteral("1"), QStringLiteral("--remove"), QStringLiteral("DISPUTE")})
                  .exitCode,
              0);
    EXPECT_EQ(Ids(Run({QStringLiteral("list"), QStringLiteral("--tag"), QStringLiteral("Dispute")}).out),
              QStringList{QStringLiteral("3")});

    // Refusals: a call that is not there (nothing changes), a tag that is
    // not there, and bad arguments.
    const kptest::ProgramRun missing = Run({QStringLiteral("tag"), QStringLiteral("2"), QStringLiteral("99"),
                                            QStringLiteral("--add"), QStringLiteral("X")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains("99")) << missing.err.constData();
    // Call 2 does exist, so this shows that the refused command did not tag it before reaching 99:
    // filtering by a tag nobody has made is an error, not an empty list.
    EXPECT_EQ(Run({QStringLiteral("list"), QStringLiteral("--tag"), QStringLiteral("X")}).exitCode, 1)
        << "no tag X was made";
    EXPECT_EQ(Run({QStringLiteral("tag"), QStringLiteral("2"), QStringLiteral("--remove"), QStringLiteral("Nonesuch")})
                  .exitCode,
              1);
    // In turn: nothing to add or remove, no call, an id that is not a number, both actions at
    // once, and a comma in a tag, which could not be told from the comma between two tags in the
    // listing.
    for (const QStringList& bad :
         {QStringList{QStringLiteral("tag"), QStringLiteral("1")},
          QStringList{QStringLiteral("tag"), QStringLiteral("--add"), QStringLiteral("A")},
          QStringList{QStringLiteral("tag"), QStringLiteral("x1"), QStringLiteral("--add"), QStringLiteral("A")},
          QStringList{QStringLiteral("tag"), QStringLiteral("1"), QStringLiteral("--add"), QStringLiteral("A"),
                      QStringLiteral("--remove"), QStringLiteral("B")},
          QStringList{QStringLiteral("tag"), QStringLiteral("1"), QStringLiteral("--add"), QStringLiteral("a,b")}}) {
        const kptest::ProgramRun run = Run(bad);
        EXPECT_EQ(run.exitCode, 2) << qPrintable(bad.join(u' '));
        EXPECT_FALSE(run.err.isEmpty());
    }
}

TEST_F(KeepingCommands, DeleteRefusesProtectedCallsNamingThemUntilUnprotected)
{
    // The reason contains a comma on purpose, so that the Protected column below has to quote it.
    ASSERT_EQ(Run({QStringLiteral("protect"), QStringLiteral("2"), QStringLiteral("--reason"),
                   QStringLiteral("court case, 2024")})
                  .exitCode,
              0);
    const kptest::ProgramRun shown = Run({QStringLiteral("list"), QStringLiteral("--protected")});
    ASSERT_EQ(Ids(shown.out), QStringList{QStringLiteral("2")});
    EXPECT_TRUE(Lines(shown.out)[1].endsWith(QStringLiteral(",\"Protected: court case, 2024\"")))
        << qPrintable(Lines(shown.out)[1]);
    const kptest::ProgramRun stats = Run({QStringLiteral("stats"), QStringLiteral("--protected")});
    ASSERT_EQ(Lines(stats.out).size(), 2) << stats.out.constData();
    // One header and one line of figures, whose second field is the number of calls: only the
    // protected one.
    EXPECT_EQ(Lines(stats.out)[1].section(u',', 1, 1), QStringLiteral("1")) << stats.out.constData();

    // Call 1 could be deleted by itself. Named together with a protected call it has to stay as
    // well: the command deletes all the calls it is given or none.
    const kptest::ProgramRun refused = Run({QStringLiteral("delete"), QStringLiteral("1"), QStringLiteral("2")});
    EXPECT_EQ(refused.exitCode, 1);
    // The space after the 2 makes sure the number ends there and that call 1 is not named along
    // with it.
    EXPECT_TRUE(refused.err.contains("protected call(s) 2 ")) << refused.err.constData();
    EXPECT_EQ(Count(), 4) << "nothing deleted";
    // An id that is not in the archive holds back call 1 in the same way.
    EXPECT_EQ(Run({QStringLiteral("delete"), QStringLiteral("1"), QStringLiteral("77")}).exitCode, 1);
    EXPECT_EQ(Count(), 4);

    const kptest::ProgramRun deleted = Run({QStringLiteral("delete"), QStringLiteral("1")});
    EXPECT_EQ(deleted.exitCode, 0) << deleted.err.constData();
    EXPECT_EQ(Count(), 3);
    // A reason makes no sense when protection is taken off, so this counts as wrong arguments and
    // call 2 stays protected until the next command.
    EXPECT_EQ(Run({QStringLiteral("protect"), QStringLiteral("2"), QStringLiteral("--off"), QStringLiteral("--reason"),
                   QStringLiteral("x")})
                  .exitCode,
              2);
    ASSERT_EQ(Run({QStringLiteral("protect"), QStringLiteral("2"), QStringLiteral("--off")}).exitCode, 0);
    EXPECT_EQ(Run({QStringLiteral("delete"), QStringLiteral("2")}).exitCode, 0);
    EXPECT_EQ(Count(), 2);
    EXPECT_TRUE(ArchiveProblems(m_archive).isEmpty());
    // Two calls are left and so are two recordings: the files of the deleted calls went with them.
    EXPECT_EQ(StoredFiles(m_archive).size(), 2);
}

TEST_F(KeepingCommands, RetentionPrintsWhatItDeletesOrWouldByTheRuleGiven)
{
    // Without a rule anywhere: nothing, and it says why.
    const kptest::ProgramRun off = Run({QStringLiteral("retention")});
    EXPECT_EQ(off.exitCode, 0);
    EXPECT_EQ(Lines(off.out).size(), 1);
    EXPECT_TRUE(off.err.contains("off")) << off.err.constData();

    const kptest::ProgramRun dry = Run({QStringLiteral("retention"), QStringLiteral("--dry-run"),
                                        QStringLiteral("--older-than"), QStringLiteral("1y")});
    ASSERT_EQ(dry.exitCode, 0) << dry.err.constData();
    EXPECT_TRUE(Lines(dry.out).value(0).endsWith(QStringLiteral(",Tags,Protected")));
    // The calls of three and two years ago are over the limit, the one of half a year ago is not.
    // They come oldest first, unlike the default order of list, and the count shows that a dry run
    // leaves them in place.
    EXPECT_EQ(Ids(dry.out), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    EXPECT_EQ(Count(), 4);

    // The exceptions: a protected call, and the tag kept.
    ASSERT_EQ(Run({QStringLiteral("protect"), QStringLiteral("1")}).exitCode, 0);
    ASSERT_EQ(
        Run({QStringLiteral("tag"), QStringLiteral("3"), QStringLiteral("--add"), QStringLiteral("Keep")}).exitCode, 0);
    // Call 2 is well over a day old and unprotected, so an unchanged count proves that the unknown
    // tag stopped the run before anything was deleted.
    EXPECT_EQ(Run({QStringLiteral("retention"), QStringLiteral("--older-than"), QStringLiteral("1d"),
                   QStringLiteral("--keep-tag"), QStringLiteral("Nonesuch")})
                  .exitCode,
              1)
        << "a kept tag that is not there deletes nothing";
    EXPECT_EQ(Count(), 4);
    // Calls 1, 2 and 3 are older than a month. Call 1 is protected and call 3 carries the tag
    // Keep, matched whatever its case, which leaves call 2.
    const kptest::ProgramRun run = Run({QStringLiteral("retention"), QStringLiteral("--older-than"),
                                        QStringLiteral("1m"), QStringLiteral("--keep-tag"), QStringLiteral("keep")});
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    EXPECT_EQ(Ids(run.out), QStringList{QStringLiteral("2")});
    EXPECT_EQ(Count(), 3);
    EXPECT_TRUE(ArchiveProblems(m_archive).isEmpty());

    // The Archive page's rule, from config.xml.
    ArchiveRetentionSettings rule;
    rule.olderThan = QStringLiteral("30d");
    CSettings::GetInstance()->SetArchiveRetention(rule);
    // The tool is another process and sees only the file, so the rule has to be saved before the
    // run.
    CSettings::GetInstance()->Save();
    const kptest::ProgramRun page = Run({QStringLiteral("retention"), QStringLiteral("--dry-run")});
    ASSERT_EQ(page.exitCode, 0) << page.err.constData();
    // Of the calls left, 1 is protected and 4 is a day old. Call 3 is listed in spite of its tag
    // Keep, since --keep-tag applied only to the earlier command.
    EXPECT_EQ(Ids(page.out), QStringList{QStringLiteral("3")});

    // An unknown unit, an age of zero, a unit without a number, and nothing at all.
    for (const char* bad : {"1w", "0d", "y", ""}) {
        const kptest::ProgramRun wrong =
            Run({QStringLiteral("retention"), QStringLiteral("--older-than"), QLatin1String(bad)});
        EXPECT_EQ(wrong.exitCode, 2) << bad;
    }
    // The wrong ages were given without --dry-run, so this count shows that none of them fell back
    // to a rule and deleted call 3.
    EXPECT_EQ(Count(), 3);
}

} // namespace
