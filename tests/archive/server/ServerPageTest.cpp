// The Archive page over the shared archive, as two desks use it: one
// archives and annotates, the other's open page shows it within 2 seconds,
// plays a call (which the audit trail records), and keeps working after the
// server restarts under it.
#include "support/ArchiveTestSupport.h"
#include "support/PgCluster.h"

#include "archive/ArchiveJob.h"
#include "archive/page/ArchivePage.h"
#include "archive/server/ServerCallStore.h"
#include "archive/server/ServerConnection.h"
#include "archive/server/ServerListener.h"
#include "archive/server/ServerSchema.h"
#include "settings/Settings.h"
#include "ui/Seams.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using kptest::PgCluster;

class Answers : public kp::UserSeams {
public:
    QMessageBox::StandardButton ShowMessage(QWidget*, const QString&, const QString& text, QMessageBox::Icon,
                                            QMessageBox::StandardButtons) override
    {
        messages << text;
        return QMessageBox::Ok;
    }
    QMessageBox::StandardButton AskQuestion(QWidget*, const QString&, const QString& text, QMessageBox::Icon,
                                            QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        questions << text;
        return answer;
    }
    QString BrowseForFolder(QWidget*, const QString&, const QString&) override { return {}; }
    QString OpenFile(QWidget*, const QString&, const QString&, const QString&, const QString&) override { return {}; }
    bool StartProgram(const QString&, const QStringList&) override { return false; }
    QString SaveFile(QWidget*, const QString&, const QString&, const QString&) override { return saveAs; }

    bool AskPassword(QWidget*, const QString&, const QString& prompt, QString* password) override
    {
        prompts << prompt;
        *password = typed;
        return !typed.isEmpty();
    }

    QString saveAs;
    QStringList prompts;
    QString typed;
    QStringList messages;
    QStringList questions;
    QMessageBox::StandardButton answer = QMessageBox::Yes;
};

class ServerPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (PgCluster::BinFolder().isEmpty())
            GTEST_SKIP() << "PostgreSQL 15 is not installed (scripts/install-deps.sh installs it)";
        ASSERT_TRUE(m_temp.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_temp.filePath(QStringLiteral("config"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_temp.filePath(QStringLiteral("data"))));
        QString error;
        ASSERT_TRUE(m_cluster.Start(&error)) << qPrintable(error);
        kp::archive::ServerConnection owner;
        ASSERT_TRUE(owner.Open(Conn(QLatin1String(PgCluster::kOwner)), &error)) << qPrintable(error);
        ASSERT_TRUE(kp::archive::SetUpServerSchema(owner, &error)) << qPrintable(error);
        ASSERT_TRUE(m_cluster.GrantGroups(&error)) << qPrintable(error);
        kp::SetSeamsForTests(&m_answers);
    }
    void TearDown() override
    {
        kp::SetSeamsForTests(nullptr);
        delete CSettings::GetInstance();
    }

    QString Conn(const QString& user) const { return m_cluster.SocketConnInfo(user); }

    void Open(kp::ArchivePage& page, const QString& user)
    {
        page.SetArchiveServer(Conn(user));
        page.SetModulesFolder(QStringLiteral(KP_MODULES_DIR));
        page.OnInitDialog();
        page.resize(900, 500);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        ASSERT_NE(page.ServerStore(), nullptr) << qPrintable(page.StatusLabel()->text());
    }

    // The other desk archives `count` calls of a card of its own.
    void ArchiveAtTheOtherDesk(const QString& name, int first, int count)
    {
        archivetest::Card card(m_temp.filePath(name));
        for (int n = first; n < first + count; ++n)
            card.Add(archivetest::MakeCall(n, "rec" + QByteArray::number(n) + ".wav"), archivetest::Content(n));
        ASSERT_TRUE(card.Write());
        kp::archive::ArchiveRequest request;
        request.calls = card.Calls();
        request.root = card.Root();
        request.server = Conn(QStringLiteral("archiver1"));
        kp::archive::InstallServerArchiving();
        // On a thread of its own, as Archive Calls and the archiving of an
        // attached card run.
        kp::archive::ArchiveJob job(request);
        job.Start();
        ASSERT_TRUE(job.Wait(30000));
        const kp::archive::ArchiveSummary summary = job.Summary();
        ASSERT_EQ(summary.outcome, kp::archive::ArchiveSummary::Outcome::Done) << qPrintable(summary.error);
        ASSERT_EQ(summary.added, count);
    }

    QTemporaryDir m_temp;
    PgCluster m_cluster;
    Answers m_answers;
};

