#pragma once
// The archive on a PostgreSQL server, shared by every desk: the calls, their
// recordings in chunks (ServerRecordings), the rights of the three group
// roles and the audit trail the server writes. Queries go through Qt's
// PostgreSQL driver; recordings through libpq (LibPq.h).

#include "archive/CallStore.h"
#include "archive/server/ServerConnection.h"
#include "archive/server/ServerRecordings.h"

#include <QDateTime>

#include <vector>

namespace kp::archive {

// A row of the audit trail.
struct AuditEntry {
    qint64 id = 0;
    QDateTime at; // UTC
    QString user;
    QString action; // archive, note, protect, unprotect, delete, play, export
    QList<qint64> callIds;
};

class ServerCallStore : public CallStore {
public:
    ServerCallStore();
    ~ServerCallStore() override;

    // Connects to `conninfo` and checks that the server holds this program's
    // archive. False with *error (and OpenFailure() NotAllowed when a right
    // is missing).
    bool Open(const QString& conninfo, QString* error = nullptr, ServerPasswordSource* passwords = nullptr);
    ServerConnection& Connection() { return m_connection; }
    // Open failed because the user's role is none of the archive's.
    FailureKind OpenFailure() const { return m_openFailure; }
    ServerRecordings& Recordings() { return m_recordings; }

    QString Where() const override;
    bool IsServer() const override { return true; }
    int Count(QString* error = nullptr) override;
    QList<qint64> OrderedIds(const ArchiveFilter& filter, int column, bool descending,
                             QString* error = nullptr) override;
    std::vector<ArchivedCall> Fetch(const QList<qint64>& ids, QString* error = nullptr) override;
    // Both in ServerListSource.cpp.
    std::unique_ptr<ListSource> ListSourceHere(QString* error = nullptr) override;
    ListSourceMaker ListSourceElsewhere() override;
    QString RecordingName(const ArchivedCall& call) const override { return call.recordingSha256; }
    std::unique_ptr<QIODevice> OpenRecording(const ArchivedCall& call, RecordingUse use,
                                             QString* error = nullptr) override;
    NoteSave SaveNote(qint64 id, const QString& readNote, const QString& note, QString* error = nullptr) override;
    // Locks the calls, then refuses (or skips) the protected ones; the
    // server's own trigger refuses any delete of a protected call besides.
    DeletionResult Delete(const QList<qint64>& ids, int lockTimeoutMs,
                          const DeletionOptions& options = DeletionOptions()) override;
    ArchiveSummary Archive(const ArchiveRequest& request, Progress* progress = nullptr) override;
    void CancelArchiving() override { m_cancelled.store(true); }
    // Another flag asked as well between calls (an Archiver's).
    void SetCancelFlag(const std::atomic<bool>* cancelled) { m_externalCancel = cancelled; }
    StoreRights Rights() override;
    QSqlDatabase* Database(QString* /*error*/ = nullptr) override { return &m_connection.Db(); }

    // The audit trail from `since` on (invalid: all of it), oldest first.
    // Only supervisors may read it: *kind NotAllowed says when that was the
    // reason.
    std::vector<AuditEntry> Audit(const QDateTime& since, QString* error, FailureKind* kind = nullptr);

    // Inserts `calls` (as they are: ids are the server's) unless each is
    // there already; returns how many were new, or -1 with *error
    // (*kind NotAllowed when the role may not archive).
    int InsertCalls(const std::vector<ArchivedCall>& calls, QString* error, FailureKind* kind = nullptr);

    // True when the last failure was a missing right.
    static bool IsNotAllowed(const QString& sqlState) { return sqlState == QLatin1String(kNotAllowedState); }

private:
    ServerConnection m_connection;
    ServerRecordings m_recordings;
    std::atomic<bool> m_cancelled{false};
    const std::atomic<bool>* m_externalCancel = nullptr;
    FailureKind m_openFailure = FailureKind::Failed;
};

// Lets Archiver (and so Archive Calls and the archiving of an attached card)
// archive requests for a server. Call once before the first such request.
void InstallServerArchiving();

} // namespace kp::archive
