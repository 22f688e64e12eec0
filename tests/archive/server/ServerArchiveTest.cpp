// The shared archive against a real PostgreSQL 15 (one throwaway cluster for
// the program, one fresh database per test), set up by its owner with
// server-setup, used by three login roles: listener1, archiver1, supervisor1.
#include "support/ArchiveTestSupport.h"
#include "support/PgClusterEnvironment.h"
#include "support/RunProgram.h"

#include "archive/ArchiveFolder.h"
#include "archive/Archiver.h"
#include "archive/ArchiveReader.h"
#include "archive/ArchiveTableModel.h"
#include "archive/server/CopyToServer.h"
#include "archive/server/ServerCallStore.h"
#include "archive/server/ServerListener.h"
#include "archive/server/ServerListSource.h"
#include "archive/server/ServerSchema.h"
#include "calllog/CallList.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using kp::archive::ServerCallStore;
using kptest::PgCluster;

// Registered while the program's static objects are initialised, so it is in place before the
// tests are run. GoogleTest takes ownership of the environment, so nothing here may delete it.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new kptest::PgClusterEnvironment);

// Gives the environment's cluster, or a null pointer when there is none. SetUp() tests for null
// before it goes further, so the helpers below and the test bodies use the result without asking
// again.
PgCluster* Cluster()
{
    return kptest::PgClusterEnvironment::Cluster();
}

// Gives each test a database and a temporary folder of its own on the one shared cluster. Login
// roles and the server process belong to the cluster, not to the database, so what a test does to
// those reaches the tests after it. The helpers work at three levels: Tool() runs the command line
// program as one user, Store() opens the store class in this process, and Sql() goes past both
// with psql.
class ServerArchive : public ::testing::Test {
protected:
    // The steps build on one another: cluster, folder, empty database, server-setup by the owner,
    // then the groups. A failed ASSERT leaves SetUp() at once and GoogleTest then does not run the
    // test body, so no test starts on a half-prepared database.
    void SetUp() override
    {
        (void)g_environment;
        // This comes before the check of the cluster so that a machine without PostgreSQL reports
        // the tests as skipped, not failed.
        if (PgCluster::BinFolder().isEmpty())
            GTEST_SKIP() << "PostgreSQL 15 is not installed (scripts/install-deps.sh installs it)";
        ASSERT_TRUE(Cluster()) << qPrintable(kptest::PgClusterEnvironment::Error());
        ASSERT_TRUE(m_temp.isValid());
        // GoogleTest makes a new fixture object for each test, so a plain member would start from
        // zero again. The static counter goes on through the program and names the databases t1,
        // t2, t3 and so on.
        static int databases = 0;
        m_database = QStringLiteral("t%1").arg(++databases);
        QString error;
        ASSERT_TRUE(Cluster()->CreateDatabase(m_database, &error)) << qPrintable(error);
        const kptest::ProgramRun setup = Tool(QLatin1String(PgCluster::kOwner), {QStringLiteral("server-setup")});
        ASSERT_EQ(setup.exitCode, 0) << setup.err.constData();
        ASSERT_TRUE(Cluster()->GrantGroups(&error)) << qPrintable(error);
    }

    // The same user name serves as the login role here and as the name of the user's home folder
    // in Env().
    QString ConnInfo(const QString& user) const { return Cluster()->SocketConnInfo(user, m_database); }

    // kovparlex-archive as `user` (its own HOME and XDG folders).
    kptest::ProgramRun Tool(const QString& user, const QStringList& args) const
    {
        // The --server option goes before the caller's arguments, which begin with further options
        // or the command. As it is passed on each run through this helper, a test of the
        // configured server has to call RunProgram() itself.
        return kptest::RunProgram(QStringLiteral(KP_ARCHIVE_TOOL),
                                  QStringList{QStringLiteral("--server"), ConnInfo(user)} + args, Env(user));
    }
    QProcessEnvironment Env(const QString& user) const
    {
        // Starts from this process's environment, so PATH and whatever a test has set with
        // qputenv() reach the program. The home and XDG variables are then replaced, which keeps
        // the real user's settings and archive out of the tests.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString home = m_temp.filePath(user);
        // Each folder is named after its variable, so archiver1's data folder is
        // archiver1/XDG_DATA_HOME below the temporary folder.
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
            env.insert(QLatin1String(name), home + QLatin1Char('/') + QLatin1String(name));
        // This folder lies outside the users' homes and is the same for all of them, as the
        // system-wide configuration is. The test of the server setting puts its global.xml here.
        env.insert(QStringLiteral("XDG_CONFIG_DIRS"), m_temp.filePath(QStringLiteral("etc-xdg")));
        env.insert(QStringLiteral("HOME"), home);
        return env;
    }

    // The store is opened in this process under the given login role, and its connection closes
    // with the returned object. Two stores for two roles stand for two desks.
    std::unique_ptr<ServerCallStore> Store(const QString& user) const
    {
        auto store = std::make_unique<ServerCallStore>();
        QString error;
        // The ASSERT macros return without a value and so cannot be used in a function that
        // returns one. A failure to open is recorded here and the test goes on with the store as
        // it is.
        EXPECT_TRUE(store->Open(ConnInfo(user), &error)) << qPrintable(error);
        return store;
    }

    // A card of `count` recorded calls, each recording `size` bytes of its own.
    archivetest::Card MakeCard(const QString& name, int count, int size = 4096) const
    {
        // The card lies in the fixture's temporary folder and is removed with it. Cards made in
        // one test need different names, or they would share a folder.
        archivetest::Card card(m_temp.filePath(name));
        card.AddRecordedCalls(count, size);
        EXPECT_TRUE(card.Write());
        return card;
    }

    // Runs as the owner unless another role is named, so checks of the tables do not depend on the
    // rights of the role under test. The result is psql's text, and callers convert it with
    // toInt() where they need a number.
    QString Sql(const QString& sql, const QString& user = QLatin1String(PgCluster::kOwner)) const
    {
        QString out;
        QString error;
        // On a failure the test is marked as failed here, together with the statement, and the
        // caller gets whatever text there was. An empty text becomes 0 in toInt(), so look at this
        // message first when a count is wrong.
        EXPECT_TRUE(Cluster()->Psql(sql, user, &out, &error, m_database)) << qPrintable(sql) << qPrintable(error);
        return out;
    }

