/*
 * Keeps a connection that listens for the server's notices and passes each one on as changed().
 * Two things wake it: the socket notifier, when data arrives, and the timer, whose Check pings a
 * listening connection or tries to make a lost one again. Lose drops a dead connection and leaves
 * the rest to the next Check.
 */
#include "archive/CoreOnly.h"

#include "archive/server/ServerListener.h"

#include "archive/server/LibPq.h"

#include <QSocketNotifier>
#include <QTimer>

namespace kp::archive {

ServerListener::ServerListener(QObject* parent) : QObject(parent), m_timer(new QTimer(this))
{
    m_timer->setInterval(kCheckIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &ServerListener::Check);
}

ServerListener::~ServerListener()
{
    Stop();
}

void ServerListener::SetCheckInterval(int ms)
{
    m_timer->setInterval(ms);
}

bool ServerListener::Start(const QString& conninfo, QString* error, ServerPasswordSource* passwords)
{
    Stop();
    m_conninfo = conninfo;
    m_passwords = passwords;
    m_lostReported = false;
    // Started before the first try, so a failed Start is tried again at each interval until Stop.
    // The password source is kept for those tries and must live as long.
    m_timer->start();
    return Connect(error);
}

void ServerListener::Stop()
{
    m_timer->stop();
    // The notifier watches the connection's socket, so it goes first.
    delete m_notifier;
    m_notifier = nullptr;
    m_connection.reset();
    m_listening = false;
}

bool ServerListener::Connect(QString* error)
{
    delete m_notifier;
    m_notifier = nullptr;
    m_listening = false;
    m_connection = std::make_unique<ServerConnection>();
    if (!m_connection->Open(m_conninfo, error, m_passwords))
        return false;
    PGconn* handle = m_connection->Handle();
    const PqResult listen(Pq()->exec(handle, "LISTEN kovparlex_calls"));
    if (!listen.Ok()) {
        if (error)
            *error = listen.Error(handle);
        return false;
    }
    // Our own socket watch: the driver's is not told when the socket dies.
    m_notifier = new QSocketNotifier(Pq()->socket(handle), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        PGconn* connection = m_connection ? m_connection->Handle() : nullptr;
        if (!connection)
            return;
        if (!Pq()->consumeInput(connection) || Pq()->status(connection) != CONNECTION_OK) {
            Lose(QString::fromUtf8(Pq()->errorMessage(connection)).trimmed());
            return;
        }
        Drain();
    });
    m_listening = true;
    return true;
}

void ServerListener::Drain()
{
    PGconn* connection = m_connection ? m_connection->Handle() : nullptr;
    if (!connection)
        return;
    QStringList what;
    // The notices are all taken out before the first signal, so a slot that stops the listener
    // cannot pull the connection from under this loop.
    while (PGnotify* notice = Pq()->notifies(connection)) {
        what << QString::fromUtf8(notice->extra);
        Pq()->freemem(notice);
    }
    for (const QString& one : what)
        emit changed(one);
}

void ServerListener::Lose(const QString& why)
{
    delete m_notifier;
    m_notifier = nullptr;
    m_connection.reset();
    m_listening = false;
    // One lost() for each outage: if three checks in a row fail, the later ones are silent until
    // the connection is back or Start is called anew.
    if (!m_lostReported) {
        m_lostReported = true;
        emit lost(why);
    }
}

void ServerListener::Check()
{
    if (m_listening) {
        PGconn* connection = m_connection->Handle();
        // A socket whose far end vanished may show nothing to read, so the notifier stays quiet;
        // the ping finds it out.
        const PqResult ping(Pq()->exec(connection, "SELECT 1"));
        if (!ping.Ok() || Pq()->status(connection) != CONNECTION_OK) {
            Lose(ping.Error(connection));
            return;
        }
        // A notice read with the answer waits in libpq, not on the socket.
        Drain();
        return;
    }
    QString error;
    if (Connect(&error)) {
        m_lostReported = false;
        // Notices sent while nobody listened are not delivered later; this tells receivers they
        // may have missed some.
        emit restored();
    } else if (!m_lostReported) {
        m_lostReported = true;
        emit lost(error);
    }
}

} // namespace kp::archive