TEST_F(ServerPage, AnotherDesksCallsAppearPlayIsAuditedAndThePageSurvivesAServerRestart)
{
    kp::ArchivePage page;
    Open(page, QStringLiteral("listener1"));
    EXPECT_EQ(page.Model().rowCount(), 0);
    // A listener's page: nothing to archive, delete or annotate, and why.
    EXPECT_FALSE(page.ArchiveCallsButton()->isEnabled());
    EXPECT_TRUE(page.ArchiveCallsButton()->toolTip().contains(QLatin1String("kovparlex_archiver")));
    EXPECT_TRUE(page.DeleteButton()->toolTip().contains(QLatin1String("kovparlex_supervisor")));
    ArchiveAtTheOtherDesk(QStringLiteral("card1"), 1, 3);
    QTRY_COMPARE_WITH_TIMEOUT(page.Model().rowCount(), 3, 2000);
    page.List()->selectRow(0);
    EXPECT_FALSE(page.DeleteButton()->isEnabled());
    EXPECT_FALSE(page.Model().flags(page.Model().index(0, kp::archive::ArchiveColNote)) & Qt::ItemIsEditable);

    // Played from the server: a whole copy of the recording, and the audit
    // trail says who.
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
    page.List()->setCurrentIndex(page.Model().index(0, 3));
    page.OnPlaySelected();
    const qint64 played = page.Model().IdAt(0);
    QString audit;
    ASSERT_TRUE(m_cluster.Psql(QStringLiteral("SELECT db_user || ' ' || action || ' ' || call_ids[1] FROM "
                                              "audit_trail WHERE action = 'play'"),
                               QLatin1String(PgCluster::kOwner), &audit));
    EXPECT_EQ(audit, QStringLiteral("listener1 play %1").arg(played));

    // Exported from the server: the zip holds every recording, and each
    // call's export is in the audit trail.
    m_answers.saveAs = m_temp.filePath(QStringLiteral("calls.zip"));
    page.List()->clearSelection();
    page.OnExport();
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), m_answers.saveAs});
    ASSERT_TRUE(unzip.waitForFinished(10000));
    EXPECT_EQ(QString::fromUtf8(unzip.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 4)
        << "calls.csv and three recordings";
    ASSERT_TRUE(m_cluster.Psql(QStringLiteral("SELECT count(*) FROM audit_trail WHERE action = 'export'"),
                               QLatin1String(PgCluster::kOwner), &audit));
    EXPECT_EQ(audit, QStringLiteral("3"));

    // The server restarts under the open page: the page says so, comes back
    // by itself, and hears the other desk again.
    page.Listener()->SetCheckInterval(100);
    ASSERT_TRUE(m_cluster.Stop());
    QTRY_VERIFY_WITH_TIMEOUT(page.StatusLabel()->text().contains(QLatin1String("lost")), 3000);
    QString error;
    ASSERT_TRUE(m_cluster.Start(&error)) << qPrintable(error);
    QTRY_VERIFY_WITH_TIMEOUT(page.StatusLabel()->text().contains(QLatin1String("Connected")), 5000);
    // The current call stays current as newer calls arrive above it.
    page.List()->setCurrentIndex(page.Model().index(1, 3));
    const qint64 current = page.Model().IdAt(1);
    ArchiveAtTheOtherDesk(QStringLiteral("card2"), 10, 2);
    QTRY_COMPARE_WITH_TIMEOUT(page.Model().rowCount(), 5, 2000);
    EXPECT_EQ(page.List()->currentIndex().row(), 3);
    EXPECT_EQ(page.Model().IdAt(page.List()->currentIndex().row()), current);

    // Typed into the search field: answered on the list's own connection.
    page.SearchField()->setText(QStringLiteral("7000011"));
    QTRY_COMPARE_WITH_TIMEOUT(page.Model().rowCount(), 1, 3000);
    EXPECT_EQ(page.Model().CallAt(0)->callerId, QStringLiteral("7000011"));
}