    // The listings start with a heading line, so a listing of n calls gives n + 1 entries. Empty
    // parts are dropped because the newline at the end of the output would otherwise count as one
    // more line.
    static QStringList Lines(const QByteArray& out)
    {
        return QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Removes the folder with everything in it when the fixture goes, after the test body and its
    // local stores are done.
    QTemporaryDir m_temp;
    QString m_database;
};

TEST_F(ServerArchive, SetupRunsAgainWithoutHarmAndAnEmptyArchiveListsNothing)
{
    // SetUp() has already run server-setup once on this database, so this is the second run.
    const kptest::ProgramRun again = Tool(QLatin1String(PgCluster::kOwner), {QStringLiteral("server-setup")});
    ASSERT_EQ(again.exitCode, 0) << again.err.constData();
    EXPECT_TRUE(again.err.isEmpty()) << "nothing to say the second time: " << again.err.constData();
    EXPECT_EQ(Sql(QStringLiteral("SELECT version FROM schema_version")).toInt(),
              kp::archive::ArchiveDatabase::CurrentSchemaVersion());
    EXPECT_EQ(Sql(QStringLiteral("SELECT version FROM server_schema_version")).toInt(),
              kp::archive::CurrentServerSchemaVersion());

    const kptest::ProgramRun list = Tool(QStringLiteral("listener1"), {QStringLiteral("list")});
    ASSERT_EQ(list.exitCode, 0) << list.err.constData();
    // The one line is the heading: an empty archive is a success with no rows, not an error.
    EXPECT_EQ(Lines(list.out).size(), 1) << list.out.constData();

    // A database that was never set up says so, and what to run.
    ASSERT_TRUE(Cluster()->CreateDatabase(m_database + QStringLiteral("bare")));
    // Tool() would go to the test's own database, so the connection to the bare one is put
    // together here.
    const kptest::ProgramRun bare = kptest::RunProgram(
        QStringLiteral(KP_ARCHIVE_TOOL),
        {QStringLiteral("--server"), Cluster()->SocketConnInfo(QStringLiteral("listener1"), m_database + "bare"),
         QStringLiteral("list")},
        Env(QStringLiteral("listener1")));
    // Exit code 1 stands for an archive that cannot be used as it is. A missing right gives 77, as
    // the guest below shows, so scripts can tell the two apart.
    EXPECT_EQ(bare.exitCode, 1);
    EXPECT_TRUE(bare.err.contains("server-setup")) << bare.err.constData();

    // A login role with none of the archive's roles: not allowed, and why.
    ASSERT_FALSE(Sql(QStringLiteral("CREATE ROLE %1 LOGIN; SELECT 1").arg(m_database + QStringLiteral("guest")),
                     QLatin1String(PgCluster::kSuperuser))
                     .isEmpty());
    // Roles are shared by the databases of a cluster, so the role's name begins with the name of
    // this test's database and cannot clash with another test's. The role can log in but belongs
    // to no group, which tests the rights and not the login.
    const kptest::ProgramRun guest = Tool(m_database + QStringLiteral("guest"), {QStringLiteral("list")});
    EXPECT_EQ(guest.exitCode, 77) << guest.err.constData();
    EXPECT_TRUE(guest.err.contains("kovparlex_listener")) << guest.err.constData();
}

// Each role against each action, straight at the server with psql: what the
// program would not do is refused by the server too. Every statement runs in
// a transaction that is rolled back, so the cases do not touch each other.
TEST_F(ServerArchive, EachRoleMayDoWhatItsGroupGrantsAndTheServerRefusesTheRest)
{
    // The card goes in through archiver1, so the cases below have real rows and chunks to act on.
    // A DELETE or UPDATE that is let through then touches an existing call.
    const archivetest::Card card = MakeCard(QStringLiteral("card"), 3);
    const kptest::ProgramRun add = Tool(QStringLiteral("archiver1"), {QStringLiteral("add"), card.Root()});
    ASSERT_EQ(add.exitCode, 0) << add.err.constData();
    // The id stays text, as psql printed it, because it is only pasted into the statements below.
    const QString id = Sql(QStringLiteral("SELECT min(id) FROM calls"));
    const QString sha = Sql(QStringLiteral("SELECT recording_sha256 FROM calls WHERE id = ") + id);

    // One bit for each role, so that a case can name several: A | S is 2 + 4 = 6, and All is 1 + 2
    // + 4 = 7. A new role needs the next free bit, 8, and All has to grow with it.
    enum Who { L = 1, A = 2, S = 4, None = 0, All = 7 };
    // The statement is written without a closing semicolon, since the loop adds it. The second
    // field holds the bits of the roles for which the statement must succeed.
    struct Case {
        QString sql;
        int allowed;
    };
    // The chunk table is closed to the three roles, yet kovparlex_read_chunk() gives them its
    // bytes for the use 'play' and refuses the use 'steal'. The audit trail can be read by the
    // supervisor but not written by hand, and the statements that would switch the triggers off
    // are refused as well. A changed grant on the server needs its case changed here.
    const Case cases[] = {
        {QStringLiteral("SELECT count(*) FROM calls"), All},
        {QStringLiteral("SELECT length(kovparlex_read_chunk(%1, 0, 'play'))").arg(id), All},
        {QStringLiteral("SELECT length(data) FROM recording_chunks"), None},
        {QStringLiteral("SELECT kovparlex_read_chunk(%1, 0, 'steal')").arg(id), None},
        {QStringLiteral("INSERT INTO calls (call_type, recorded, important, call_time, call_time_key, caller_id, "
                        "call_duration, rec_duration, file_name, recording_sha256, recording_size, "
                        "recording_mtime_ns, note) VALUES (2, 0, 0, '2001/01/01 00:00', 1, '5', 1, 0, '', '', 0, 0, "
                        "'')"),
         A | S},
        {QStringLiteral("INSERT INTO recordings (sha256, size, chunk_size) VALUES ('%1', 0, 1)")
             .arg(QStringLiteral("a").repeated(64)),
         A | S},
        {QStringLiteral("UPDATE calls SET note = 'seen', note_folded = 'seen' WHERE id = %1").arg(id), A | S},
        {QStringLiteral("UPDATE calls SET caller_id = '1' WHERE id = %1").arg(id), None},
        {QStringLiteral("DELETE FROM calls WHERE id = %1").arg(id), S},
        {QStringLiteral("DELETE FROM recording_chunks WHERE sha256 = '%1'").arg(sha), None},
        {QStringLiteral("SELECT count(*) FROM audit_trail"), S},
        {QStringLiteral("INSERT INTO audit_trail (action, call_ids) VALUES ('play', '{}')"), None},
        {QStringLiteral("UPDATE audit_trail SET db_user = 'nobody'"), None},
        {QStringLiteral("DELETE FROM audit_trail"), None},
        {QStringLiteral("TRUNCATE audit_trail"), None},
        {QStringLiteral("ALTER TABLE calls DISABLE TRIGGER calls_removed"), None},
        {QStringLiteral("SET session_replication_role = replica"), None},
    };
    const std::pair<QString, int> roles[] = {
        {QStringLiteral("listener1"), L}, {QStringLiteral("archiver1"), A}, {QStringLiteral("supervisor1"), S}};
    for (const Case& c : cases) {
        for (const auto& [role, bit] : roles) {
            QString error;
            const bool ran =
                Cluster()->Psql(QStringLiteral("BEGIN;\n%1;\nROLLBACK;").arg(c.sql), role, nullptr, &error, m_database);
            // For the DELETE on calls, allowed is 4: the archiver gives 4 & 2 = 0 and must be
            // refused, the supervisor gives 4 & 4 = 4 and must succeed. A refusal that is missing
            // fails the test just as a refusal too many does.
            EXPECT_EQ(ran, (c.allowed & bit) != 0) << qPrintable(role) << ": " << qPrintable(c.sql) << "\n"
                                                   << qPrintable(error);
            // A statement with a misspelt column would fail too, and would look like a proper
            // refusal. The text of the error is therefore checked: PostgreSQL says "permission
            // denied" for a missing grant and "must be owner" for ALTER TABLE. The 'steal' case is
            // left out because there the call itself is permitted and the argument is what is
            // turned down.
            if (!ran && (c.allowed & bit) == 0 && !c.sql.contains(QLatin1String("steal"))) {
                EXPECT_TRUE(error.contains(QLatin1String("permission denied")) ||
                            error.contains(QLatin1String("must be owner")))
                    << qPrintable(role) << ": " << qPrintable(c.sql) << "\n"
                    << qPrintable(error);
            }
        }
    }

    // The program mirrors the same rights, and the tools end with 77 where
    // one is missing.
    struct Expected {
        QString role;
        bool archive, remove, audit;
    };
    for (const Expected& e : {Expected{QStringLiteral("listener1"), false, false, false},
                              Expected{QStringLiteral("archiver1"), true, false, false},
                              Expected{QStringLiteral("supervisor1"), true, true, true}}) {
        // The store lives until the end of this statement only. The rights are kept as a value, so
        // they can still be read afterwards.
        const kp::archive::StoreRights rights = Store(e.role)->Rights();
        EXPECT_EQ(rights.archive, e.archive) << qPrintable(e.role);
        EXPECT_EQ(rights.remove, e.remove) << qPrintable(e.role);
        EXPECT_EQ(rights.audit, e.audit) << qPrintable(e.role);
        // The explanation and the right exclude each other: a text is there exactly when archiving
        // is not allowed.
        EXPECT_EQ(rights.whyNotArchive.isEmpty(), e.archive) << qPrintable(e.role);
    }
    // A card the archive does not know yet. With the first card again, a run that was wrongly let
    // through would add nothing and the final count could not show it; with this one the count
    // would be 4 instead of 3.
    const archivetest::Card other = MakeCard(QStringLiteral("other"), 1, 100);
    const kptest::ProgramRun refused = Tool(QStringLiteral("listener1"), {QStringLiteral("add"), other.Root()});
    EXPECT_EQ(refused.exitCode, 77) << refused.err.constData();
    EXPECT_EQ(Tool(QStringLiteral("archiver1"), {QStringLiteral("audit")}).exitCode, 77);
    EXPECT_EQ(Tool(QStringLiteral("supervisor1"), {QStringLiteral("audit")}).exitCode, 0);
    // The three calls are those archived at the start. The statements of the table above left none
    // behind, since each was rolled back.
    EXPECT_EQ(Sql(QStringLiteral("SELECT count(*) FROM calls")).toInt(), 3) << "nothing was added by the refusals";
}

// The sum of what the two programs report and the rows in the tables are checked separately. A
// call stored twice would show in the table, and a call that both programs claim as new would show
// in the sum.
TEST_F(ServerArchive, TwoDesksArchivingOneCardAtOnceAddEveryCallOnce)
{
    // 40 recordings of 200 KiB make 8000 KiB, so each program has work for a while. Nothing forces
    // the two runs to overlap at a given point, and the checks hold for whatever split results.
    const archivetest::Card card = MakeCard(QStringLiteral("card"), 40, 200 * 1024);
    // Two programs, two users, two login roles, started together.
    QProcess desks[2];
    const QString users[2] = {QStringLiteral("archiver1"), QStringLiteral("supervisor1")};
    for (int i = 0; i < 2; ++i) {
        desks[i].setProcessEnvironment(Env(users[i]));
        // start() does not wait for the program to end, so the second desk is started while the
        // first may still be at work. Waiting inside this loop would turn the test into two runs
        // one after the other.
        desks[i].start(QStringLiteral(KP_ARCHIVE_TOOL),
                       {QStringLiteral("--server"), ConnInfo(users[i]), QStringLiteral("add"), card.Root()});
    }
    int added = 0;
    for (QProcess& desk : desks) {
        ASSERT_TRUE(desk.waitForFinished(60000));
        EXPECT_EQ(desk.exitCode(), 0) << desk.readAllStandardError().constData();
        const QString out = QString::fromUtf8(desk.readAllStandardOutput());
        // The number is the second word of the line. If one desk archives 25 calls and the other
        // 15, this gives 25 + 15 = 40; a text that is no number would add 0 and make the sum too
        // small.
        added += out.section(QLatin1Char(' '), 1, 1).toInt(); // "Archived N new calls, ..."
    }
    EXPECT_EQ(added, 40);
    EXPECT_EQ(Sql(QStringLiteral("SELECT count(*) FROM calls")).toInt(), 40);
    EXPECT_EQ(Sql(QStringLiteral("SELECT count(*) FROM recordings WHERE sha256 <> ''")).toInt(), 40);
    // Compares the size noted for a recording with the sum of its chunks' lengths. A recording
    // that one desk began and the other completed wrongly, with a chunk missing or doubled, would
    // be counted here.
    EXPECT_EQ(Sql(QStringLiteral("SELECT count(*) FROM recordings r WHERE sha256 <> '' AND size <> "
                                 "(SELECT sum(octet_length(data)) FROM recording_chunks c WHERE c.sha256 = r.sha256)"))
                  .toInt(),
              0)
        << "every recording is whole";

    // Archiving the card again adds nothing and reads no recording again.
    const kptest::ProgramRun again = Tool(QStringLiteral("archiver1"), {QStringLiteral("add"), card.Root()});
    ASSERT_EQ(again.exitCode, 0) << again.err.constData();
    // The rest of the line is not compared, so the wording after the two counts may change without
    // breaking this test.
    EXPECT_TRUE(again.out.startsWith("Archived 0 new calls, 40 were already archived")) << again.out.constData();
}

TEST_F(ServerArchive, RecordingsAreKeptInChunksAndReadBackWholeFromAnyPosition)
{
    archivetest::Card card(m_temp.filePath(QStringLiteral("card")));
    // Two full chunks and a rest of 12345 bytes, so the recording has a last chunk that is not
    // full, and there are two borders between chunks to read across.
    const qint64 size = 2 * kp::archive::ServerRecordings::kChunkBytes + 12345;
    const QByteArray bytes = archivetest::Content(7, int(size));
    card.Add(archivetest::MakeCall(1, "big.wav"), bytes);
    card.Add(archivetest::MakeCall(2, "same.wav"), bytes); // the same bytes: stored once
    // An empty array, which Qt tells apart from a null one: this call has a recording file and the
    // file has no bytes.
    card.Add(archivetest::MakeCall(3, "empty.wav"), QByteArray(""));
    ASSERT_TRUE(card.Write());
    const std::unique_ptr<ServerCallStore> archiver = Store(QStringLiteral("archiver1"));
    kp::archive::ArchiveRequest request;
    request.calls = card.Calls();
    request.root = card.Root();
    request.logPath = card.LogPath();
    const kp::archive::ArchiveSummary summary = archiver->Archive(request);
    ASSERT_EQ(summary.outcome, kp::archive::ArchiveSummary::Outcome::Done) << qPrintable(summary.error);
    EXPECT_EQ(summary.added, 3);
    // Three calls but two contents: the two calls with the same bytes share one row, and the empty
    // recording has its own.
    EXPECT_EQ(Sql(QStringLiteral("SELECT count(*) FROM recordings WHERE sha256 <> ''")).toInt(), 2);
    // Count and greatest length come back as one text, "3 " followed by the chunk size. It shows
    // in one comparison that the recording was cut into three pieces and that none is longer than
    // a full chunk.
    EXPECT_EQ(Sql(QStringLiteral("SELECT count(*) || ' ' || max(octet_length(data)) FROM recording_chunks WHERE "
                                 "sha256 = '%1'")
                      .arg(archivetest::Sha256(bytes))),
              QStringLiteral("3 %1").arg(kp::archive::ServerRecordings::kChunkBytes));

    // Read back as the role with the fewest rights. It cannot select from the chunk table, so the
    // bytes have to come by the way the server leaves open to listeners.
    const std::unique_ptr<ServerCallStore> listener = Store(QStringLiteral("listener1"));
    QString error;
    const QList<qint64> ids = listener->OrderedIds(kp::archive::ArchiveFilter(), 3, false, &error);
    ASSERT_EQ(ids.size(), 3) << qPrintable(error);
    for (const kp::archive::ArchivedCall& call : listener->Fetch(ids)) {
        std::unique_ptr<QIODevice> device = listener->OpenRecording(call, kp::archive::RecordingUse::Play, &error);
        ASSERT_TRUE(device) << qPrintable(error);
        // The size stored with the call tells the empty recording from the two others, so the loop
        // does not depend on the order of the ids.
        const QByteArray expected = call.recordingSize == 0 ? QByteArray() : bytes;
        EXPECT_EQ(device->size(), expected.size());
        // Compared inside EXPECT_TRUE so that a failure names the call instead of printing both
        // recordings in full.
        EXPECT_TRUE(device->readAll() == expected) << "call " << call.id;
        if (!expected.isEmpty()) {
            // Ten bytes before the end of the first chunk: a read of 100 bytes takes 10 from the
            // first chunk and 90 from the second. The device stands at its end after readAll(), so
            // this also shows that it can go back.
            const qint64 middle = kp::archive::ServerRecordings::kChunkBytes - 10;
            ASSERT_TRUE(device->seek(middle));
            EXPECT_TRUE(device->read(100) == expected.mid(middle, 100)) << "a read across two chunks";
        }
    }
}

// The actions are done one after another by different roles, and the trail is read at the end and
// compared as a whole. Attempts that were refused, or that found the note changed, are mixed in
// and must leave no line. A new action in this test needs its line at the matching place in the
// list near the end.
TEST_F(ServerArchive, AuditTrailNamesWhoArchivedPlayedAnnotatedAndDeletedWhichCalls)
{
    const archivetest::Card card = MakeCard(QStringLiteral("card"), 3);
    ASSERT_EQ(Tool(QStringLiteral("archiver1"), {QStringLiteral("add"), card.Root()}).exitCode, 0);
    // The ids are kept as text in ascending order. They are turned into numbers for the store and
    // used as they are in the expected lines of the trail.
    const QStringList ids =
        Sql(QStringLiteral("SELECT string_agg(id::text, ' ' ORDER BY id) FROM calls")).split(QLatin1Char(' '));
    ASSERT_EQ(ids.size(), 3);

    const std::unique_ptr<ServerCallStore> listener = Store(QStringLiteral("listener1"));
    const std::vector<kp::archive::ArchivedCall> calls = listener->Fetch({ids[0].toLongLong()});
    ASSERT_EQ(calls.size(), 1u);
    std::unique_ptr<QIODevice> play = listener->OpenRecording(calls[0], kp::archive::RecordingUse::Play);
    ASSERT_TRUE(play);
    // 4096 bytes is the size MakeCard() gives a recording by default. The recording is read to its
    // end, and the trail still has to show one play.
    EXPECT_EQ(play->readAll().size(), 4096);

    // Two desks save one note: the later save sees that it changed since it
    // was read, and nothing of it is saved.
    const std::unique_ptr<ServerCallStore> archiver = Store(QStringLiteral("archiver1"));
    const std::unique_ptr<ServerCallStore> supervisor = Store(QStringLiteral("supervisor1"));
    // The second argument is the note as this desk last read it. It is empty and so is the note on
    // the server, so the new text is saved.
    EXPECT_EQ(archiver->SaveNote(ids[1].toLongLong(), QString(), QStringLiteral("call back")),
              kp::archive::NoteSave::Saved);
    // The supervisor still holds the empty text from before, while the note is now "call back".
    // The two differ, so the result is Changed and "done" is not stored.
    EXPECT_EQ(supervisor->SaveNote(ids[1].toLongLong(), QString(), QStringLiteral("done")),
              kp::archive::NoteSave::Changed);
    // The listener passes the right old text, so the answer cannot be Changed and has to come from
    // the missing right.
    EXPECT_EQ(listener->SaveNote(ids[1].toLongLong(), QStringLiteral("call back"), QStringLiteral("x")),
              kp::archive::NoteSave::NotAllowed);
    EXPECT_EQ(listener->Fetch({ids[1].toLongLong()}).at(0).note, QStringLiteral("call back"));

    // The refused attempt comes first, while the call still exists. After the supervisor's
    // deletion it could fail for the wrong reason.
    const kp::archive::DeletionResult denied = archiver->Delete({ids[2].toLongLong()}, 0);
    EXPECT_EQ(denied.outcome, kp::archive::DeletionResult::Outcome::NotAllowed) << qPrintable(denied.error);
    const kp::archive::DeletionResult deleted = supervisor->Delete({ids[2].toLongLong()}, 0);
    ASSERT_EQ(deleted.outcome, kp::archive::DeletionResult::Outcome::Done) << qPrintable(deleted.error);
    EXPECT_EQ(deleted.callsDeleted, 1);
    EXPECT_EQ(Sql(QStringLiteral("SELECT count(*) FROM recordings WHERE sha256 <> ''")).toInt(), 2)
        << "the deleted call's recording went with it";

    const kptest::ProgramRun audit = Tool(QStringLiteral("supervisor1"), {QStringLiteral("audit")});
    ASSERT_EQ(audit.exitCode, 0) << audit.err.constData();
    QStringList seen;
    const QStringList lines = Lines(audit.out);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines[0], QStringLiteral("Id,Time,User,Action,Calls"));
    for (const QString& line : lines.mid(1)) {
        // The ids in the last field are separated by blanks, not commas, so a line has five fields
        // however many calls it names.
        const QStringList fields = line.split(QLatin1Char(','));
        ASSERT_EQ(fields.size(), 5) << qPrintable(line);
        EXPECT_TRUE(QDateTime::fromString(fields[1], Qt::ISODateWithMs).isValid()) << qPrintable(line);
        // The id and the time differ from run to run. They are left out, and user, action and
        // calls remain for an exact comparison.
        seen << fields.mid(2).join(QLatin1Char(','));
    }
    // Archiving three calls in one run is one line with three ids, not three lines. The four lines
    // stand in the order of the actions.
    EXPECT_EQ(seen,
              (QStringList{QStringLiteral("archiver1,archive,") + ids.join(QLatin1Char(' ')),
                           QStringLiteral("listener1,play,") + ids[0], QStringLiteral("archiver1,note,") + ids[1],
                           QStringLiteral("supervisor1,delete,") + ids[2]}));

