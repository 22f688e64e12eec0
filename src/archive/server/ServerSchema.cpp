/*
 * Sets up the archive's schema on a server and checks that it fits this program. Setup takes a
 * lock, runs the common migrations, then the server's own steps, then the rights script, and
 * unlocks whatever the outcome. The own steps are SQL resources run in name order, and the stored
 * version is the number of them done. The check compares that number and the common version with
 * what this program has, and changes nothing.
 */
#include "archive/CoreOnly.h"

#include "archive/server/ServerSchema.h"

#include "archive/ArchiveDatabase.h"
#include "archive/server/LibPq.h"
#include "archive/server/ServerConnection.h"
#include "archive/SqlDialect.h"
#include "platform/Failure.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlQuery>

#include <vector>

// Outside the namespace because Q_INIT_RESOURCE cannot be used inside one.
static void RegisterServerSteps()
{
    Q_INIT_RESOURCE(server);
}

namespace kp::archive {
namespace {

const QString kFolder = QStringLiteral(":/kp-archive-server/");
// Any number; server-setup runs hold it so that two runs take turns.
constexpr const char* kSetupLock = "SELECT pg_advisory_lock(4711032)";
// The lock belongs to the session, not to a transaction: a ROLLBACK does not release it, so it is
// given back explicitly, with the same key.
constexpr const char* kSetupUnlock = "SELECT pg_advisory_unlock(4711032)";

QStringList StepFiles()
{
    RegisterServerSteps();
    // Only names such as 0001-chunks.sql count as steps; rights.sql lies in the same folder and
    // must not match, or it would raise the version.
    static const QRegularExpression name(QStringLiteral("^\\d{4}-[a-z0-9-]+\\.sql$"));
    QStringList steps;
    // Four leading digits make name order the order of the numbers. The version is a position in
    // this list, so removing or inserting a file shifts the steps after it.
    for (const QString& file : QDir(kFolder).entryList(QDir::Files, QDir::Name)) {
        if (name.match(file).hasMatch())
            steps << kFolder + file;
    }
    return steps;
}

// A file that cannot be opened and an empty one both give an empty array, which the callers treat
// as failure.
QByteArray ReadResource(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A script of several statements (PL/pgSQL bodies among them) in one round
// trip: libpq's simple query.
bool Run(PGconn* connection, const QByteArray& sql, QString* error)
{
    const PqResult result(Pq()->exec(connection, sql.constData()));
    return result.Ok() || Fail(error, result.Error(connection));
}

// -1 stands for a failed query or an empty table, so 0 can mean that no step has run yet.
int ReadInt(PGconn* connection, const char* sql)
{
    const PqResult result(Pq()->exec(connection, sql));
    if (!result.Ok() || Pq()->ntuples(result.get()) < 1)
        return -1;
    return QByteArray(Pq()->getvalue(result.get(), 0, 0)).toInt();
}

bool RunServerSteps(PGconn* connection, QString* error)
{
    // The table holds a single row, which starts at 0; a later run finds it and adds none.
    if (!Run(connection,
             "CREATE TABLE IF NOT EXISTS server_schema_version (version INTEGER NOT NULL);"
             "INSERT INTO server_schema_version (version) SELECT 0 "
             "WHERE NOT EXISTS (SELECT 1 FROM server_schema_version)",
             error))
        return false;
    const QStringList steps = StepFiles();
    int version = ReadInt(connection, "SELECT version FROM server_schema_version");
    if (version < 0)
        return Fail(error, QStringLiteral("the server's schema version cannot be read"));
    if (version > int(steps.size()))
        return Fail(error, QStringLiteral("the server's archive was set up by a newer program (step %1)").arg(version));
    // `version` counts the finished steps and so is also the index of the next. At version 2 with
    // four files, steps[2] runs and stamps 3, then steps[3] stamps 4.
    for (; version < int(steps.size()); ++version) {
        const QByteArray sql = ReadResource(steps[version]);
        const QByteArray stamp = "UPDATE server_schema_version SET version = " + QByteArray::number(version + 1);
        // Each step whole or not at all.
        if (!Run(connection, "BEGIN", error))
            return false;
        if (sql.isEmpty() || !Run(connection, sql, error) || !Run(connection, stamp, error)) {
            // The rollback's own error goes elsewhere, so the step's message survives for the line
            // below.
            QString ignored;
            Run(connection, "ROLLBACK", &ignored);
            return Fail(error, QStringLiteral("server step %1: %2").arg(version + 1).arg(error ? *error : QString()));
        }
        if (!Run(connection, "COMMIT", error))
            return false;
    }
    return true;
}

} // namespace

int CurrentServerSchemaVersion()
{
    return int(StepFiles().size());
}

bool SetUpServerSchema(ServerConnection& connection, QString* error)
{
    PGconn* handle = connection.Handle();
    if (!handle || !Pq())
        return Fail(error, QStringLiteral("not connected to the server"));
    // A run again is quiet about what is there already ("already exists,
    // skipping", memberships given before).
    if (!Run(handle, "SET client_min_messages = warning", error) || !Run(handle, kSetupLock, error))
        return false;
    // The first failure skips what follows, the rights included, but still reaches the unlock.
    bool done = Migrate(connection.Db(), ArchiveDatabase::CurrentSchemaVersion(), error, ServerDialect()) &&
        RunServerSteps(handle, error);
    if (done) {
        // Read after RunServerSteps, whose listing of the steps has registered the resources.
        const QByteArray rights = ReadResource(kFolder + QStringLiteral("rights.sql"));
        done = !rights.isEmpty() && Run(handle, rights, error);
    }
    // A failing unlock must not overwrite the error that ended the setup.
    QString ignored;
    Run(handle, kSetupUnlock, &ignored);
    return done;
}

bool CheckServerSchema(ServerConnection& connection, QString* error, FailureKind* kind)
{
    PGconn* handle = connection.Handle();
    if (!handle || !Pq())
        return Fail(error, QStringLiteral("not connected to the server"));
    {
        // A refused role is told apart from a missing table: only the first has this state, the
        // second falls through and reads as -1 below. *kind is written in this case alone, so the
        // caller sets its starting value.
        const PqResult probe(Pq()->exec(handle, "SELECT 1 FROM schema_version"));
        if (probe.State() == QLatin1String(kNotAllowedState)) {
            if (kind)
                *kind = FailureKind::NotAllowed;
            return Fail(error,
                        QStringLiteral("the database role %1 is not a member of kovparlex_listener, "
                                       "kovparlex_archiver or kovparlex_supervisor")
                            .arg(connection.User()));
        }
    }
    const int common = ReadInt(handle, "SELECT version FROM schema_version");
    const int own = ReadInt(handle, "SELECT version FROM server_schema_version");
    if (common < 0 || own < 0)
        return Fail(error,
                    QStringLiteral("the server holds no call archive (or this user may not read it): its owner "
                                   "sets it up with kovparlex-archive --server ... server-setup"));
    // Newer is tested before older: if one chain is ahead and the other behind, the answer is a
    // newer program, not another setup run.
    if (common > ArchiveDatabase::CurrentSchemaVersion() || own > CurrentServerSchemaVersion())
        return Fail(error, QStringLiteral("the server's archive was set up by a newer program"));
    if (common < ArchiveDatabase::CurrentSchemaVersion() || own < CurrentServerSchemaVersion())
        return Fail(error,
                    QStringLiteral("the server's archive is older than this program: its owner runs "
                                   "kovparlex-archive --server ... server-setup"));
    return true;
}

} // namespace kp::archive
