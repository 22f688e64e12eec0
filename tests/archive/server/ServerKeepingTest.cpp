// Tags, protection, retention and statistics on the shared archive, against a
// real PostgreSQL 15 (one throwaway cluster, one database per test): the
// rights of each role for them, held by the server when the program is
// bypassed; a protected call against every way of deleting it; the stats CSV
// of the server equal to the local archive's for the same calls.
#include "support/ArchiveTestSupport.h"
#include "support/CallRecords.h"
#include "support/PgClusterEnvironment.h"
#include "support/RunProgram.h"
#include "support/StatsTable.h"

#include "archive/ArchiveTags.h"
#include "archive/server/ServerCallStore.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using kp::archive::ServerCallStore;
using kptest::PgCluster;

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new kptest::PgClusterEnvironment);

PgCluster* Cluster()
{
    return kptest::PgClusterEnvironment::Cluster();
}

const QString kListener = QStringLiteral("listener1");
const QString kArchiver = QStringLiteral("archiver1");
const QString kSupervisor = QStringLiteral("supervisor1");

class ServerKeeping : public ::testing::Test {
protected:
    void SetUp() override
    {
        (void)g_environment;
        if (PgCluster::BinFolder().isEmpty())
            GTEST_SKIP() << "PostgreSQL 15 is not installed (scripts/install-deps.sh installs it)";
        ASSERT_TRUE(Cluster()) << qPrintable(kptest::PgClusterEnvironment::Error());
        ASSERT_TRUE(m_temp.isValid());
        static int databases = 0;
        m_database = QStringLiteral("k%1").arg(++databases);
        QString error;
        ASSERT_TRUE(Cluster()->CreateDatabase(m_database, &error)) << qPrintable(error);
        const kptest::ProgramRun setup = Tool(QLatin1String(PgCluster::kOwner), {QStringLiteral("server-setup")});
        ASSERT_EQ(setup.exitCode, 0) << setup.err.constData();
        ASSERT_TRUE(Cluster()->GrantGroups(&error)) << qPrintable(error);
    }

    QString ConnInfo(const QString& user) const { return Cluster()->SocketConnInfo(user, m_database); }

    QProcessEnvironment Env(const QString& user) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString home = m_temp.filePath(user);
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
            env.insert(QLatin1String(name), home + QLatin1Char('/') + QLatin1String(name));
        env.insert(QStringLiteral("XDG_CONFIG_DIRS"), m_temp.filePath(QStringLiteral("etc-xdg")));
        env.insert(QStringLiteral("HOME"), home);
        // A zone with daylight saving: no figure may move with it.
        env.insert(QStringLiteral("TZ"), QStringLiteral("Europe/Berlin"));
        return env;
    }

    // kovparlex-archive on the server as `user`.
    kptest::ProgramRun Tool(const QString& user, const QStringList& args) const
    {
        return kptest::RunProgram(QStringLiteral(KP_ARCHIVE_TOOL),
                                  QStringList{QStringLiteral("--server"), ConnInfo(user)} + args, Env(user));
    }
    // kovparlex-archive on the local archive in `folder`.
    kptest::ProgramRun LocalTool(const QString& folder, const QStringList& args) const
    {
        return kptest::RunProgram(QStringLiteral(KP_ARCHIVE_TOOL),
                                  QStringList{QStringLiteral("--archive-dir"), folder} + args, Env(kArchiver));
    }

    std::unique_ptr<ServerCallStore> Store(const QString& user) const
    {
        auto store = std::make_unique<ServerCallStore>();
        QString error;
        EXPECT_TRUE(store->Open(ConnInfo(user), &error)) << qPrintable(error);
        return store;
    }

    QString Sql(const QString& sql, const QString& user = QLatin1String(PgCluster::kOwner)) const
    {
        QString out;
        QString error;
        EXPECT_TRUE(Cluster()->Psql(sql, user, &out, &error, m_database)) << qPrintable(sql) << qPrintable(error);
        return out.trimmed();
    }
    // Runs `sql` as `user` in a transaction that is rolled back; false with
    // the server's message.
    bool Try(const QString& sql, const QString& user, QString* error = nullptr) const
    {
        QString ignored;
        return Cluster()->Psql(QStringLiteral("BEGIN;\n%1;\nROLLBACK;").arg(sql), user, nullptr,
                               error ? error : &ignored, m_database);
    }

    // Calls 0..count-1 of archivetest's card (call 0 is marked important),
    // archived to the server by the archiver; their ids by n.
    QStringList ArchiveCard(int count)
    {
        archivetest::Card card(m_temp.filePath(QStringLiteral("card")));
        card.AddRecordedCalls(count, 2048);
        EXPECT_TRUE(card.Write());
        const kptest::ProgramRun add = Tool(kArchiver, {QStringLiteral("add"), card.Root()});
        EXPECT_EQ(add.exitCode, 0) << add.err.constData();
        QStringList ids;
        for (int n = 0; n < count; ++n)
            ids << Sql(QStringLiteral("SELECT id FROM calls WHERE caller_id = '%1'").arg(7000000 + n));
        return ids;
    }

    int Calls() const { return Sql(QStringLiteral("SELECT count(*) FROM calls")).toInt(); }

    QTemporaryDir m_temp;
    QString m_database;
};

