#pragma once
// A throwaway PostgreSQL 15 cluster for one test program: made with initdb in
// a temporary folder, run in the foreground (postgres), reached over a Unix
// socket in that folder and over TLS on 127.0.0.1 with a certificate from a
// test CA made with openssl at test time; removed with its folder.
//
// PostgreSQL refuses to run as root (CI runs as root): then the cluster runs
// as the user "nobody", whose folders are its own.
//
// Roles: "kpadmin" (the superuser), "calls_owner" (owns the database "calls",
// may create roles: the administrator who runs server-setup), and three login
// roles "listener1", "archiver1", "supervisor1" (password: their name with
// "-pw"). The socket trusts every role (tests log in as any of them); TLS
// asks for the password.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

namespace kptest {

class PgCluster {
public:
    static constexpr const char* kDatabase = "calls";
    static constexpr const char* kOwner = "calls_owner";
    static constexpr const char* kSuperuser = "kpadmin";

    PgCluster();
    ~PgCluster();
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    // The folder of PostgreSQL 15's programs, or empty when not installed.
    static QString BinFolder();

    // Makes and starts the cluster. False with *error saying why.
    bool Start(QString* error);
    // Fast shutdown (every client is disconnected); Start again reuses the
    // cluster, its port and its data.
    bool Stop(QString* error = nullptr);
    bool IsRunning() const;

    // "host=<socket folder> port=N dbname=DATABASE user=USER".
    QString SocketConnInfo(const QString& user, const QString& database = QLatin1String(kDatabase)) const;
    // TLS on 127.0.0.1 under the certificate's name "localhost", verified
    // against the test CA; no password (the caller adds one, or ~/.pgpass).
    QString TlsConnInfo(const QString& user, const QString& database = QLatin1String(kDatabase)) const;
    // A new, empty database owned by kOwner (one per test keeps tests apart).
    bool CreateDatabase(const QString& name, QString* error = nullptr) const;
    QString CaCertificate() const;
    int Port() const { return m_port; }
    QString Folder() const { return m_folder; }
    static QString PasswordOf(const QString& user) { return user + QStringLiteral("-pw"); }

    // Runs `sql` with psql as `user` over the socket (ON_ERROR_STOP); false
    // with psql's message in *error. *out: the unaligned, tuples-only output.
    bool Psql(const QString& sql, const QString& user, QString* out = nullptr, QString* error = nullptr,
              const QString& database = QLatin1String(kDatabase)) const;

    // Grants the three group roles of server-setup to the login roles
    // (listener1 -> kovparlex_listener, and so on), as the owner.
    bool GrantGroups(QString* error = nullptr) const;
    static const QStringList& LoginRoles();

private:
    bool RunAsServer(const QString& program, const QStringList& args, QString* error) const;
    QStringList AsServer(const QString& program, const QStringList& args, QString* run) const;
    bool WaitReady(QString* error);
    bool MakeCertificates(QString* error);

    QString m_folder; // removed with the object
    QString m_data;
    QString m_socket;
    QString m_tls;
    int m_port = 0;
    std::unique_ptr<QProcess> m_server;
    bool m_made = false;
};

} // namespace kptest
