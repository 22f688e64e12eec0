/*
 * Runs a throwaway PostgreSQL 15 server as a child process, reached over a Unix socket or TLS on
 * loopback. The first Start makes a temporary folder, runs initdb, writes certificates and
 * settings, launches postgres, waits until it answers and then creates roles and a database; a
 * later Start after Stop only launches it again on the same data and port. Connection strings,
 * psql runs and new databases depend on the folder and port that Start sets, so Start comes first.
 * Helpers report failure through a false return and an optional error text, and the destructor
 * stops the server and removes the folder.
 */
#include "support/PgCluster.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace kptest {
namespace {

// Start creates these roles with their passwords, and GrantGroups names the same three in its SQL,
// so a change here has to be made there too.
const QStringList kLoginRoles = {QStringLiteral("listener1"), QStringLiteral("archiver1"),
                                 QStringLiteral("supervisor1")};

// The result is false whatever the text, so a caller can report and leave in one statement. A null
// `error` drops the text.
bool Fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

// A port nobody listens on now (the kernel's pick); a race with another
// program taking it at once is possible but harmless for a test.
int FreePort()
{
    // Binding to port 0 lets the kernel choose, and getsockname reads back its choice. The socket
    // is closed before the return so that postgres can bind the port itself. A result of 0 means
    // failure, which Start checks for.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// uid and gid mean something only when `change` is true; otherwise programs run as the test's own
// user.
struct ServerUser {
    bool change = false;
    uid_t uid = 0;
    gid_t gid = 0;
};

// PostgreSQL will not run as root: then as "nobody".
ServerUser TheServerUser()
{
    ServerUser user;
    if (::geteuid() != 0)
        return user;
    if (const passwd* nobody = ::getpwnam("nobody")) {
        user.change = true;
        user.uid = nobody->pw_uid;
        user.gid = nobody->pw_gid;
    }
    return user;
}

bool GiveToServer(const QString& path, const ServerUser& user)
{
    // Without a change of user nothing needs handing over, and that counts as success.
    return !user.change || ::chown(QFile::encodeName(path).constData(), user.uid, user.gid) == 0;
}

// Runs a program to its end, for at most 60 seconds. Success means that it started, ended normally
// and returned 0; anything else puts its error output and QProcess's own message in `error`.
bool Run(const QString& program, const QStringList& args, QString* error, const QString& input = QString(),
         QString* out = nullptr)
{
    QProcess process;
    process.start(program, args);
    // Closing the channel gives the program its end of input. psql reads statements until then and
    // would otherwise wait until the time-out.
    if (!input.isEmpty()) {
        process.write(input.toUtf8());
        process.closeWriteChannel();
    }
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return Fail(error,
                    QStringLiteral("%1 failed: %2%3")
                        .arg(QFileInfo(program).fileName(), QString::fromLocal8Bit(process.readAllStandardError()),
                             process.errorString()));
    }
    // Trimming drops the newline psql puts after its last row, so a single value can be compared
    // directly.
    if (out)
        *out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    return true;
}

bool WriteText(const QString& path, const QString& text, bool append = false)
{
    QFile file(path);
    if (!file.open(append ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Both sides count UTF-8 bytes, not characters: "é" is one QChar but two bytes.
    return file.write(text.toUtf8()) == text.toUtf8().size();
}

} // namespace

PgCluster::PgCluster() = default;

PgCluster::~PgCluster()
{
    // The server must be gone before its folder is, as it keeps files open and writes there until
    // it ends. m_folder is empty if Start never made one.
    Stop();
    if (!m_folder.isEmpty())
        QDir(m_folder).removeRecursively();
}

// The result ends in a slash so that program names can be appended. It is empty when there is no
// postgres program, which Start reports as not installed.
QString PgCluster::BinFolder()
{
    const QString folder = QStringLiteral("/usr/lib/postgresql/15/bin/");
    return QFileInfo::exists(folder + QStringLiteral("postgres")) ? folder : QString();
}

// Puts the program to launch in `run` and returns its arguments. With a change to uid and gid
// 65534, `postgres -D x` becomes `setpriv --reuid=65534 --regid=65534 --clear-groups postgres -D
// x`. setpriv replaces itself with the program, so the process id QProcess knows is the server's
// own, which Stop relies on for its signal.
QStringList PgCluster::AsServer(const QString& program, const QStringList& args, QString* run) const
{
    const ServerUser user = TheServerUser();
    if (!user.change) {
        *run = program;
        return args;
    }
    *run = QStringLiteral("setpriv");
    return QStringList{QStringLiteral("--reuid=%1").arg(user.uid), QStringLiteral("--regid=%1").arg(user.gid),
                       QStringLiteral("--clear-groups"), program} +
        args;
}

bool PgCluster::RunAsServer(const QString& program, const QStringList& args, QString* error) const
{
    QString run;
    const QStringList all = AsServer(program, args, &run);
    return Run(run, all, error);
}

// Makes a test authority and a server certificate signed by it, both valid for two days. The name
// localhost has to match the host in TlsConnInfo, because verify-full compares them. Runs after
// initdb, which wants an empty data folder.
bool PgCluster::MakeCertificates(QString* error)
{
    const QString openssl = QStringLiteral("openssl");
    const QString ca = m_tls + QStringLiteral("ca");
    const QString server = m_tls + QStringLiteral("server");
    if (!WriteText(m_tls + QStringLiteral("server.ext"), QStringLiteral("subjectAltName=DNS:localhost\n")))
        return Fail(error, QStringLiteral("cannot write the certificate's extensions"));
    const QStringList steps[] = {
        {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
         QStringLiteral("-nodes"), QStringLiteral("-keyout"), ca + QStringLiteral(".key"), QStringLiteral("-out"),
         ca + QStringLiteral(".crt"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
         QStringLiteral("/CN=Test CA")},
        {QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"), QStringLiteral("-nodes"),
         QStringLiteral("-keyout"), server + QStringLiteral(".key"), QStringLiteral("-out"),
         server + QStringLiteral(".csr"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost")},
        {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), server + QStringLiteral(".csr"),
         QStringLiteral("-CA"), ca + QStringLiteral(".crt"), QStringLiteral("-CAkey"), ca + QStringLiteral(".key"),
         QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), server + QStringLiteral(".crt"),
         QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"), server + QStringLiteral(".ext")},
    };
    // The order matters: the last step signs the request from the second with the authority's key
    // from the first.
    for (const QStringList& step : steps) {
        if (!Run(openssl, step, error))
            return false;
    }
    // The server reads its key only when no one else may.
    const ServerUser user = TheServerUser();
    // server.crt and server.key in the data folder are PostgreSQL's default names, so the settings
    // need only `ssl = on`.
    for (const char* name : {"server.crt", "server.key"}) {
        const QString target = m_data + QLatin1String(name);
        if (!QFile::copy(m_tls + QLatin1String(name), target) || !GiveToServer(target, user))
            return Fail(error, QStringLiteral("cannot give the server its certificate"));
    }
    QFile::setPermissions(m_data + QStringLiteral("server.key"), QFile::ReadOwner | QFile::WriteOwner);
    return true;
}

// Does nothing when the server already runs. m_made separates the one-time setup, done in two
// parts before and after the launch, from the launch itself.
bool PgCluster::Start(QString* error)
{
    if (IsRunning())
        return true;
    const QString bin = BinFolder();
    if (bin.isEmpty())
        return Fail(error, QStringLiteral("PostgreSQL 15 is not installed"));
    const ServerUser user = TheServerUser();
    if (!m_made) {
        // mkdtemp writes the real name over the X's in place, so the buffer must be writable and
        // is read back afterwards.
        QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/kp-pg-XXXXXX"));
        if (!::mkdtemp(pattern.data()))
            return Fail(error, QStringLiteral("cannot make a temporary folder"));
        m_folder = QFile::decodeName(pattern) + QLatin1Char('/');
        // The server's user walks through to its folders.
        QFile::setPermissions(m_folder,
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                  QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        m_data = m_folder + QStringLiteral("data/");
        m_socket = m_folder + QStringLiteral("socket");
        m_tls = m_folder + QStringLiteral("tls/");
        // The server's user gets the data and socket folders, where it writes. The tls folder
        // stays with the test's user, who runs openssl there.
        if (!QDir().mkpath(m_data) || !QDir().mkpath(m_socket) || !QDir().mkpath(m_tls) ||
            !GiveToServer(m_data, user) || !GiveToServer(m_socket, user))
            return Fail(error, QStringLiteral("cannot make the cluster's folders"));
        // Chosen once and kept, so connection strings stay valid over a Stop and a new Start.
        m_port = FreePort();
        if (m_port == 0)
            return Fail(error, QStringLiteral("no free port"));
        // No fsync: the cluster lives as long as the test.
        if (!RunAsServer(bin + QStringLiteral("initdb"),
                         {QStringLiteral("-D"), m_data, QStringLiteral("-U"), QLatin1String(kSuperuser),
                          QStringLiteral("--auth=trust"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                          QStringLiteral("--locale=C.UTF-8"), QStringLiteral("-N")},
                         error))
            return false;
        if (!MakeCertificates(error))
            return false;
        // Appended to the file initdb wrote; PostgreSQL takes the last value given for a setting,
        // so these win. The leading newline keeps the first one on a line of its own.
        const QString settings = QStringLiteral("\nport = %1\n"
                                                "unix_socket_directories = '%2'\n"
                                                "listen_addresses = '127.0.0.1'\n"
                                                "ssl = on\n"
                                                "fsync = off\n"
                                                "synchronous_commit = off\n"
                                                "full_page_writes = off\n"
                                                "max_connections = 50\n")
                                     .arg(m_port)
                                     .arg(m_socket);
        // The first matching line decides. Socket connections need no password, TCP ones need TLS
        // and a password, and plain TCP matches no line and is refused. This replaces initdb's
        // file, whose own lines would otherwise match first.
        const QString access = QStringLiteral("local all all trust\n"
                                              "hostssl all all 127.0.0.1/32 scram-sha-256\n");
        if (!WriteText(m_data + QStringLiteral("postgresql.conf"), settings, true) ||
            !WriteText(m_data + QStringLiteral("pg_hba.conf"), access))
            return Fail(error, QStringLiteral("cannot write the cluster's settings"));
    }

    QString run;
    const QStringList args = AsServer(bin + QStringLiteral("postgres"), {QStringLiteral("-D"), m_data}, &run);
    // postgres stays in the foreground as a direct child, so its state can be asked of QProcess.
    // The log is appended to, and WaitReady quotes its end when the server has ended.
    m_server = std::make_unique<QProcess>();
    m_server->setStandardErrorFile(m_folder + QStringLiteral("server.log"), QIODevice::Append);
    m_server->setStandardOutputFile(QProcess::nullDevice());
    m_server->start(run, args);
    if (!m_server->waitForStarted(10000))
        return Fail(error, QStringLiteral("postgres did not start: %1").arg(m_server->errorString()));
    // waitForStarted only tells that the program was launched, not that it accepts connections,
    // which the psql calls below need.
    if (!WaitReady(error))
        return false;

    if (!m_made) {
        // The owner role comes first because CREATE DATABASE names it. CREATEROLE lets it grant
        // the group memberships in GrantGroups.
        QString sql = QStringLiteral("CREATE ROLE %1 LOGIN CREATEROLE PASSWORD '%2';"
                                     "CREATE DATABASE %3 OWNER %1;")
                          .arg(QLatin1String(kOwner), PasswordOf(QLatin1String(kOwner)), QLatin1String(kDatabase));
        for (const QString& role : kLoginRoles)
            sql += QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2';").arg(role, PasswordOf(role));
        // CREATE DATABASE runs outside a transaction: one statement per psql -c.
        for (const QString& statement : sql.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            // Connects to the `postgres` database, which initdb makes, as the cluster's own does
            // not exist yet. The split above is plain text, so a semicolon within a password would
            // cut its statement in two.
            QStringList psqlArgs = {QStringLiteral("-X"), QStringLiteral("-q"),
                                    QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                                    QStringLiteral("-h"), m_socket,
                                    QStringLiteral("-p"), QString::number(m_port),
                                    QStringLiteral("-U"), QLatin1String(kSuperuser),
                                    QStringLiteral("-d"), QStringLiteral("postgres"),
                                    QStringLiteral("-c"), statement};
            if (!Run(bin + QStringLiteral("psql"), psqlArgs, error))
                return false;
        }
        // Set only after the last statement has succeeded; roles and database live in the data
        // folder, so later starts find them.
        m_made = true;
    }
    return true;
}

// Asks about every 30 ms, for up to 30 seconds.
bool PgCluster::WaitReady(QString* error)
{
    // The socket answers once recovery is done; pg_isready says so.
    const QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        if (m_server->state() == QProcess::NotRunning) {
            QFile log(m_folder + QStringLiteral("server.log"));
            log.open(QIODevice::ReadOnly);
            // The log grows over several starts, so its last 2000 bytes are the ones that concern
            // this one.
            return Fail(error, QStringLiteral("postgres ended: %1").arg(QString::fromUtf8(log.readAll().right(2000))));
        }
        QProcess ready;
        ready.start(
            BinFolder() + QStringLiteral("pg_isready"),
            {QStringLiteral("-q"), QStringLiteral("-h"), m_socket, QStringLiteral("-p"), QString::number(m_port)});
        // pg_isready returns 0 only when the server accepts connections; while it is still
        // starting up, or does not answer, the code is another and the loop goes on.
        if (ready.waitForFinished(5000) && ready.exitStatus() == QProcess::NormalExit && ready.exitCode() == 0)
            return true;
        QThread::msleep(30);
    }
    return Fail(error, QStringLiteral("postgres was not ready within 30 s"));
}

// Having no server counts as success. m_server is null afterwards on every path, while folder,
// data and port stay for another Start.
bool PgCluster::Stop(QString* error)
{
    if (!m_server)
        return true;
    if (m_server->state() != QProcess::NotRunning) {
        // SIGINT: fast shutdown, every session ended.
        ::kill(pid_t(m_server->processId()), SIGINT);
        // After 30 seconds the server is killed outright, and the result is false even though it
        // is then gone, so that a test notices the unclean end.
        if (!m_server->waitForFinished(30000)) {
            m_server->kill();
            m_server->waitForFinished(5000);
            m_server.reset();
            return Fail(error, QStringLiteral("postgres did not stop"));
        }
    }
    m_server.reset();
    return true;
}

bool PgCluster::IsRunning() const
{
    return m_server && m_server->state() != QProcess::NotRunning;
}

// A host that begins with a slash is taken by libpq as the socket's folder; the port is still
// needed, since it is part of the socket file's name. No password is given, as local connections
// are trusted.
QString PgCluster::SocketConnInfo(const QString& user, const QString& database) const
{
    return QStringLiteral("host=%1 port=%2 dbname=%3 user=%4").arg(m_socket).arg(m_port).arg(database, user);
}

// `host` is the name checked against the certificate, while `hostaddr` is the address connected
// to, so no name lookup takes place. The string holds no password, yet the server asks for one on
// this path.
QString PgCluster::TlsConnInfo(const QString& user, const QString& database) const
{
    return QStringLiteral("host=localhost hostaddr=127.0.0.1 port=%1 dbname=%2 user=%3 sslmode=verify-full "
                          "sslrootcert=%4")
        .arg(m_port)
        .arg(database, user, CaCertificate());
}

// The new database belongs to the owner role that Start creates. A name already taken makes
// createdb fail, and so this.
bool PgCluster::CreateDatabase(const QString& name, QString* error) const
{
    return Run(BinFolder() + QStringLiteral("createdb"),
               {QStringLiteral("-h"), m_socket, QStringLiteral("-p"), QString::number(m_port), QStringLiteral("-U"),
                QLatin1String(kSuperuser), QStringLiteral("-O"), QLatin1String(kOwner), name},
               error);
}

const QStringList& PgCluster::LoginRoles()
{
    return kLoginRoles;
}

QString PgCluster::CaCertificate() const
{
    return m_tls + QStringLiteral("ca.crt");
}

// The SQL goes in through standard input, so psql sends its statements one by one, and
// ON_ERROR_STOP turns the first error into a failing exit code. With -A and -t the output is bare
// values: `SELECT 1` gives "1" in `out`.
bool PgCluster::Psql(const QString& sql, const QString& user, QString* out, QString* error,
                     const QString& database) const
{
    return Run(BinFolder() + QStringLiteral("psql"),
               {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"), QStringLiteral("-t"),
                QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), m_socket,
                QStringLiteral("-p"), QString::number(m_port), QStringLiteral("-U"), user, QStringLiteral("-d"),
                database},
               error, sql, out);
}

// The three group roles must exist by now, or the first GRANT stops the run. Roles belong to the
// whole cluster, so the memberships hold in every database of it.
bool PgCluster::GrantGroups(QString* error) const
{
    return Psql(QStringLiteral("SET client_min_messages = warning;"
                               "GRANT kovparlex_listener TO listener1;"
                               "GRANT kovparlex_archiver TO archiver1;"
                               "GRANT kovparlex_supervisor TO supervisor1;"),
                QLatin1String(kOwner), nullptr, error);
}

} // namespace kptest