// Who may tag, protect and delete: archivers tag (tags, their links and
// rules), supervisors also protect, unprotect, delete calls (retention
// too) and delete tags. Straight at the server, and through the program.
TEST_F(ServerKeeping, EachRoleTagsProtectsAndRunsRetentionAsItsGroupGrants)
{
    const QStringList ids = ArchiveCard(3);
    Sql(QStringLiteral("INSERT INTO tags (name, name_folded, colour) VALUES ('Dispute', 'dispute', '#c0392b')"));
    const QString tag = Sql(QStringLiteral("SELECT id FROM tags"));
    // A tag in use: deleting it takes its links and rules along.
    Sql(QStringLiteral("INSERT INTO call_tags (call_id, tag_id) VALUES (%1, %2); INSERT INTO tag_rules (number, "
                       "tag_id) VALUES ('7000000', %2)")
            .arg(ids[0], tag));

    enum Who { L = 1, A = 2, S = 4, None = 0, All = 7 };
    const std::pair<QString, int> cases[] = {
        {QStringLiteral("SELECT count(*) FROM call_tags JOIN tags ON tags.id = tag_id"), All},
        {QStringLiteral("INSERT INTO tags (name, name_folded, colour) VALUES ('x', 'x', '#000000')"), A | S},
        {QStringLiteral("UPDATE tags SET colour = '#ffffff'"), A | S},
        {QStringLiteral("INSERT INTO call_tags (call_id, tag_id) VALUES (%1, %2)").arg(ids[1], tag), A | S},
        {QStringLiteral("INSERT INTO tag_rules (number, tag_id) VALUES ('7000001', %1)").arg(tag), A | S},
        {QStringLiteral("UPDATE calls SET protected = 1, protect_reason = 'hold' WHERE id = %1").arg(ids[1]), S},
        {QStringLiteral("DELETE FROM tags WHERE id = %1").arg(tag), S},
        {QStringLiteral("UPDATE calls SET protect_reason = 'x', note = 'y' WHERE id = %1").arg(ids[1]), S},
        // Nobody turns the protection off but by unprotecting.
        {QStringLiteral("ALTER TABLE calls DISABLE TRIGGER calls_kept"), None},
        {QStringLiteral("DROP FUNCTION kovparlex_calls_kept() CASCADE"), None},
    };
    const std::pair<QString, int> roles[] = {{kListener, L}, {kArchiver, A}, {kSupervisor, S}};
    for (const auto& [sql, allowed] : cases) {
        for (const auto& [role, bit] : roles) {
            QString error;
            const bool ran = Try(sql, role, &error);
            EXPECT_EQ(ran, (allowed & bit) != 0) << qPrintable(role) << ": " << qPrintable(sql) << "\n"
                                                 << qPrintable(error);
            if (!ran) {
                EXPECT_TRUE(error.contains(QLatin1String("permission denied")) ||
                            error.contains(QLatin1String("must be owner")))
                    << qPrintable(error);
            }
        }
    }

    // The program's rights say the same, and its commands end with 77,
    // changing nothing, where the role lacks one.
    struct Expected {
        QString role;
        bool tag, protect;
        int tagExit, protectExit, retentionExit;
    };
    for (const Expected& e :
         {Expected{kListener, false, false, 77, 77, 77}, Expected{kArchiver, true, false, 0, 77, 77},
          Expected{kSupervisor, true, true, 0, 0, 0}}) {
        const kp::archive::StoreRights rights = Store(e.role)->Rights();
        EXPECT_EQ(rights.tag, e.tag) << qPrintable(e.role);
        EXPECT_EQ(rights.protect, e.protect) << qPrintable(e.role);
        EXPECT_EQ(rights.whyNotProtect.contains(QLatin1String("kovparlex_supervisor")), !e.protect);

        const kptest::ProgramRun tagRun =
            Tool(e.role, {QStringLiteral("tag"), ids[2], QStringLiteral("--add"), e.role});
        EXPECT_EQ(tagRun.exitCode, e.tagExit) << qPrintable(e.role) << tagRun.err.constData();
        const kptest::ProgramRun protect = Tool(e.role, {QStringLiteral("protect"), ids[2], QStringLiteral("--off")});
        EXPECT_EQ(protect.exitCode, e.protectExit) << qPrintable(e.role) << protect.err.constData();
        if (e.protectExit == 77) {
            EXPECT_TRUE(protect.err.contains("kovparlex_supervisor")) << protect.err.constData();
        }
        // A dry run only reads: every role may look.
        EXPECT_EQ(Tool(e.role,
                       {QStringLiteral("retention"), QStringLiteral("--dry-run"), QStringLiteral("--older-than"),
                        QStringLiteral("1d")})
                      .exitCode,
                  0);
        const kptest::ProgramRun retention =
            Tool(e.role, {QStringLiteral("retention"), QStringLiteral("--older-than"), QStringLiteral("100y")});
        EXPECT_EQ(retention.exitCode, e.retentionExit) << qPrintable(e.role) << retention.err.constData();
    }
    EXPECT_EQ(Sql(QStringLiteral("SELECT string_agg(t.name, ',' ORDER BY t.name) FROM call_tags ct JOIN tags t ON "
                                 "t.id = ct.tag_id WHERE ct.call_id = %1")
                      .arg(ids[2])),
              QStringLiteral("archiver1,supervisor1"));
    EXPECT_EQ(Calls(), 3);
}

