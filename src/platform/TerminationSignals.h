#pragma once
// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the thread that owns
// this object, so that a logout, `kill` or Ctrl+C ends the program through
// its normal shut-down (which saves the configuration) instead of killing it.

#include <QObject>

class QSocketNotifier;

namespace kp {

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; only one object may exist at a time.
    explicit TerminationSignals(QObject* parent = nullptr);
    // Restores the default handlers.
    ~TerminationSignals() override;

signals:
    void received(int signalNumber);

private:
    void OnReadable();

    QSocketNotifier* m_notifier = nullptr;
};

} // namespace kp
