#include "platform/InstanceChecker.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kp {
namespace {

// The newer copy's request and the running copy's answer, one line each.
constexpr char kCloseRequest[] = "close\n";
constexpr char kClosedAnswer[] = "closed\n";
// A local connect completes at once when somebody listens; this only bounds
// a pathological wait.
constexpr int kConnectTimeoutMs = 5000;

CInstanceChecker::TraceSink& traceSink()
{
    static CInstanceChecker::TraceSink sink;
    return sink;
}

void trace(const char* file, int line, const QString& text)
{
    if (traceSink())
        traceSink()(file, line, text);
}

#define KP_CHECKER_TRACE(text) trace(__FILE__, __LINE__, text)

// A folder only this user can enter: a real directory (no symbolic link) that
// the user owns, with no access for group or others.
bool isPrivateFolder(const QByteArray& path)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

// The other end of a local connection runs as this user.
bool peerIsSameUser(qintptr fd)
{
    struct ucred cred {};
    socklen_t len = sizeof(cred);
    if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == ::getuid();
}

bool connectToRecord(QLocalSocket& socket, const QString& path)
{
    if (path.isEmpty())
        return false;
    socket.connectToServer(path);
    if (!socket.waitForConnected(kConnectTimeoutMs))
        return false;
    if (!peerIsSameUser(socket.socketDescriptor())) {
        socket.abort();
        return false;
    }
    return true;
}

} // namespace

void CInstanceChecker::SetTraceSink(TraceSink sink)
{
    traceSink() = std::move(sink);
}

CInstanceChecker::CInstanceChecker(const QString& instanceName, QObject* parent)
    : QObject(parent)
    , m_name(instanceName)
{
}

CInstanceChecker::~CInstanceChecker()
{
    WithdrawRecord();
    ReleaseStartupLock();
}

QString CInstanceChecker::RuntimeFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && isPrivateFolder(runtime))
        return QString::fromLocal8Bit(runtime);

    // No usable runtime folder (as in CI): a private folder of our own under
    // the temporary folder. One that exists but is not ours and private is
    // refused rather than trusted.
    const QString folder = QDir::tempPath() + QStringLiteral("/kovparlex-%1").arg(::getuid());
    const QByteArray native = QFile::encodeName(folder);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    return isPrivateFolder(native) ? folder : QString();
}

QString CInstanceChecker::GetMMFFilename() const
{
    return m_name + QStringLiteral("_CInstanceChecker_MMF");
}

QString CInstanceChecker::LockFilePath() const
{
    const QString folder = RuntimeFolder();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + m_name + QStringLiteral(".lock");
}

QString CInstanceChecker::RecordPath() const
{
    const QString folder = RuntimeFolder();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + GetMMFFilename();
}

int CInstanceChecker::OpenLockFile() const
{
    const QString path = LockFilePath();
    if (path.isEmpty())
        return -1;
    return ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

void CInstanceChecker::LockStartup()
{
    if (m_lockFd >= 0)
        return;
    const int fd = OpenLockFile();
    if (fd < 0) {
        KP_CHECKER_TRACE(QStringLiteral("Unable to open the start-up lock file %1\n").arg(LockFilePath()));
        return;
    }
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        return;
    }
    m_lockFd = fd;
}

bool CInstanceChecker::TryLockStartup()
{
    if (m_lockFd >= 0)
        return true;
    const int fd = OpenLockFile();
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_lockFd = fd;
    return true;
}

void CInstanceChecker::WithdrawRecord()
{
    // Closing the server removes the socket file; connections it accepted
    // stay open until answered.
    if (m_server)
        m_server->close();
}

void CInstanceChecker::ReleaseStartupLock()
{
    if (m_lockFd < 0)
        return;
    ::flock(m_lockFd, LOCK_UN);
    ::close(m_lockFd);
    m_lockFd = -1;
}

bool CInstanceChecker::FindPreviousInstance() const
{
    // A record left by a copy that crashed refuses the connection: absent.
    QLocalSocket socket;
    const bool found = connectToRecord(socket, RecordPath());
    socket.abort();
    return found;
}

void CInstanceChecker::ClosePreviousInstance(int timeoutMs)
{
    QLocalSocket socket;
    if (!connectToRecord(socket, RecordPath()))
        return;
    socket.write(kCloseRequest);
    const QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever)
                                                : QDeadlineTimer(timeoutMs));
    if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime())))
        return;
    // The answer comes once the running copy has closed its window; a copy
    // that ends instead of answering closes the connection, which ends the
    // wait as well.
    while (!socket.canReadLine() && socket.state() == QLocalSocket::ConnectedState) {
        if (!socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            break;
    }
    socket.abort();
}

bool CInstanceChecker::RegisterRunningInstance()
{
    if (FindPreviousInstance())
        return false;

    const QString path = RecordPath();
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // Nobody answers on the path (checked above): whatever is there was left
    // by a copy that crashed.
    if (!path.isEmpty())
        QLocalServer::removeServer(path);
    if (path.isEmpty() || !server->listen(path)) {
        delete server;
        KP_CHECKER_TRACE(QStringLiteral("Failed to create the MMF even though this is the first instance, you might want "
                             "to consider overriding GetMMFFilename()\n"));
        return false;
    }
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this, &CInstanceChecker::OnNewConnection);
    ReleaseStartupLock();
    return true;
}

void CInstanceChecker::OnNewConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (!peerIsSameUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ServeRequest(socket); });
        if (socket->canReadLine())
            ServeRequest(socket);
    }
}

void CInstanceChecker::ServeRequest(QLocalSocket* socket)
{
    while (socket->canReadLine()) {
        const QByteArray line = socket->readLine(64);
        if (line != kCloseRequest)
            continue;
        // The socket may be gone (the newer copy gave up) and this checker
        // too (the window closed) by the time a held close is answered.
        const QPointer<CInstanceChecker> self(this);
        const QPointer<QLocalSocket> requester(socket);
        CloseAnswer answer = [self, requester](bool closing) {
            if (closing && self)
                self->WithdrawRecord();
            if (requester) {
                requester->write(kClosedAnswer);
                requester->flush();
            }
        };
        if (m_closeHandler)
            m_closeHandler(std::move(answer));
        else
            answer(false);
    }
    // A line longer than any request is not ours: drop the connection.
    if (socket->bytesAvailable() > 64)
        socket->abort();
}

} // namespace kp