// A protected call stays whoever deletes it and however; the rest of a
// retention run goes, in the audit trail; unprotected, it can go.
TEST_F(ServerKeeping, AProtectedCallIsNeverDeletedUntilUnprotected)
{
    const QStringList ids = ArchiveCard(4); // call 0 is marked important
    // The protected calls, as the messages name them: by id.
    const auto ascending = [](qint64 a, qint64 b) {
        return QStringLiteral("%1, %2").arg(std::min(a, b)).arg(std::max(a, b));
    };
    const QString both = ascending(ids[1].toLongLong(), ids[3].toLongLong());
    const kptest::ProgramRun protect = Tool(
        kSupervisor, {QStringLiteral("protect"), ids[1], ids[3], QStringLiteral("--reason"), QStringLiteral("hold")});
    ASSERT_EQ(protect.exitCode, 0) << protect.err.constData();
    const kptest::ProgramRun listed = Tool(kListener, {QStringLiteral("list"), QStringLiteral("--protected")});
    ASSERT_EQ(listed.exitCode, 0) << listed.err.constData();
    EXPECT_EQ(QString::fromUtf8(listed.out).count(QLatin1Char('\n')), 3) << listed.out.constData();

    // The command line: all or nothing, naming the protected calls.
    const kptest::ProgramRun refused = Tool(kSupervisor, {QStringLiteral("delete"), ids[1], ids[2], ids[3]});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains(both.toUtf8())) << refused.err.constData();
    EXPECT_EQ(Calls(), 4);

    // The store, as the page deletes: refused whole, or the others only.
    const std::unique_ptr<ServerCallStore> store = Store(kSupervisor);
    using Outcome = kp::archive::DeletionResult::Outcome;
    const kp::archive::DeletionResult page = store->Delete({ids[1].toLongLong(), ids[2].toLongLong()}, 0);
    EXPECT_EQ(page.outcome, Outcome::Protected);
    EXPECT_EQ(page.protectedIds, QList<qint64>{ids[1].toLongLong()});
    EXPECT_EQ(Calls(), 4);

    // A supervisor's own SQL, one call or every call: the server refuses,
    // naming them.
    for (const QString& sql :
         {QStringLiteral("DELETE FROM calls WHERE id = %1").arg(ids[3]), QStringLiteral("DELETE FROM calls")}) {
        QString error;
        EXPECT_FALSE(Try(sql, kSupervisor, &error)) << qPrintable(sql);
        EXPECT_TRUE(error.contains(
            QStringLiteral("protected call(s) %1 cannot").arg(sql.contains(QLatin1String("id =")) ? ids[3] : both)))
            << qPrintable(error);
    }
    EXPECT_EQ(Calls(), 4);

    // Retention: the important and the protected calls stay; the run is in
    // the audit trail, and its recordings go with the calls.
    const kptest::ProgramRun preview = Tool(kSupervisor,
                                            {QStringLiteral("retention"), QStringLiteral("--dry-run"),
                                             QStringLiteral("--older-than"), QStringLiteral("1d")});
    ASSERT_EQ(preview.exitCode, 0) << preview.err.constData();
    EXPECT_TRUE(preview.err.contains("would delete 1 call(s)")) << preview.err.constData();
    EXPECT_EQ(Calls(), 4);
    const kptest::ProgramRun run =
        Tool(kSupervisor, {QStringLiteral("retention"), QStringLiteral("--older-than"), QStringLiteral("1d")});
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    EXPECT_TRUE(run.err.contains("deleted 1 call(s) and 1 recording(s)")) << run.err.constData();
    EXPECT_TRUE(run.out.startsWith("Id,")) << run.out.constData();
    EXPECT_TRUE(run.out.contains('\n' + ids[2].toUtf8() + ',')) << run.out.constData();
    EXPECT_EQ(Sql(QStringLiteral("SELECT count(*) FROM calls WHERE id IN (%1, %2, %3)").arg(ids[0], ids[1], ids[3])),
              QStringLiteral("3"));
    EXPECT_EQ(Calls(), 3);
    EXPECT_EQ(Sql(QStringLiteral("SELECT count(*) FROM recordings WHERE sha256 <> ''")).toInt(), 3);

    // Unprotected, a call can be deleted; the audit trail has each step.
    ASSERT_EQ(Tool(kSupervisor, {QStringLiteral("protect"), ids[3], QStringLiteral("--off")}).exitCode, 0);
    const kptest::ProgramRun deleted = Tool(kSupervisor, {QStringLiteral("delete"), ids[3]});
    ASSERT_EQ(deleted.exitCode, 0) << deleted.err.constData();
    const kptest::ProgramRun audit = Tool(kSupervisor, {QStringLiteral("audit")});
    ASSERT_EQ(audit.exitCode, 0) << audit.err.constData();
    for (const QString& row :
         {QStringLiteral("supervisor1,protect,") + QString(both).remove(u','),
          QStringLiteral("supervisor1,delete,%1").arg(ids[2]), QStringLiteral("supervisor1,unprotect,%1").arg(ids[3]),
          QStringLiteral("supervisor1,delete,%1").arg(ids[3])})
        EXPECT_TRUE(audit.out.contains(row.toUtf8())) << qPrintable(row) << "\n" << audit.out.constData();
    EXPECT_EQ(Calls(), 2);
}

