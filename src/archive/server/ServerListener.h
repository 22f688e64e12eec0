#pragma once
// Live updates from the shared archive: a connection of its own that LISTENs
// for the server's notices (a call archived, deleted or annotated at any
// desk) and says so. It checks itself on a timer, since after a server
// restart or a dropped network a listening connection is dead without a
// word: then it says the server is lost, tries again on the same timer, and
// says when it is back (listening again).

#include "archive/server/ServerConnection.h"

#include <QObject>
#include <QString>

#include <memory>

class QSocketNotifier;
class QTimer;

namespace kp::archive {

class ServerListener : public QObject {
    Q_OBJECT
public:
    // How often the connection is checked (and, once lost, tried again).
    static constexpr int kCheckIntervalMs = 2000;

    explicit ServerListener(QObject* parent = nullptr);
    ~ServerListener() override;

    // Connects to `conninfo` and listens. False with *error; the checks
    // start either way, so a server that is down is waited for.
    bool Start(const QString& conninfo, QString* error = nullptr, ServerPasswordSource* passwords = nullptr);
    void Stop();
    bool IsListening() const { return m_listening; }
    // Tests make the checks quicker.
    void SetCheckInterval(int ms);

signals:
    // The archive changed (`what`: archive, note, protect, tag or delete).
    void changed(const QString& what);
    // The connection broke (`why`); the listener keeps trying.
    void lost(const QString& why);
    // Connected and listening again after a loss.
    void restored();

private:
    bool Connect(QString* error);
    void Drain();
    void Check();
    void Lose(const QString& why);

    QString m_conninfo;
    ServerPasswordSource* m_passwords = nullptr;
    std::unique_ptr<ServerConnection> m_connection;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_timer = nullptr;
    bool m_listening = false;
    bool m_lostReported = false;
};

} // namespace kp::archive