    // Everything in this trail was written before tomorrow, so the listing has its heading and
    // nothing else.
    const kptest::ProgramRun later = Tool(
        QStringLiteral("supervisor1"),
        {QStringLiteral("audit"), QStringLiteral("--since"), QDate::currentDate().addDays(1).toString(Qt::ISODate)});
    ASSERT_EQ(later.exitCode, 0) << later.err.constData();
    EXPECT_EQ(Lines(later.out).size(), 1);
    // A date that cannot be read gives exit code 2, apart from 1 and from the 77 of a missing
    // right.
    EXPECT_EQ(Tool(QStringLiteral("supervisor1"),
                   {QStringLiteral("audit"), QStringLiteral("--since"), QStringLiteral("yesterday")})
                  .exitCode,
              2);
}

// The same local archive is copied three times: stopped after one batch, resumed to the end, and
// run again through the tool. The counts of the runs have to add up, and the server must then list
// the same calls in its own order.
TEST_F(ServerArchive, CopyToServerAddsNothingTheSecondTimeAndResumesAnInterruptedCopy)
{
    // The local archive: 450 calls (three batches), one of them annotated.
    const QString local = m_temp.filePath(QStringLiteral("local/"));
    archivetest::Card card(m_temp.filePath(QStringLiteral("card")));
    card.AddRecordedCalls(450, 300);
    ASSERT_TRUE(card.Write());
    ASSERT_EQ(card.ArchiveInto(local).added, 450);
    {
        // The block closes this connection for writing before the copy opens the same archive.
        kp::archive::ArchiveDatabase db;
        ASSERT_TRUE(db.Open(kp::archive::DatabasePath(local), kp::archive::ArchiveDatabase::Mode::Write));
        ASSERT_TRUE(kp::archive::SetNote(db, 5, QStringLiteral("Grüße")));
    }

    const std::unique_ptr<ServerCallStore> server = Store(QStringLiteral("archiver1"));
    // Cancelled after the first batch.
    class AfterOneBatch final : public kp::Progress {
    public:
        // Used as a counter of batches: the test relies on CopyToServer() setting the steps once
        // the first batch is under way. From then on batches is 1 and IsCancelled() says yes, so
        // the copy stops before the second batch.
        void SetSteps(qint64, qint64) override { ++batches; }
        void SetPos(int) override { }
        void PumpPendingMessages() override { }
        void SetStatusText(const QString&) override { }
        bool IsCancelled() const override { return batches >= 1; }
        void EnableCancel(bool) override { }
        int batches = 0;
    } afterOneBatch;
    const kp::archive::CopyResult stopped = kp::archive::CopyToServer(local, *server, &afterOneBatch);
    EXPECT_EQ(stopped.outcome, kp::archive::CopyResult::Outcome::Cancelled);
    // 450 calls go in batches of 200, 200 and 50. The batch that was under way is kept whole on
    // the server, which is what lets the next run build on it.
    EXPECT_EQ(stopped.added, 200);

    const kp::archive::CopyResult resumed = kp::archive::CopyToServer(local, *server);
    ASSERT_EQ(resumed.outcome, kp::archive::CopyResult::Outcome::Done) << qPrintable(resumed.error);
    // The 250 are the batches of 200 and 50 that the first run did not reach. The first 200 are
    // recognised and counted as already there.
    EXPECT_EQ(resumed.added, 250);
    EXPECT_EQ(resumed.alreadyThere, 200);
    // Each recording once, whichever batch sent it.
    const int distinct =
        archivetest::RawDatabase(local)
            .Value(QStringLiteral("SELECT COUNT(DISTINCT recording_sha256) FROM calls WHERE recording_sha256 <> ''"))
            .toInt();
    // Calls in different batches can share a recording. If a later batch sent such a recording
    // again, the sum of the two runs would be greater than the number of different recordings.
    EXPECT_EQ(stopped.recordingsSent + resumed.recordingsSent, distinct);
    EXPECT_EQ(Sql(QStringLiteral("SELECT count(*) FROM recordings WHERE sha256 <> ''")).toInt(), distinct);

    // Through the tool, as the user runs it: nothing more.
    const kptest::ProgramRun none = Tool(QStringLiteral("archiver1"), {QStringLiteral("copy-to-server")});
    // Without --archive-dir the tool looks in the data folder that Env() gives archiver1, where
    // nothing has been archived. The archive made above lies in another folder.
    EXPECT_EQ(none.exitCode, 1) << "no local archive in this user's folder: " << none.out.constData();
    EXPECT_TRUE(none.err.contains("no archive on this computer")) << none.err.constData();
    // Here the source is named as well, so one command holds both ends: --server from Tool() and
    // the local folder.
    const kptest::ProgramRun twice =
        Tool(QStringLiteral("archiver1"), {QStringLiteral("--archive-dir"), local, QStringLiteral("copy-to-server")});
    ASSERT_EQ(twice.exitCode, 0) << twice.err.constData();
    EXPECT_EQ(twice.out, "Copied 450 calls: 0 new on the server, 450 already there; 0 recordings sent.\n");

    EXPECT_EQ(Sql(QStringLiteral("SELECT count(*) FROM calls")).toInt(), 450);
    // Folded as the local archive folds notes (accents dropped, ß as ss).
    EXPECT_EQ(Sql(QStringLiteral("SELECT note_folded FROM calls WHERE note <> ''")), QStringLiteral("grusse"));
    EXPECT_EQ(archivetest::RawDatabase(local).Count(), 450) << "the local archive stays as it was";
    // The server's listing names the same calls as the local one.
    const kptest::ProgramRun list = Tool(QStringLiteral("listener1"), {QStringLiteral("list")});
    ASSERT_EQ(list.exitCode, 0) << list.err.constData();
    EXPECT_EQ(Lines(list.out).size(), 451);

    // The page's list over the server: rows on every page, those past the
    // middle sought from the end, in the server's own order.
    const QList<qint64> ordered = server->OrderedIds({}, kp::CallColDateTime, true);
    ASSERT_EQ(ordered.size(), 450);
    kp::archive::ArchiveTableModel model;
    // The model keeps working through this pointer, so the store has to outlive it. It does: the
    // store is declared first and is therefore destroyed last.
    model.SetStore(server.get());
    ASSERT_TRUE(model.Refresh()) << qPrintable(model.LastError());
    ASSERT_EQ(model.rowCount(), 450);
    // The rows are asked for in jumps, so a page has to be found without the pages before it
    // having been read in order. The model's sort order is not set here; its own default has to
    // match the list above, by date and descending.
    for (const int row : {0, 449, 250, 199, 200, 400})
        EXPECT_EQ(model.IdAt(row), ordered[row]) << "row " << row;
    // The way back from an id to its row, for a call in the second half of the list.
    EXPECT_EQ(model.RowOf(ordered[321]), 321);
    EXPECT_EQ(model.Ids(), ordered);
}

