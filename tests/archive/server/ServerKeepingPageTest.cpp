// The Archive page's keeping commands and statistics over the shared
// archive: what each role's page offers (and why not), tags and protection
// given from the list, a delete and a retention run that keep the protected
// calls, and the statistics of the server's calls.
#include "support/ArchiveTestSupport.h"
#include "support/PgCluster.h"

#include "archive/ArchiveTags.h"
#include "archive/page/ArchiveKeeping.h"
#include "archive/page/ArchivePage.h"
#include "archive/page/RetentionRun.h"
#include "archive/server/ServerCallStore.h"
#include "archive/server/ServerConnection.h"
#include "archive/server/ServerSchema.h"
#include "settings/Settings.h"
#include "ui/Seams.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using kptest::PgCluster;

// Drives the Archive page against a PostgreSQL cluster started for each test, and checks the
// outcome both in the page and with SQL run as the owner. SetUp creates the schema, grants the
// groups and archives four calls as archiver1; each test then opens a page under the role it is
// about. Answers takes the place of the dialogs, so commands run through without a user: it
// records messages and questions, says Yes to each question and hands out the text in typed. A
// test therefore sets typed before a command that asks for text.
class Answers : public kp::UserSeams {
public:
    QMessageBox::StandardButton ShowMessage(QWidget*, const QString&, const QString& text, QMessageBox::Icon,
                                            QMessageBox::StandardButtons) override
    {
        messages << text;
        return QMessageBox::Ok;
    }
    // The buttons and the default offered are ignored. Since Yes lets every deletion go ahead, the
    // tests count the questions to show that the page did ask.
    QMessageBox::StandardButton AskQuestion(QWidget*, const QString&, const QString& text, QMessageBox::Icon,
                                            QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        questions << text;
        return QMessageBox::Yes;
    }
    QString BrowseForFolder(QWidget*, const QString&, const QString&) override { return {}; }
    QString OpenFile(QWidget*, const QString&, const QString&, const QString&, const QString&) override { return {}; }
    bool StartProgram(const QString&, const QStringList&) override { return false; }
    // Returning true stands for a dialog that was accepted; the tag name and the protection reason
    // both arrive this way.
    bool AskText(QWidget*, const QString&, const QString&, QString* text) override
    {
        *text = typed;
        return true;
    }

    QString typed;
    QStringList messages;
    QStringList questions;
};

class ServerKeepingPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip here keeps the test body from running, but TearDown still runs, so it must cope
        // with a SetUp that went no further than this.
        if (PgCluster::BinFolder().isEmpty())
            GTEST_SKIP() << "PostgreSQL 15 is not installed (scripts/install-deps.sh installs it)";
        ASSERT_TRUE(m_temp.isValid());
        // Set before the page and the settings are used, so that what they look up under the XDG
        // folders is the test's own and not the user's.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_temp.filePath(QStringLiteral("config"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_temp.filePath(QStringLiteral("data"))));
        QString error;
        ASSERT_TRUE(m_cluster.Start(&error)) << qPrintable(error);
        kp::archive::ServerConnection owner;
        ASSERT_TRUE(owner.Open(Conn(QLatin1String(PgCluster::kOwner)), &error)) << qPrintable(error);
        ASSERT_TRUE(kp::archive::SetUpServerSchema(owner, &error)) << qPrintable(error);
        ASSERT_TRUE(m_cluster.GrantGroups(&error)) << qPrintable(error);
        kp::SetSeamsForTests(&m_answers);

        // Four calls of 2020-2023 at the server (call 0 marked important).
        archivetest::Card card(m_temp.filePath(QStringLiteral("card")));
        card.AddRecordedCalls(4, 1024);
        ASSERT_TRUE(card.Write());
        kp::archive::ArchiveRequest request;
        request.calls = card.Calls();
        request.root = card.Root();
        kp::archive::ServerCallStore archiver;
        ASSERT_TRUE(archiver.Open(Conn(QStringLiteral("archiver1")), &error)) << qPrintable(error);
        // The row counts and totals in both tests start from these four calls.
        ASSERT_EQ(archiver.Archive(request).added, 4);
    }
    void TearDown() override
    {
        // The seams hold a pointer to m_answers, which dies with the fixture, so it is withdrawn
        // first. The pages are local to the test bodies and are gone by now.
        kp::SetSeamsForTests(nullptr);
        delete CSettings::GetInstance();
    }

    QString Conn(const QString& user) const { return m_cluster.SocketConnInfo(user); }

    void Open(kp::ArchivePage& page, const QString& user)
    {
        // The server is given before OnInitDialog, and the store must exist once the window is
        // exposed. If it does not, the status label's text goes into the failure message.
        page.SetArchiveServer(Conn(user));
        page.SetModulesFolder(QStringLiteral(KP_MODULES_DIR));
        page.OnInitDialog();
        page.resize(900, 500);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        ASSERT_NE(page.ServerStore(), nullptr) << qPrintable(page.StatusLabel()->text());
        ASSERT_EQ(page.Model().rowCount(), 4);
    }

    // Runs as the owner whatever role the page has, so a check does not depend on the rights under
    // test. The output is trimmed because psql ends it with a newline.
    QString Sql(const QString& sql) const
    {
        QString out;
        EXPECT_TRUE(m_cluster.Psql(sql, QLatin1String(PgCluster::kOwner), &out)) << qPrintable(sql);
        return out.trimmed();
    }

    // Members are destroyed in reverse order, so the folder outlasts the cluster.
    QTemporaryDir m_temp;
    PgCluster m_cluster;
    Answers m_answers;
};