TEST_F(ServerPage, ANoteSavedAtTwoDesksAsksTheLaterWhichToKeep)
{
    ArchiveAtTheOtherDesk(QStringLiteral("card"), 1, 1);
    kp::ArchivePage page;
    Open(page, QStringLiteral("archiver1"));
    ASSERT_EQ(page.Model().rowCount(), 1);
    ASSERT_NE(page.Model().CallAt(0), nullptr); // read before the other desk writes
    const qint64 id = page.Model().IdAt(0);

    kp::archive::ServerCallStore other;
    ASSERT_TRUE(other.Open(Conn(QStringLiteral("supervisor1"))));
    ASSERT_EQ(other.SaveNote(id, QString(), QStringLiteral("theirs")), kp::archive::NoteSave::Saved);

    // Keep mine.
    m_answers.answer = QMessageBox::Yes;
    EXPECT_TRUE(page.Model().SetNoteAt(0, QStringLiteral("mine")));
    ASSERT_EQ(m_answers.questions.size(), 1);
    EXPECT_TRUE(m_answers.questions[0].contains(QLatin1String("theirs"))) << qPrintable(m_answers.questions[0]);
    EXPECT_EQ(other.Fetch({id}).at(0).note, QStringLiteral("mine"));

    // The other desk again; this time theirs stays, and the list shows it.
    ASSERT_EQ(other.SaveNote(id, QStringLiteral("mine"), QStringLiteral("theirs again")), kp::archive::NoteSave::Saved);
    m_answers.answer = QMessageBox::No;
    EXPECT_FALSE(page.Model().SetNoteAt(0, QStringLiteral("mine again")));
    EXPECT_EQ(other.Fetch({id}).at(0).note, QStringLiteral("theirs again"));
    EXPECT_EQ(page.Model().CallAt(0)->note, QStringLiteral("theirs again"));
}

// Over TLS with no password in libpq's files: the page asks (the login name
// named), connects, and a user who declines is told why.
TEST_F(ServerPage, APasswordNoFileGivesIsAskedForOnce)
{
    qputenv("PGPASSFILE", QFile::encodeName(m_temp.filePath(QStringLiteral("none"))));
    const QString tls = m_cluster.TlsConnInfo(QStringLiteral("listener1"));
    {
        kp::ArchivePage declined;
        declined.SetArchiveServer(tls);
        declined.OnInitDialog();
        declined.Reload();
        EXPECT_EQ(declined.ServerStore(), nullptr);
        EXPECT_TRUE(declined.StatusLabel()->text().contains(QLatin1String("password")))
            << qPrintable(declined.StatusLabel()->text());
    }
    m_answers.prompts.clear();
    m_answers.typed = PgCluster::PasswordOf(QStringLiteral("listener1"));
    // The keyring module is there, the keyring is not (no desktop session):
    // the user is asked, and offered to let the keyring keep it.
    m_answers.answer = QMessageBox::No;
    kp::ArchivePage page;
    page.SetArchiveServer(tls);
    page.SetModulesFolder(QStringLiteral(KP_MODULES_DIR));
    page.OnInitDialog();
    page.Reload();
    EXPECT_NE(page.ServerStore(), nullptr) << qPrintable(page.StatusLabel()->text());
    ASSERT_EQ(m_answers.questions.size(), 1);
    EXPECT_TRUE(m_answers.questions[0].contains(QLatin1String("keyring"))) << qPrintable(m_answers.questions[0]);
    ASSERT_EQ(m_answers.prompts.size(), 1) << "the listener's connection uses the password kept";
    EXPECT_TRUE(m_answers.prompts[0].contains(QLatin1String("listener1"))) << qPrintable(m_answers.prompts[0]);
    qunsetenv("PGPASSFILE");
}

} // namespace