// Tag rules given to calls archived to the server, tags set from the command
// line, and the tag filter of list and stats.
TEST_F(ServerKeeping, TagRulesTagTheCallsArchivedToTheServer)
{
    {
        const std::unique_ptr<ServerCallStore> store = Store(kArchiver);
        QString error;
        const kp::archive::Tag tag = kp::archive::EnsureTag(*store->Database(), QStringLiteral("Bank"), {}, &error);
        ASSERT_NE(tag.id, 0) << qPrintable(error);
        ASSERT_TRUE(kp::archive::AddTagRule(*store->Database(), QStringLiteral("700 0002"), tag.id, &error))
            << qPrintable(error);
    }
    const QStringList ids = ArchiveCard(4);
    const kptest::ProgramRun tagged =
        Tool(kArchiver, {QStringLiteral("tag"), ids[3], QStringLiteral("--add"), QStringLiteral("bank")});
    ASSERT_EQ(tagged.exitCode, 0) << tagged.err.constData();

    const kptest::ProgramRun list =
        Tool(kListener, {QStringLiteral("list"), QStringLiteral("--tag"), QStringLiteral("BANK")});
    ASSERT_EQ(list.exitCode, 0) << list.err.constData();
    const QStringList lines = QString::fromUtf8(list.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << list.out.constData();
    EXPECT_TRUE(lines[0].contains(QLatin1String("Tags"))) << qPrintable(lines[0]);
    for (const QString& line : lines.mid(1)) {
        EXPECT_TRUE(line.startsWith(ids[2] + u',') || line.startsWith(ids[3] + u',')) << qPrintable(line);
        EXPECT_TRUE(line.contains(QLatin1String("Bank"))) << qPrintable(line);
    }
    const kptest::ProgramRun stats = Tool(kListener,
                                          {QStringLiteral("stats"), QStringLiteral("--by"), QStringLiteral("caller"),
                                           QStringLiteral("--tag"), QStringLiteral("bank")});
    ASSERT_EQ(stats.exitCode, 0) << stats.err.constData();
    EXPECT_EQ(QString::fromUtf8(stats.out).count(QLatin1Char('\n')), 3) << stats.out.constData();
    EXPECT_TRUE(stats.out.contains("\n7000002,1,") && stats.out.contains("\n7000003,1,")) << stats.out.constData();
    EXPECT_EQ(Tool(kListener, {QStringLiteral("stats"), QStringLiteral("--tag"), QStringLiteral("none")}).exitCode, 1);
}

// copy-to-server takes a call's tags and protection along; a role that may
// not protect copies nothing of an archive with protected calls.
TEST_F(ServerKeeping, CopyToServerKeepsTagsAndProtection)
{
    archivetest::Card card(m_temp.filePath(QStringLiteral("card")));
    card.AddRecordedCalls(3, 1024);
    ASSERT_TRUE(card.Write());
    const QString local = m_temp.filePath(QStringLiteral("local"));
    ASSERT_EQ(LocalTool(local, {QStringLiteral("add"), card.Root()}).exitCode, 0);
    // The local ids are 1..3 in the card's order.
    ASSERT_EQ(LocalTool(local,
                        {QStringLiteral("tag"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("--add"),
                         QStringLiteral("Claim")})
                  .exitCode,
              0);
    ASSERT_EQ(
        LocalTool(local,
                  {QStringLiteral("protect"), QStringLiteral("2"), QStringLiteral("--reason"), QStringLiteral("court")})
            .exitCode,
        0);
    const auto copy = [&](const QString& user) {
        return kptest::RunProgram(QStringLiteral(KP_ARCHIVE_TOOL),
                                  {QStringLiteral("--server"), ConnInfo(user), QStringLiteral("--archive-dir"), local,
                                   QStringLiteral("copy-to-server")},
                                  Env(user));
    };
    const kptest::ProgramRun refused = copy(kArchiver);
    EXPECT_EQ(refused.exitCode, 77) << refused.err.constData();
    EXPECT_TRUE(refused.err.contains("1 call(s) of this archive are protected")) << refused.err.constData();
    EXPECT_EQ(Calls(), 0);

    const kptest::ProgramRun copied = copy(kSupervisor);
    ASSERT_EQ(copied.exitCode, 0) << copied.err.constData();
    const QString tagged = QStringLiteral("SELECT string_agg(c.caller_id, ',' ORDER BY c.caller_id) FROM calls c JOIN "
                                          "call_tags ct ON ct.call_id = c.id JOIN tags t ON t.id = ct.tag_id WHERE "
                                          "t.name = 'Claim'");
    EXPECT_EQ(Sql(tagged), QStringLiteral("7000000,7000001"));
    EXPECT_EQ(Sql(QStringLiteral("SELECT caller_id || ' ' || protect_reason FROM calls WHERE protected <> 0")),
              QStringLiteral("7000001 court"));
    // Unprotected and untagged on the server, a second copy changes nothing.
    Sql(QStringLiteral("UPDATE calls SET protected = 0; DELETE FROM call_tags"));
    const kptest::ProgramRun again = copy(kSupervisor);
    ASSERT_EQ(again.exitCode, 0) << again.err.constData();
    EXPECT_TRUE(again.out.contains("0 new on the server")) << again.out.constData();
    EXPECT_EQ(Sql(QStringLiteral("SELECT count(*) FROM calls WHERE protected <> 0")), QStringLiteral("0"));
    EXPECT_EQ(Sql(tagged), QString());
}

// Each recording on the server is the card's; verify, backup and restore
// work on an archive's files on this computer, so with a server they say
// what to use instead.
TEST_F(ServerKeeping, VerifyBackupAndRestoreRefuseAServerSayingWhatServesInstead)
{
    const std::pair<QStringList, const char*> cases[] = {
        {{QStringLiteral("verify")}, "pg_amcheck"},
        {{QStringLiteral("backup"), m_temp.filePath(QStringLiteral("b"))}, "pg_dump"},
        {{QStringLiteral("restore"), m_temp.filePath(QStringLiteral("b"))}, "pg_restore"},
    };
    for (const auto& [args, instead] : cases) {
        const kptest::ProgramRun run = Tool(kSupervisor, args);
        EXPECT_EQ(run.exitCode, 2) << qPrintable(args.first());
        EXPECT_TRUE(run.err.contains(instead) && run.err.contains("--server ''")) << run.err.constData();
    }
    EXPECT_FALSE(QFileInfo::exists(m_temp.filePath(QStringLiteral("b"))));
}

using kptest::TableCall;
constexpr const auto& kCalls = kptest::kStatsCalls;

// The same calls in a local archive and on the server: every grouping and a
// few filters give the same CSV, byte for byte.
TEST_F(ServerKeeping, StatsOnTheServerEqualTheLocalArchivesForTheSameCalls)
{
    archivetest::Card card(m_temp.filePath(QStringLiteral("table")));
    int n = 0;
    for (const TableCall& c : kCalls) {
        const bool recorded = c.recSeconds > 0;
        const CallRecord r = kptest::Make({.type = c.type,
                                           .year = c.year,
                                           .month = c.month,
                                           .day = c.day,
                                           .hour = c.hour,
                                           .minute = c.minute,
                                           .number = c.caller,
                                           .file = recorded ? "rec" + QByteArray::number(n) + ".wav" : QByteArray(),
                                           .recorded = recorded,
                                           .important = n % 3 == 0,
                                           .callS = n,
                                           .recH = c.recSeconds / 3600,
                                           .recM = c.recSeconds / 60 % 60,
                                           .recS = c.recSeconds % 60});
        recorded ? card.Add(r, archivetest::Content(n, 512)) : card.Add(r);
        ++n;
    }
    ASSERT_TRUE(card.Write());
    const QString local = m_temp.filePath(QStringLiteral("local"));
    ASSERT_EQ(LocalTool(local, {QStringLiteral("add"), card.Root()}).exitCode, 0);
    ASSERT_EQ(Tool(kArchiver, {QStringLiteral("add"), card.Root()}).exitCode, 0);

    const QStringList filters[] = {
        {},
        {QStringLiteral("--direction"), QStringLiteral("incoming")},
        {QStringLiteral("--from"), QStringLiteral("2020-12-31"), QStringLiteral("--to"), QStringLiteral("2021-10-31")},
        {QStringLiteral("--search"), QStringLiteral("555")},
        {QStringLiteral("--important"), QStringLiteral("--recorded")},
    };
    for (const char* by : {"day", "week", "month", "hour", "weekday", "caller"}) {
        for (const QStringList& filter : filters) {
            const QStringList args =
                QStringList{QStringLiteral("stats"), QStringLiteral("--by"), QLatin1String(by)} + filter;
            const kptest::ProgramRun here = LocalTool(local, args);
            const kptest::ProgramRun there = Tool(kListener, args);
            ASSERT_EQ(here.exitCode, 0) << here.err.constData();
            ASSERT_EQ(there.exitCode, 0) << there.err.constData();
            EXPECT_GT(here.out.count('\n'), 1) << qPrintable(args.join(u' '));
            EXPECT_EQ(there.out, here.out) << qPrintable(args.join(u' '));
        }
    }
    // The figures cover the calls: a week across the year's end is one bucket.
    const kptest::ProgramRun weeks =
        Tool(kListener, {QStringLiteral("stats"), QStringLiteral("--by"), QStringLiteral("week")});
    EXPECT_TRUE(weeks.out.contains("\n2020-W53,4,2,1,1,0,")) << weeks.out.constData();
    EXPECT_TRUE(weeks.out.contains("\n2025-W01,2,1,1,0,0,")) << weeks.out.constData();
}

} // namespace