// An archiver tags from the list (the server has the tags, the list and its
// filter show them); protecting, deleting and retention are a supervisor's,
// and the page says so.
TEST_F(ServerKeepingPage, AnArchiverTagsFromTheListAndIsToldWhyItMayNotProtect)
{
    kp::ArchivePage page;
    Open(page, QStringLiteral("archiver1"));
    page.List()->selectRow(0);
    // Without Clear among the flags, row 0 stays selected and row 1 joins it.
    page.List()->selectionModel()->select(page.Model().index(1, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    kp::ArchiveKeeping& keeping = page.Keeping();
    keeping.ContextMenu();
    EXPECT_TRUE(keeping.TagsMenu()->isEnabled());
    EXPECT_FALSE(keeping.ProtectAction()->isEnabled());
    // A disabled command has to name the group that may use it.
    EXPECT_TRUE(keeping.ProtectAction()->toolTip().contains(QLatin1String("kovparlex_supervisor")));
    EXPECT_FALSE(page.RetentionButton()->isEnabled());
    EXPECT_TRUE(page.RetentionButton()->toolTip().contains(QLatin1String("kovparlex_supervisor")));
    EXPECT_FALSE(page.VerifyButton()->isEnabled());

    // Taken before tagging, so the query below does not depend on the selection surviving a
    // refresh of the list.
    const QList<qint64> ids = keeping.SelectedIds();
    m_answers.typed = QStringLiteral("Dispute");
    keeping.OnNewTag();
    EXPECT_EQ(Sql(QStringLiteral("SELECT count(*) FROM call_tags ct JOIN tags t ON t.id = ct.tag_id WHERE t.name = "
                                 "'Dispute' AND ct.call_id IN (%1, %2)")
                      .arg(ids[0])
                      .arg(ids[1])),
              QStringLiteral("2"));
    ASSERT_NE(page.Model().CallAt(0), nullptr);
    ASSERT_EQ(page.Model().CallAt(0)->tags.size(), 1);
    EXPECT_EQ(page.Model().CallAt(0)->tags[0].name, QStringLiteral("Dispute"));
    // One tag gives two entries. Index 1 has to be the tag, as choosing it must bring the list
    // from four calls down to two.
    ASSERT_EQ(page.TagFilter()->count(), 2);
    page.TagFilter()->setCurrentIndex(1);
    // The filter may take effect a little later, so the row count is polled for up to two seconds.
    QTRY_COMPARE_WITH_TIMEOUT(page.Model().rowCount(), 2, 2000);
    // Answers shows nothing on screen, so a message about a failed command would otherwise go
    // unnoticed.
    EXPECT_TRUE(m_answers.messages.isEmpty()) << qPrintable(m_answers.messages.join(u'\n'));
}

// A supervisor protects from the list; a delete of the selection keeps the
// protected call (asked first); the retention rule run on the server keeps
// it and the important one; the statistics count the server's calls.
TEST_F(ServerKeepingPage, ASupervisorsDeleteAndRetentionKeepTheProtectedCall)
{
    kp::ArchivePage page;
    Open(page, QStringLiteral("supervisor1"));
    EXPECT_TRUE(page.RetentionButton()->isEnabled());

    page.ShowStatistics(true);
    // The figures are worked out in the background and may be read only after this wait.
    page.WaitForBackgroundWork();
    EXPECT_EQ(page.ShownStatistics().hourly.Totals().calls, 4);
    EXPECT_EQ(page.ShownStatistics().topCallers.size(), 4u);
    page.ShowStatistics(false);

    // The newest two: one protected, then both deleted.
    page.List()->selectRow(0);
    // Both ids are read now, because rows move once a call is deleted.
    const qint64 kept = page.Model().IdAt(0);
    const qint64 other = page.Model().IdAt(1);
    m_answers.typed = QStringLiteral("legal hold");
    page.Keeping().OnProtect();
    EXPECT_EQ(Sql(QStringLiteral("SELECT protect_reason FROM calls WHERE id = %1 AND protected <> 0").arg(kept)),
              QStringLiteral("legal hold"));
    page.List()->selectRow(0);
    page.List()->selectionModel()->select(page.Model().index(1, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // With one of the two selected calls protected, the page asks once, and the Yes lets it delete
    // only the other.
    page.OnDelete();
    ASSERT_EQ(m_answers.questions.size(), 1);
    EXPECT_TRUE(m_answers.questions[0].contains(QLatin1String("1"))) << qPrintable(m_answers.questions[0]);
    EXPECT_EQ(Sql(QStringLiteral("SELECT count(*) FROM calls WHERE id = %1").arg(kept)), QStringLiteral("1"));
    EXPECT_EQ(Sql(QStringLiteral("SELECT count(*) FROM calls WHERE id = %1").arg(other)), QStringLiteral("0"));

    // A year's rule over calls of 2020-2023: the preview asks, the run
    // deletes the old ones but the protected and the important call.
    ArchiveRetentionSettings rule;
    rule.olderThan = QStringLiteral("1y");
    // RunRetentionRule is not handed the rule, so it has to be in the settings before the run.
    CSettings::GetInstance()->SetArchiveRetention(rule);
    const kp::RetentionReport report =
        kp::RunRetentionRule(&page, *page.ServerStore(), QDateTime::currentDateTime(), true);
    EXPECT_EQ(report.outcome, kp::RetentionReport::Outcome::Done) << qPrintable(report.text);
    EXPECT_EQ(m_answers.questions.size(), 2);
    // Of the four calls one went by hand, leaving three: the protected one, the important one and
    // one more. Only that last one may go, which leaves two.
    EXPECT_EQ(report.deleted, 1);
    EXPECT_EQ(Sql(QStringLiteral("SELECT count(*) FROM calls")), QStringLiteral("2"));
    // A total of two alone could hide the wrong survivors; this count shows they are the protected
    // and the important call.
    EXPECT_EQ(Sql(QStringLiteral("SELECT count(*) FROM calls WHERE id = %1 OR important <> 0").arg(kept)),
              QStringLiteral("2"));
    // One row is for the call deleted from the list, the other for the one the retention run
    // deleted.
    EXPECT_EQ(Sql(QStringLiteral("SELECT count(*) FROM audit_trail WHERE action = 'delete'")), QStringLiteral("2"));
}

} // namespace
