/*
 * Turns a libpq connection string into options for Qt's PostgreSQL driver, opens the connection
 * with them and sorts what went wrong into a Failure. Open goes through ServerConnectOptions, then
 * Connect without a password; if the server wants one and there is a source to ask, it calls
 * Connect a second time with the answer. Both tries use the same m_db, registered with Qt under
 * m_name until Close removes it. Calls that need libpq itself take the handle out of m_db.
 */
#include "archive/CoreOnly.h"

#include "archive/server/ServerConnection.h"

#include "archive/server/LibPq.h"
#include "platform/Failure.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <atomic>

namespace kp::archive {
namespace {

const QString kDriver = QStringLiteral("QPSQL");

QString Quoted(const QString& value)
{
    QString escaped = value;
    // Backslashes are doubled before quotes are escaped. The other way round, the backslash put
    // before a quote would be doubled too and the quote would end the value early. So it's becomes
    // 'it\'s'.
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

// Qt keeps connections by name for the whole process, so two open ones must not share a name. The
// counter is atomic because connections may be made on several threads; the first is
// kp-archive-server-1.
QString NextConnectionName()
{
    static std::atomic<int> counter{0};
    return QStringLiteral("kp-archive-server-%1").arg(++counter);
}

} // namespace

bool IsLocalHost(const QString& host)
{
    // No host means libpq's own default; a leading / marks a socket folder and a leading @ an
    // abstract socket, neither of which leaves this machine.
    if (host.isEmpty() || host.startsWith(QLatin1Char('/')) || host.startsWith(QLatin1Char('@')))
        return true;
    const QString h = host.toLower();
    return h == QLatin1String("localhost") || h.startsWith(QLatin1String("127.")) || h == QLatin1String("::1");
}

QString ServerConnectOptions(const QString& conninfo, QString* error)
{
    const LibPq* pq = Pq();
    if (!pq) {
        Fail(error, QStringLiteral("libpq, the PostgreSQL client library, is not installed"));
        return {};
    }
    char* message = nullptr;
    PQconninfoOption* options = pq->conninfoParse(conninfo.toUtf8().constData(), &message);
    if (!options) {
        Fail(error,
             QStringLiteral("the server's connection string cannot be read: %1")
                 .arg(QString::fromUtf8(message ? message : "").trimmed()));
        if (message)
            pq->freemem(message);
        return {};
    }
    QStringList pairs;
    QString host;
    bool hostGiven = false;
    bool sslmodeGiven = false;
    bool timeoutGiven = false;
    bool service = false;
    bool password = false;
    bool semicolon = false;
    // The parser leaves val null for keywords the string does not set, so only given ones are
    // passed on. The loop never returns early: the options are freed once, after it, and the
    // refusals follow.
    for (const PQconninfoOption* option = options; option->keyword; ++option) {
        if (!option->val)
            continue;
        const QString keyword = QString::fromLatin1(option->keyword);
        const QString value = QString::fromUtf8(option->val);
        if (keyword == QLatin1String("password")) {
            password = true;
            continue;
        }
        if (keyword == QLatin1String("host") || keyword == QLatin1String("hostaddr")) {
            hostGiven = true;
            for (const QString& one : value.split(QLatin1Char(','))) {
                if (!IsLocalHost(one.trimmed()))
                    host = one.trimmed();
            }
        }
        sslmodeGiven |= keyword == QLatin1String("sslmode");
        timeoutGiven |= keyword == QLatin1String("connect_timeout");
        service |= keyword == QLatin1String("service");
        // Qt's driver reads ';' as a separator.
        semicolon |= value.contains(QLatin1Char(';'));
        pairs << keyword + QLatin1Char('=') + Quoted(value);
    }
    pq->conninfoFree(options);
    if (password) {
        Fail(error,
             QStringLiteral("the server's connection string holds a password; keep it in ~/.pgpass or a "
                            "service file instead"));
        return {};
    }
    if (semicolon) {
        Fail(error, QStringLiteral("a value of the server's connection string holds ';', which cannot be passed on"));
        return {};
    }
    if (!hostGiven && !service)
        host = qEnvironmentVariable("PGHOST").section(QLatin1Char(','), 0, 0);
    // A host elsewhere is reached only under a certificate that verifies,
    // unless the string (or the environment) says otherwise. A service file
    // sets its own.
    if (!sslmodeGiven && qEnvironmentVariableIsEmpty("PGSSLMODE") && !IsLocalHost(host))
        pairs << QStringLiteral("sslmode='verify-full'");
    // libpq waits for ever for a host that does not answer (a dropped
    // network): the page and its reconnection would hang with it.
    if (!timeoutGiven && !service && qEnvironmentVariableIsEmpty("PGCONNECT_TIMEOUT"))
        pairs << QStringLiteral("connect_timeout='%1'").arg(kConnectTimeoutSeconds);
    return pairs.join(QLatin1Char(' '));
}

ServerConnection::ServerConnection() : m_name(NextConnectionName()) { }

ServerConnection::~ServerConnection()
{
    Close();
}

bool ServerConnection::Open(const QString& conninfo, QString* error, ServerPasswordSource* passwords)
{
    Close();
    m_conninfo = conninfo;
    m_failure = Failure::None;
    if (!QSqlDatabase::isDriverAvailable(kDriver)) {
        m_failure = Failure::NoDriver;
        return Fail(error, QStringLiteral("Qt's PostgreSQL driver (QPSQL, package libqt6sql6-psql) is not installed"));
    }
    // Adding the database loads the driver, and libpq with it.
    m_db = QSqlDatabase::addDatabase(kDriver, m_name);
    const QString options = ServerConnectOptions(conninfo, error);
    if (options.isEmpty()) {
        m_failure = Pq() ? Failure::BadConnInfo : Failure::NoDriver;
        Close();
        return false;
    }
    if (Connect(options, QString(), error))
        return true;
    // Only a missing password leads to a second try. A wrong one from ~/.pgpass, say, ends as
    // Refused and nobody is asked.
    if (m_failure != Failure::NeedsPassword || !passwords)
        return false;
    QString user = m_db.userName();
    // The user is read back from the quoted options, for the question only: user='desk1' gives
    // desk1. Failing that come PGUSER and then USER.
    for (const QString& pair : options.split(QLatin1Char(' '))) {
        if (pair.startsWith(QLatin1String("user=")))
            user = pair.mid(5).remove(QLatin1Char('\''));
    }
    if (user.isEmpty())
        user = qEnvironmentVariable("PGUSER", qEnvironmentVariable("USER"));
    const std::optional<QString> password = passwords->Ask(user, conninfo);
    // Declined: LastFailure stays NeedsPassword and *error keeps the text of the first try.
    if (!password)
        return false;
    const bool accepted = Connect(options, *password, error);
    passwords->Result(user, conninfo, accepted);
    return accepted;
}

bool ServerConnection::Connect(const QString& options, const QString& password, QString* error)
{
    // Closed first, as the second try runs on the same m_db, and new options and a new password
    // count only from the next open.
    m_db.close();
    m_db.setConnectOptions(options);
    m_db.setPassword(password);
    const bool opened = m_db.open();
    // The password is not kept beyond the connection's making.
    m_db.setPassword(QString());
    if (opened) {
        m_failure = Failure::None;
        return true;
    }
    // The kind of failure is read from the message text; what matches neither pattern below is
    // Refused, with the reason kept in *error.
    const QString reason = m_db.lastError().databaseText().trimmed();
    if (reason.contains(QLatin1String("no password supplied"))) {
        m_failure = Failure::NeedsPassword;
        return Fail(error, QStringLiteral("the server asks for a password: %1").arg(reason));
    }
    if (reason.contains(QLatin1String("certificate"), Qt::CaseInsensitive)) {
        m_failure = Failure::Certificate;
        return Fail(
            error,
            QStringLiteral("the server's certificate does not verify, so the connection was not made: %1").arg(reason));
    }
    m_failure = Failure::Refused;
    return Fail(error, QStringLiteral("the archive server cannot be reached: %1").arg(reason));
}

void ServerConnection::Close()
{
    if (m_db.isValid()) {
        m_db.close();
        // m_db must let go of the connection before removeDatabase, which warns while a copy is
        // still in use. With an invalid m_db Close does nothing, so it may be called more than
        // once.
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
}

pg_conn* ServerConnection::Handle() const
{
    return PqHandle(m_db);
}

QString ServerConnection::User() const
{
    PGconn* handle = Handle();
    return handle && Pq() ? QString::fromUtf8(Pq()->user(handle)) : QString();
}

bool ServerConnection::IsAlive()
{
    PGconn* handle = Handle();
    if (!handle || Pq()->status(handle) != CONNECTION_OK)
        return false;
    // The status alone is what libpq last noticed, so a connection the server has dropped can
    // still read as OK. The query makes libpq use the socket, and the status is looked at again
    // after it.
    const PqResult ping(Pq()->exec(handle, "SELECT 1"));
    return ping.Ok() && Pq()->status(handle) == CONNECTION_OK;
}

} // namespace kp::archive
