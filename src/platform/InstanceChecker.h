#pragma once
// Lets only one copy of the program run: a newly started copy closes the
// running one (or its open pop-up) and takes its place.
//
// The start-up lock is a lock file held with flock(): the kernel drops it when
// its holder dies, so a crashed copy never blocks the next one. The instance
// record is a local socket that the running copy listens on; a record whose
// owner has died refuses connections and counts as absent. Both live in
// $XDG_RUNTIME_DIR, or, when that is unset, in a private (0700) folder of the
// user under the temporary folder. Only connections from the same user are
// served. The socket is a plain POSIX one under a QSocketNotifier: start-up
// need not map Qt Network for one local socket.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace kp {

class CInstanceChecker : public QObject {
    Q_OBJECT
public:
    // The answer to a newer copy's close request, given once: true when this
    // copy is ending (its main window closed). The record is then withdrawn
    // before the answer goes out, so that the newer copy can register in its
    // place instead of finding a copy that is on its way out.
    using CloseAnswer = std::function<void(bool closing)>;
    // Called on the running copy's thread when a newer copy asks it to close.
    // It closes the active pop-up, or the main window when there is none, and
    // answers when that is done, at once or later (a close that waits for
    // running work); only then does the newer copy go on.
    using CloseHandler = std::function<void(CloseAnswer answer)>;

    explicit CInstanceChecker(const QString& instanceName, QObject* parent = nullptr);
    // Releases the start-up lock if it is still held and withdraws the record.
    ~CInstanceChecker() override;

    CInstanceChecker(const CInstanceChecker&) = delete;
    CInstanceChecker& operator=(const CInstanceChecker&) = delete;

    // Waits, without a time limit, until this process owns the start-up lock.
    void LockStartup();
    // Takes the start-up lock if nobody holds it; never waits.
    bool TryLockStartup();
    bool HoldsStartupLock() const { return m_lockFd >= 0; }

    // Whether a running copy's record exists.
    bool FindPreviousInstance() const;
    // Asks the running copy to close its active pop-up or its main window and
    // waits for its answer. Does nothing when there is no running copy. Waits
    // at most `timeoutMs` (-1: no limit, as a synchronous close is meant to).
    void ClosePreviousInstance(int timeoutMs = -1);
    // Creates this copy's record and releases the start-up lock. Returns false
    // without doing anything when a record exists, and false (with a trace
    // line) when the record cannot be created.
    bool RegisterRunningInstance();

    void SetCloseHandler(CloseHandler handler) { m_closeHandler = std::move(handler); }

    // Where the checker's trace lines go. The platform layer sits below the
    // log, so the program hands it a writer at start-up; without one the lines
    // are dropped.
    using TraceSink = std::function<void(const char* sourceFile, int sourceLine, const QString& text)>;
    static void SetTraceSink(TraceSink sink);

    // The record's name: the instance name followed by "_CInstanceChecker_MMF".
    QString GetMMFFilename() const;
    // Full paths of the lock file and of the record's socket.
    QString LockFilePath() const;
    QString RecordPath() const;

    // The folder holding the lock and the record, created private if needed;
    // empty when no safe folder can be had.
    static QString RuntimeFolder();

private:
    class Connection;

    void OnNewConnection();
    void ServeRequest(Connection* connection);
    void ReleaseStartupLock();
    void WithdrawRecord();
    int OpenLockFile() const;

    QString m_name;
    int m_lockFd = -1;
    int m_listenFd = -1;
    QString m_listenPath;
    QSocketNotifier* m_listenNotifier = nullptr;
    CloseHandler m_closeHandler;
};

} // namespace kp
