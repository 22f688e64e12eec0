#include "platform/InstanceChecker.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kp {
namespace {

// The newer copy's request and the running copy's answer, one line each.
constexpr char kCloseRequest[] = "close\n";
constexpr char kClosedAnswer[] = "closed\n";
// A line longer than this is not ours.
constexpr qsizetype kLongestLine = 64;
// A local connect completes at once when somebody listens; this only bounds
// a pathological wait (a running copy whose queue of connections is full).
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
    struct stat st { };
    if (::lstat(path.constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

// The other end of a local connection runs as this user.
bool peerIsSameUser(int fd)
{
    struct ucred cred { };
    socklen_t len = sizeof(cred);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == ::getuid();
}

// False when the path does not fit a socket address.
bool socketAddress(const QString& path, sockaddr_un& address)
{
    const QByteArray native = QFile::encodeName(path);
    address = {};
    address.sun_family = AF_UNIX;
    if (native.isEmpty() || std::size_t(native.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, native.constData(), std::size_t(native.size()));
    return true;
}

// A connection to the running copy's record, or -1 when nobody of this user
// listens there. Blocking, with the connect (and sends) bounded.
int connectToRecord(const QString& path)
{
    sockaddr_un address;
    if (path.isEmpty() || !socketAddress(path, address))
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const timeval limit{kConnectTimeoutMs / 1000, (kConnectTimeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    if ((rc != 0 && errno != EISCONN) || !peerIsSameUser(fd)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Waits until `fd` is readable (or hung up); false when the deadline passed.
bool waitReadable(int fd, const QDeadlineTimer& deadline)
{
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const qint64 left = deadline.remainingTime(); // -1: for ever
        const int rc = ::poll(&p, 1, left > INT_MAX ? INT_MAX : int(left));
        if (rc > 0)
            return true;
        if (rc == 0 && !deadline.isForever())
            return false;
        if (rc < 0 && errno != EINTR)
            return false;
    }
}

// The listening socket of the record at `path`, or -1.
int listenOn(const QString& path)
{
    sockaddr_un address;
    if (!socketAddress(path, address))
        return -1;
    // Nobody answers on the path (the caller checked): a socket there was
    // left by a copy that crashed. Anything else stays, and the bind fails.
    struct stat st { };
    if (::lstat(address.sun_path, &st) == 0 && S_ISSOCK(st.st_mode))
        ::unlink(address.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    // The folder is private already; the record is the user's alone as well.
    if (::chmod(address.sun_path, 0600) != 0 || ::listen(fd, 16) != 0) {
        ::unlink(address.sun_path);
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// One newer copy's connection to this copy's record.
class CInstanceChecker::Connection : public QObject {
public:
    Connection(int fd, QObject* parent) : QObject(parent), m_fd(fd), m_notifier(fd, QSocketNotifier::Read) { }
    ~Connection() override
    {
        m_notifier.setEnabled(false);
        ::close(m_fd);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    QSocketNotifier& Notifier() { return m_notifier; }

    // Takes what has arrived; false once the other end has gone.
    bool Receive()
    {
        for (;;) {
            char buffer[256];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                m_received.append(buffer, n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }
    // The next whole line received, with its line feed.
    bool TakeLine(QByteArray& line)
    {
        const qsizetype end = m_received.indexOf('\n');
        if (end < 0)
            return false;
        line = m_received.left(end + 1);
        m_received.remove(0, end + 1);
        return true;
    }
    qsizetype Unfinished() const { return m_received.size(); }
    void Send(const char* text) { ::send(m_fd, text, std::strlen(text), MSG_NOSIGNAL | MSG_DONTWAIT); }

private:
    int m_fd;
    QSocketNotifier m_notifier;
    QByteArray m_received;
};

void CInstanceChecker::SetTraceSink(TraceSink sink)
{
    traceSink() = std::move(sink);
}

CInstanceChecker::CInstanceChecker(const QString& instanceName, QObject* parent) : QObject(parent), m_name(instanceName)
{ }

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
    // The socket file goes with the listener; connections it accepted stay
    // open until answered.
    if (m_listenFd < 0)
        return;
    delete m_listenNotifier;
    m_listenNotifier = nullptr;
    ::unlink(QFile::encodeName(m_listenPath).constData());
    ::close(m_listenFd);
    m_listenFd = -1;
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
    const int fd = connectToRecord(RecordPath());
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

void CInstanceChecker::ClosePreviousInstance(int timeoutMs)
{
    const int fd = connectToRecord(RecordPath());
    if (fd < 0)
        return;
    const QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs));
    ssize_t sent;
    do {
        sent = ::send(fd, kCloseRequest, sizeof kCloseRequest - 1, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    // The answer comes once the running copy has closed its window; a copy
    // that ends instead of answering closes the connection, which ends the
    // wait as well.
    bool answered = sent != ssize_t(sizeof kCloseRequest - 1);
    while (!answered && waitReadable(fd, deadline)) {
        char buffer[64];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        answered = n <= 0 || std::memchr(buffer, '\n', std::size_t(n)) != nullptr;
    }
    ::close(fd);
}

bool CInstanceChecker::RegisterRunningInstance()
{
    if (FindPreviousInstance())
        return false;

    const QString path = RecordPath();
    const int fd = path.isEmpty() ? -1 : listenOn(path);
    if (fd < 0) {
        KP_CHECKER_TRACE(
            QStringLiteral("Failed to create the MMF even though this is the first instance, you might want "
                           "to consider overriding GetMMFFilename()\n"));
        return false;
    }
    m_listenFd = fd;
    m_listenPath = path;
    m_listenNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_listenNotifier, &QSocketNotifier::activated, this, &CInstanceChecker::OnNewConnection);
    ReleaseStartupLock();
    return true;
}

void CInstanceChecker::OnNewConnection()
{
    for (;;) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return; // none left
        }
        if (!peerIsSameUser(fd)) {
            ::close(fd);
            continue;
        }
        auto* connection = new Connection(fd, this);
        connect(&connection->Notifier(), &QSocketNotifier::activated, this,
                [this, connection] { ServeRequest(connection); });
    }
}

void CInstanceChecker::ServeRequest(Connection* connection)
{
    const QPointer<Connection> alive(connection);
    const bool open = connection->Receive();
    QByteArray line;
    while (alive && connection->TakeLine(line)) {
        if (line != kCloseRequest)
            continue;
        // The connection may be gone (the newer copy gave up) and this
        // checker too (the window closed) by the time a held close is
        // answered.
        const QPointer<CInstanceChecker> self(this);
        CloseAnswer answer = [self, alive](bool closing) {
            if (closing && self)
                self->WithdrawRecord();
            if (alive)
                alive->Send(kClosedAnswer);
        };
        if (m_closeHandler)
            m_closeHandler(std::move(answer));
        else
            answer(false);
    }
    // The other end has gone, or sends what no copy of ours would.
    if (alive && (!open || connection->Unfinished() > kLongestLine)) {
        connection->Notifier().setEnabled(false);
        connection->deleteLater();
    }
}

} // namespace kp