// The search field's words on the server: a substring of the folded note or
// of the number, the user's % _ and \ plain characters (a LIKE underneath,
// for the trigram index).
TEST_F(ServerArchive, SearchTreatsWildcardsAsTextAndFoldsNotesAsTheLocalArchiveDoes)
{
    const archivetest::Card card = MakeCard(QStringLiteral("card"), 4, 100);
    ASSERT_EQ(Tool(QStringLiteral("archiver1"), {QStringLiteral("add"), card.Root()}).exitCode, 0);
    const std::unique_ptr<ServerCallStore> store = Store(QStringLiteral("archiver1"));
    // Ascending order matters here: the expected lists below are built from rising indexes and
    // compared in order.
    const QList<qint64> ids = store->OrderedIds(kp::archive::ArchiveFilter(), 3, false);
    ASSERT_EQ(ids.size(), 4);
    // The second note is there to catch wildcards: if % in "0%" were taken as a wildcard, "1000
    // done" would match as well as "100%_done".
    const QString notes[] = {QStringLiteral("100%_done"), QStringLiteral("1000 done"), QStringLiteral("a\\b Grüße"),
                             QStringLiteral("ÄRGER")};
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(store->SaveNote(ids[i], QString(), notes[i]), kp::archive::NoteSave::Saved);
    struct Case {
        QString search;
        QList<int> found; // indexes into notes
    };
    // "grüsse" finds "Grüße" because both are folded to "grusse", while "STRASSE" occurs in no
    // note. "done 1000" finds "1000 done", so the words are looked for one by one and their order
    // does not matter. "700000" stands in none of the notes and finds the four calls by their
    // number.
    const Case cases[] = {
        {QStringLiteral("%_"), {0}},    {QStringLiteral("0%"), {0}},        {QStringLiteral("_"), {0}},
        {QStringLiteral("a\\b"), {2}},  {QStringLiteral("STRASSE"), {}},    {QStringLiteral("grüsse"), {2}},
        {QStringLiteral("ärger"), {3}}, {QStringLiteral("done 1000"), {1}}, {QStringLiteral("700000"), {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        kp::archive::ArchiveFilter filter;
        filter.search = c.search;
        QString error;
        const QList<qint64> found = store->OrderedIds(filter, 3, false, &error);
        // A failed query could also give an empty list, which is what the "STRASSE" case expects.
        // The error text tells the two apart.
        EXPECT_TRUE(error.isEmpty()) << qPrintable(error);
        QList<qint64> expected;
        for (const int i : c.found)
            expected << ids[i];
        EXPECT_EQ(found, expected) << qPrintable(c.search);
    }
}

// The administrator's global.xml names the server; the tools follow it, a
// user's config.xml may keep the local archive, and --server wins for a run.
TEST_F(ServerArchive, TheArchiveServerSettingChoosesTheArchiveOfEveryTool)
{
    const archivetest::Card card = MakeCard(QStringLiteral("card"), 2);
    const QString user = QStringLiteral("archiver1");
    const QProcessEnvironment env = Env(user);
    // Writes a settings file with one section. The keys go in as they are, so they must already be
    // valid XML. The ASSERT leaves the lambda and not the test, which then goes on without the
    // file.
    auto write = [](const QString& path, const QByteArray& keys) {
        // The folders of a new home do not exist yet, and QFile creates the file but not the
        // folders above it.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<profile version=\"1\">\n"
                   "    <section name=\"settings\">\n" +
                   keys + "    </section>\n</profile>\n");
    };
    const QString configuration = QStringLiteral("/Keldane/Kov Parlex/Configuration/");
    write(env.value(QStringLiteral("XDG_CONFIG_DIRS")) + configuration + QStringLiteral("global.xml"),
          "        <ArchiveServer>" + ConnInfo(user).toUtf8() + "</ArchiveServer>\n");

    // Run without --server, unlike the runs through Tool(), so the server can come from global.xml
    // alone. A different program does the archiving than the one that lists below, as both have to
    // follow the setting.
    const kptest::ProgramRun add =
        kptest::RunProgram(QStringLiteral(KP_CALLS_TOOL), {QStringLiteral("--archive-from"), card.Root()}, env);
    ASSERT_EQ(add.exitCode, 0) << add.err.constData();
    EXPECT_EQ(Sql(QStringLiteral("SELECT count(*) FROM calls")).toInt(), 2);
    const kptest::ProgramRun list = kptest::RunProgram(QStringLiteral(KP_ARCHIVE_TOOL), {QStringLiteral("list")}, env);
    ASSERT_EQ(list.exitCode, 0) << list.err.constData();
    // Two calls and the heading.
    EXPECT_EQ(Lines(list.out).size(), 3);
    EXPECT_FALSE(QFileInfo::exists(env.value(QStringLiteral("XDG_DATA_HOME")) + QStringLiteral("/Keldane")))
        << "nothing was archived on this computer";

    // --server '' for one run: this computer's archive, empty.
    const kptest::ProgramRun local = kptest::RunProgram(
        QStringLiteral(KP_CALLS_TOOL), {QStringLiteral("--server"), QString(), QStringLiteral("--archive")}, env);
    ASSERT_EQ(local.exitCode, 0) << local.err.constData();
    // The heading alone. The two calls on the server would make it three lines, so an empty
    // --server is taken as a choice and not as an option left out.
    EXPECT_EQ(Lines(local.out).size(), 1);
    // The user's own choice over the administrator's.
    write(env.value(QStringLiteral("XDG_CONFIG_HOME")) + configuration + QStringLiteral("config.xml"),
          "        <ArchiveServer></ArchiveServer>\n");
    // An empty ArchiveServer element in the user's file counts as a setting and hides the
    // administrator's. If it were taken as not set, the two calls on the server would be listed
    // here.
    const kptest::ProgramRun own = kptest::RunProgram(QStringLiteral(KP_ARCHIVE_TOOL), {QStringLiteral("list")}, env);
    ASSERT_EQ(own.exitCode, 0) << own.err.constData();
    EXPECT_EQ(Lines(own.out).size(), 1);
}

TEST_F(ServerArchive, TlsConnectsOnlyUnderACertificateThatVerifiesAndAsksForAMissingPassword)
{
    // libpq's own password file, as an administrator would hand it out.
    const QString passFile = m_temp.filePath(QStringLiteral("pgpass"));
    {
        // The block ends the file's life, which writes it out and closes it before libpq reads it.
        QFile file(passFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // libpq's order is host, port, database, user and password. The host must be spelled as in
        // the connection, so this line serves localhost and not 127.0.0.1.
        file.write(QStringLiteral("localhost:%1:%2:listener1:%3\n")
                       .arg(Cluster()->Port())
                       .arg(m_database, PgCluster::PasswordOf(QStringLiteral("listener1")))
                       .toUtf8());
        // libpq ignores a password file that the group or others may read, and the connection
        // would then fail for want of a password.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    // The variable belongs to the whole process. It is pointed at another file further down and
    // taken away at the end, so that later tests do not inherit it.
    qputenv("PGPASSFILE", QFile::encodeName(passFile));
    {
        ServerCallStore store;
        QString error;
        ASSERT_TRUE(store.Open(Cluster()->TlsConnInfo(QStringLiteral("listener1"), m_database), &error))
            << qPrintable(error);
        EXPECT_EQ(store.Connection().User(), QStringLiteral("listener1"));
    }
    {
        // The certificate names localhost, not 127.0.0.1.
        kp::archive::ServerConnection connection;
        QString error;
        // verify-full checks the chain and also the host name. The CA given here is the right one,
        // so the name is what fails.
        EXPECT_FALSE(connection.Open(QStringLiteral("host=127.0.0.1 port=%1 dbname=%2 user=listener1 "
                                                    "sslmode=verify-full sslrootcert=%3")
                                         .arg(Cluster()->Port())
                                         .arg(m_database, Cluster()->CaCertificate()),
                                     &error));
        // The TLS handshake comes before the login, so the missing password entry for this address
        // plays no part and the failure is one of the certificate.
        EXPECT_EQ(connection.LastFailure(), kp::archive::ServerConnection::Failure::Certificate) << qPrintable(error);
        EXPECT_TRUE(error.contains(QLatin1String("certificate does not verify"))) << qPrintable(error);
    }

    // No password anywhere: the seam is asked, once, with the login name.
    qputenv("PGPASSFILE", QFile::encodeName(m_temp.filePath(QStringLiteral("none"))));
    // Stands in for the password dialogue. It notes who was asked for and what came of it, so the
    // test can check the number of questions as well as the connection.
    struct Answer : kp::archive::ServerPasswordSource {
        std::optional<QString> Ask(const QString& user, const QString&) override
        {
            asked << user;
            return PgCluster::PasswordOf(user);
        }
        void Result(const QString&, const QString&, bool accepted) override { results << accepted; }
        QStringList asked;
        QList<bool> results;
    } answer;
    kp::archive::ServerConnection connection;
    QString error;
    EXPECT_TRUE(connection.Open(Cluster()->TlsConnInfo(QStringLiteral("listener1"), m_database), &error, &answer))
        << qPrintable(error);
    // A list with one entry: a second question for the same connection would add another and fail
    // here.
    EXPECT_EQ(answer.asked, QStringList{QStringLiteral("listener1")});
    EXPECT_EQ(answer.results, QList<bool>{true});
    kp::archive::ServerConnection without;
    // The same connection without a source to ask. It ends with a failure kind of its own, which
    // lets a caller tell a missing password from a certificate that does not verify.
    EXPECT_FALSE(without.Open(Cluster()->TlsConnInfo(QStringLiteral("listener1"), m_database), &error));
    EXPECT_EQ(without.LastFailure(), kp::archive::ServerConnection::Failure::NeedsPassword) << qPrintable(error);
    qunsetenv("PGPASSFILE");
}

} // namespace

namespace {

// Handles events until `done` holds (at most `ms`).
template<typename Done> bool WaitUntil(Done done, int ms = 10000)
{
    QElapsedTimer waited;
    waited.start();
    // The condition is tested before events are handled, so a wait that is already over returns at
    // once. processEvents() returns when nothing is pending, so this is a polling loop that may
    // use a processor fully until the time is up.
    while (!done() && waited.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked once more, because the last round of events may have fulfilled the condition just as
    // the time ran out.
    return done();
}

// Every row of `model` in order (pages sought as a scroll bar reaches them:
// the middle first, passing over calls from either end, then the end, a
// third, and from the top).
QList<qint64> RowIds(const kp::archive::ArchiveTableModel& model)
{
    const int rows = model.rowCount();
    QList<qint64> ids(rows);
    // With 700 rows this asks for rows 350, 699 and 233. With none it gives 0, -1 and 0, which the
    // test on the next line turns away.
    for (const int row : {rows / 2, rows - 1, rows / 3})
        if (row >= 0 && row < rows)
            ids[row] = model.IdAt(row);
    // Reads the rows again from the top and overwrites the three found above. Those mattered for
    // the order in which the pages were loaded: the pages read now have to join up with them.
    for (int row = 0; row < rows; ++row)
        ids[row] = model.IdAt(row);
    return ids;
}

} // namespace

// The page's list over the server: its pages sought by key in the server's
// own order, for every column both ways, with filters, over many equal keys;
// the tool's listing the same; a keystroke's query on the list's thread, its
// count after its first page, and both again after a server restart.
TEST_F(ServerArchive, ThePagesSoughtByKeyGiveTheServersOrderInEverySortAndFilter)
{
    // Many equal keys in every column, so that pages start inside runs of
    // them.
    std::vector<kp::archive::ArchivedCall> calls;
    // The remainders give runs of equal values of different lengths: 50 days with 14 calls each,
    // 37 caller numbers with 18 or 19, and 100 important calls. The divisors differ, so sorting by
    // one column mixes up the others, and the order inside a run has to come from the server's
    // rule for equal keys.
    for (int i = 1; i <= 700; ++i) {
        kp::archive::ArchivedCall call;
        call.callType = 2 + i % 4;
        call.recorded = i % 3 == 0;
        call.important = i % 7 == 0;
        call.callTime = QStringLiteral("1970/01/01 00:00");
        // Midnight of one of the first 50 days of 1970, in seconds: i = 10 gives 864000, which is
        // 11 January. The text in callTime is the same for the 700 calls, so it cannot tell them
        // apart.
        call.callTimeKey = (i % 50) * 86400;
        call.callerId = QString::number(1000 + i % 37);
        call.callDuration = i % 11;
        call.recDuration = i % 13;
        call.fileName = QStringLiteral("F/%1").arg(i % 17);
        call.cardLabel = QStringLiteral("C");
        call.cardRoot = QStringLiteral("/c/");
        call.note = i % 4 == 0 ? QStringLiteral("Note %1").arg(i % 9) : QString();
        calls.push_back(call);
    }
    QString inserted;
    ASSERT_EQ(Store(QStringLiteral("archiver1"))->InsertCalls(calls, &inserted), 700) << qPrintable(inserted);
    // The last statement changes the notes of the 7th and the 300th call by id. These two are what
    // the search for "zz" finds, far apart in the table. The note and its folded form are set
    // together, since the search reads the folded one.
    Sql(QStringLiteral(
        "UPDATE calls SET protected = 1 WHERE id % 5 = 0; "
        "INSERT INTO tags (name, name_folded, colour) VALUES ('b', 'b', '#f00'), ('a', 'a', '#0f0'); "
        "INSERT INTO call_tags (call_id, tag_id) SELECT id, (SELECT min(id) FROM tags) + id % 2 FROM calls "
        "WHERE id % 6 = 0; "
        "UPDATE calls SET note = 'Zz', note_folded = 'zz' WHERE id IN (SELECT id FROM calls ORDER BY id "
        "OFFSET 6 LIMIT 1) OR id IN (SELECT id FROM calls ORDER BY id OFFSET 299 LIMIT 1)"));
    const std::unique_ptr<ServerCallStore> store = Store(QStringLiteral("listener1"));
    kp::archive::ArchiveFilter importantIncoming;
    importantIncoming.importantOnly = true;
    importantIncoming.direction = kp::archive::ArchiveFilter::Incoming;
    kp::archive::ArchiveFilter search;
    // The caller numbers run from 1000 to 1036, and 1012 alone contains "12". It comes back every
    // 37 calls, which makes 19 of the 700.
    search.search = QStringLiteral("12");
    kp::archive::ArchiveFilter days;
    // In the calls' time keys these days are 10 to 30 days after the start of 1970.
    days.from = QDate(1970, 1, 11);
    days.to = QDate(1970, 1, 31);
    kp::archive::ArchiveFilter rare; // found through the trigram indexes, not read in order
    rare.search = QStringLiteral("zz");
    const kp::archive::ArchiveFilter filters[] = {{}, importantIncoming, search, days, rare};
    for (const kp::archive::ArchiveFilter& filter : filters) {
        for (int column = 0; column < kp::archive::ArchiveColumnCount; ++column) {
            for (const bool descending : {false, true}) {
                SCOPED_TRACE(testing::Message() << "column " << column << (descending ? " desc" : " asc") << " search '"
                                                << filter.search.toStdString() << "'");
                // The store gives the whole order by one query, and the model has to arrive at the
                // same list from its pages.
                const QList<qint64> expected = store->OrderedIds(filter, column, descending);
                // A new model for each combination, so no page loaded under another order or
                // filter can help or hinder.
                kp::archive::ArchiveTableModel model;
                model.SetStore(store.get());
                // Set before the filter, so that the query SetFilter() runs already has the order
                // under test.
                model.SetSortOrder(column, descending);
                ASSERT_TRUE(model.SetFilter(filter)) << qPrintable(model.LastError());
                ASSERT_EQ(model.rowCount(), expected.size());
                EXPECT_EQ(RowIds(model), expected);
                if (!expected.isEmpty()) {
                    // For 700 rows this is row 466, in the second half and away from the rows
                    // RowIds() asked for first.
                    EXPECT_EQ(model.RowOf(expected[expected.size() * 2 / 3]), expected.size() * 2 / 3);
                }
            }
        }
    }
    // Guards the loop above: for a filter that passes nothing, an empty model would equal an empty
    // list and the comparison would prove nothing.
    for (const kp::archive::ArchiveFilter& filter : filters)
        EXPECT_GT(store->OrderedIds(filter, 3, true).size(), 0) << "each filter passes some calls";

    // The tool: the same calls by key, and its count.
    const QList<qint64> byCaller = store->OrderedIds(search, kp::CallColCallerId, true);
    const kptest::ProgramRun list =
        Tool(QStringLiteral("listener1"),
             {QStringLiteral("list"), QStringLiteral("--search"), QStringLiteral("12"), QStringLiteral("--sort"),
              QStringLiteral("callerid"), QStringLiteral("--order"), QStringLiteral("desc")});
    ASSERT_EQ(list.exitCode, 0) << list.err.constData();
    QList<qint64> listed;
    // The id is the first field of a line. The calls found share the caller number 1012, so the
    // order compared here is that of equal keys, and the tool must settle it as the store does.
    for (const QString& line : Lines(list.out).mid(1))
        listed << line.section(QLatin1Char(','), 0, 0).toLongLong();
    EXPECT_EQ(listed, byCaller);
    const kptest::ProgramRun count =
        Tool(QStringLiteral("listener1"), {QStringLiteral("list"), QStringLiteral("--count")});
    EXPECT_EQ(count.out, "700\n") << count.err.constData();

    // As the page asks: the count after the first page, on the list's own
    // connection; two keystrokes, and only the last one's answer shows.
    kp::archive::ArchiveTableModel model;
    // Set before the store and the filter, so that the first query already leaves its count to the
    // background.
    model.SetCountInBackground(true);
    model.SetStore(store.get());
    ASSERT_TRUE(model.SetFilter({}));
    // No events have been handled since SetFilter(), and the count has to come in through them.
    // The wait below is what lets it in.
    EXPECT_FALSE(model.CountKnown());
    ASSERT_TRUE(WaitUntil([&] { return model.CountKnown(); })) << qPrintable(model.LastError());
    EXPECT_EQ(model.rowCount(), 700);
    int answers = 0;
    // Connected after the first filter is done, so the counter has to do with the two requests
    // below.
    QObject::connect(&model, &kp::archive::ArchiveTableModel::queryFinished, [&answers] { ++answers; });
    kp::archive::ArchiveFilter one;
    // Each caller number begins with 1, so this search passes the 700 calls while "12" passes 19.
    // An answer to the wrong request could not go unnoticed.
    one.search = QStringLiteral("1");
    model.RequestFilter(one);
    model.RequestFilter(search);
    // Both conditions are needed: the first page ends the query, and the count follows it.
    ASSERT_TRUE(WaitUntil([&] { return !model.IsQuerying() && model.CountKnown(); })) << qPrintable(model.LastError());
    EXPECT_EQ(answers, 1);
    // Column 3 descending is the order the model starts with, as none was set on it.
    EXPECT_EQ(RowIds(model), store->OrderedIds(search, 3, true));

    // The server restarts under the open list: once the store is connected
    // again (as the page does when its listener is back), the list's own
    // connection is made again by itself.
    ASSERT_TRUE(Cluster()->Stop());
    QString error;
    // The cluster serves the whole program, so it has to run again for the tests after this one
    // too.
    ASSERT_TRUE(Cluster()->Start(&error)) << qPrintable(error);
    // The same store object is opened again, not a new one, because the model still holds its
    // pointer.
    ASSERT_TRUE(store->Open(ConnInfo(QStringLiteral("listener1")), &error)) << qPrintable(error);
    ASSERT_TRUE(model.SetFilter({})) << qPrintable(model.LastError());
    ASSERT_TRUE(WaitUntil([&] { return model.CountKnown(); })) << qPrintable(model.LastError());
    EXPECT_EQ(model.rowCount(), 700);
    EXPECT_TRUE(model.LastError().isEmpty()) << qPrintable(model.LastError());
    // SetFilter() above went through again after the restart; this request takes the way of a
    // keystroke and checks that one as well.
    model.RequestFilter(search);
    ASSERT_TRUE(WaitUntil([&] { return !model.IsQuerying() && model.CountKnown(); })) << qPrintable(model.LastError());
    EXPECT_EQ(RowIds(model), store->OrderedIds(search, 3, true));
}

// A query of the list's thread waiting on the server (here for a lock) is
// cancelled from another thread, and the connection answers the next one.
TEST_F(ServerArchive, AListQueryIsCancelledFromAnotherThread)
{
    const archivetest::Card card = MakeCard(QStringLiteral("card"), 3, 100);
    ASSERT_EQ(Tool(QStringLiteral("archiver1"), {QStringLiteral("add"), card.Root()}).exitCode, 0);
    kp::archive::ServerConnection owner;
    QString error;
    ASSERT_TRUE(owner.Open(ConnInfo(QLatin1String(PgCluster::kOwner)), &error)) << qPrintable(error);
    QSqlQuery lock(owner.Db());
    // LOCK TABLE without a mode takes the strongest lock, which keeps out plain reads, and holds
    // it until the transaction ends. The BEGIN is needed, as the lock exists only inside a
    // transaction.
    ASSERT_TRUE(lock.exec(QStringLiteral("BEGIN")) && lock.exec(QStringLiteral("LOCK TABLE calls")));
    // The source is made and asked on its thread, as the list's worker does.
    kp::archive::ServerListSource source;
    // The two flags are read by one thread while the other may write them, so they are atomic. The
    // counts and texts are plain: this thread reads them after join(), when the other has ended.
    std::atomic<bool> opened{false};
    qint64 counted = 0;
    qint64 again = 0;
    QString why;
    QString openError;
    std::atomic<bool> released{false};
    std::thread asking([&] {
        // When the connection fails the thread ends with opened still false. The wait below then
        // runs out, and the check after join() shows the reason.
        if (!source.Open(ConnInfo(QStringLiteral("listener1")), QString(), &openError))
            return;
        opened = true;
        // Stops here on the table lock until it is cancelled.
        counted = source.Count(kp::archive::ArchiveFilter(), &why);
        // Holds the second count back until the lock is gone; otherwise it would wait on the same
        // lock as the first.
        while (!released)
            std::this_thread::yield();
        again = source.Count(kp::archive::ArchiveFilter(), &openError);
    });
    // Waits until the server itself reports listener1 as waiting for a lock. An interrupt sent
    // earlier might find no query to cancel. The superuser asks, because PostgreSQL hides the wait
    // columns of other users' sessions from ordinary roles, and this query does not touch the
    // locked table.
    EXPECT_TRUE(WaitUntil([&] {
        return Sql(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' AND "
                                  "usename = 'listener1'"),
                   QLatin1String(PgCluster::kSuperuser))
                   .toInt() == 1;
    }));
    // This has to come before the ROLLBACK: with the lock gone, the count could finish and return
    // 3 instead of -1.
    source.Interrupt();
    ASSERT_TRUE(lock.exec(QStringLiteral("ROLLBACK")));
    released = true;
    asking.join();
    ASSERT_TRUE(opened) << qPrintable(openError);
    EXPECT_EQ(counted, -1);
    // PostgreSQL's own message for a cancelled statement contains this word, so the -1 is known to
    // come from the cancelling and not from a lost connection.
    EXPECT_TRUE(why.contains(QLatin1String("cancel"))) << qPrintable(why);
    // Asked on the same source without opening it again: the cancelling ended one query and not
    // the connection.
    EXPECT_EQ(again, 3) << qPrintable(openError);
}

// A server set up before the accent-dropping folding: the set-up's refolding
// of the notes is no user's note change, so it writes no audit row and no
// desk hears of it; a user's note afterwards is heard as before.
TEST_F(ServerArchive, RefoldingTheNotesOnAnOlderServerIsNoNoteChangeOfAnyUser)
{
    const archivetest::Card card = MakeCard(QStringLiteral("card"), 2, 100);
    ASSERT_EQ(Tool(QStringLiteral("archiver1"), {QStringLiteral("add"), card.Root()}).exitCode, 0);
    const std::unique_ptr<ServerCallStore> store = Store(QStringLiteral("archiver1"));
    const QList<qint64> ids = store->OrderedIds({}, 3, false);
    ASSERT_EQ(ids.size(), 2);
    // One call gets a note with accents, which makes the two foldings differ. The other keeps
    // none, so that it can take the user's note later.
    ASSERT_EQ(store->SaveNote(ids[0], QString(), QStringLiteral("Café Überweisung")), kp::archive::NoteSave::Saved);
    // Back to the archive as the program before step 5 left it: the notes
    // folded without dropping accents (and step 6's runs table undone).
    Sql(QStringLiteral(
        "ALTER TABLE calls ADD COLUMN card_label TEXT NOT NULL DEFAULT '', "
        "ADD COLUMN card_root TEXT NOT NULL DEFAULT '', ADD COLUMN archived_at TEXT NOT NULL DEFAULT ''; "
        "ALTER TABLE calls DROP COLUMN run_id; DROP TABLE archive_runs; "
        "UPDATE calls SET note_folded = 'café überweisung' WHERE note <> ''; "
        "DROP TABLE deferred_indexes; UPDATE schema_version SET version = 4"));
    // Taken after the test's own changes, so the archiving, the first note and the statements
    // above are already in the number.
    const QString auditBefore = Sql(QStringLiteral("SELECT count(*) FROM audit_trail"));
    kp::archive::ServerListener listener;
    QString error;
    // Started after the older state has been made and before the set-up runs, so that the set-up
    // is heard if it announces anything and the test's own preparation is not.
    ASSERT_TRUE(listener.Start(ConnInfo(QStringLiteral("listener1")), &error)) << qPrintable(error);
    QStringList heard;
    QObject::connect(&listener, &kp::archive::ServerListener::changed,
                     [&heard](const QString& what) { heard << what; });

    const kptest::ProgramRun setup = Tool(QLatin1String(PgCluster::kOwner), {QStringLiteral("server-setup")});
    ASSERT_EQ(setup.exitCode, 0) << setup.err.constData();
    EXPECT_EQ(Sql(QStringLiteral("SELECT note_folded FROM calls WHERE note <> ''")),
              QStringLiteral("cafe uberweisung"));
    EXPECT_EQ(Sql(QStringLiteral("SELECT version FROM schema_version")).toInt(),
              kp::archive::ArchiveDatabase::CurrentSchemaVersion());
    // The same number as before the set-up: the refolding updated a row of calls without a line in
    // the trail.
    EXPECT_EQ(Sql(QStringLiteral("SELECT count(*) FROM audit_trail")), auditBefore);
    ASSERT_EQ(store->SaveNote(ids[1], QString(), QStringLiteral("later")), kp::archive::NoteSave::Saved);
    ASSERT_TRUE(WaitUntil([&] { return !heard.isEmpty(); }, 3000));
    // The condition does not hold at any time, so this handles events for the full 100 ms and its
    // result is of no use.
    WaitUntil([] { return false; }, 100); // anything else on its way
    // PostgreSQL delivers notifications in the order of the commits, so one from the set-up would
    // have come before that of the later note and made this 2.
    EXPECT_EQ(heard.size(), 1) << qPrintable(heard.join(QLatin1Char(' ')));
    // Ids are whole numbers, so "greater than the highest minus one" picks the last row.
    // PostgreSQL counts array elements from 1, so call_ids[1] is the first id.
    EXPECT_EQ(Sql(QStringLiteral("SELECT action || ' ' || call_ids[1] FROM audit_trail WHERE id > (SELECT max(id) "
                                 "FROM audit_trail) - 1")),
              QStringLiteral("note %1").arg(ids[1]));
}
