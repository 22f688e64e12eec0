#pragma once
// A connection to the shared archive's server: Qt's PostgreSQL driver
// (QPSQL, loaded on the first connection, never at start-up) on a libpq
// connection string, with the program's safe defaults and clear reasons.
//
// Secrets stay libpq's: ~/.pgpass, a service file, client certificates,
// Kerberos. A password that none of them gives is asked for through a seam
// (ServerPasswordSource) and kept only in memory.

#include <QSqlDatabase>
#include <QString>

#include <optional>

struct pg_conn;

namespace kp::archive {

// Who asks the user for the server's password (the program: a dialog, the
// keyring; tests: a fixed answer).
class ServerPasswordSource {
public:
    virtual ~ServerPasswordSource() = default;
    // The password of `user` on `server`; nullopt: the user declined.
    virtual std::optional<QString> Ask(const QString& user, const QString& server) = 0;
    // The password worked (a keyring may keep it now) or did not (forget it).
    virtual void Result(const QString& /*user*/, const QString& /*server*/, bool /*accepted*/) { }
};

// The connect options for `conninfo` (libpq's "key=value ..." form), each
// value quoted, with sslmode=verify-full added when the string names a host
// that is not this machine and sets no sslmode (nor does PGSSLMODE), and a
// connect_timeout of kConnectTimeoutSeconds unless the string, a service
// file or PGCONNECT_TIMEOUT sets one. Empty with *error when the string
// cannot be read.
constexpr int kConnectTimeoutSeconds = 10;
QString ServerConnectOptions(const QString& conninfo, QString* error);
// A host that is this machine: a socket folder, localhost, 127.x, ::1.
bool IsLocalHost(const QString& host);

class ServerConnection {
public:
    enum class Failure {
        None,
        NoDriver,      // Qt's PostgreSQL driver (or libpq) is not installed
        BadConnInfo,   // the connection string cannot be read
        NeedsPassword, // the server wants a password nobody gave
        Certificate,   // the server's certificate does not verify
        Refused,       // any other reason the server or the network gives
    };

    ServerConnection();
    ~ServerConnection();
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    // Connects to `conninfo`. When the server wants a password and
    // `passwords` is set, asks it once. False with *error saying why.
    bool Open(const QString& conninfo, QString* error, ServerPasswordSource* passwords = nullptr);
    void Close();
    bool IsOpen() const { return m_db.isOpen(); }
    Failure LastFailure() const { return m_failure; }

    QSqlDatabase& Db() { return m_db; }
    pg_conn* Handle() const;
    // The login role of the session, as the server sees it.
    QString User() const;
    // The connection string as given (for messages: it holds no password).
    QString ConnInfo() const { return m_conninfo; }
    // Whether the connection still works (a server restart leaves it dead
    // without a word).
    bool IsAlive();

private:
    bool Connect(const QString& options, const QString& password, QString* error);

    QString m_name;
    QString m_conninfo;
    QSqlDatabase m_db;
    Failure m_failure = Failure::None;
};

// SQLSTATE of a refused right (GRANT missing).
inline constexpr char kNotAllowedState[] = "42501";

// How a server operation that returned false (or -1) with its reason
// failed: refused for a right the role lacks, or otherwise. The same value
// as the results' Outcome::NotAllowed, for the calls that return a bool.
enum class FailureKind { Failed, NotAllowed };

inline FailureKind FailureKindOf(const QString& sqlState)
{
    return sqlState == QLatin1String(kNotAllowedState) ? FailureKind::NotAllowed : FailureKind::Failed;
}

} // namespace kp::archive
