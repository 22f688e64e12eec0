#pragma once
// The few libpq functions the shared archive needs where Qt's PostgreSQL
// driver falls short (COPY, binary parameters, reading a connection string,
// the state of a connection, cancelling a query from another thread). libpq is not linked: it is the driver's, loaded
// with the driver when a server is set, so the program's start-up maps
// nothing of it.

#include <QString>

#include <libpq-fe.h>

class QSqlDatabase;

namespace kp::archive {

struct LibPq {
    decltype(&PQexec) exec = nullptr;
    decltype(&PQexecParams) execParams = nullptr;
    decltype(&PQresultStatus) resultStatus = nullptr;
    decltype(&PQresultErrorMessage) resultErrorMessage = nullptr;
    decltype(&PQresultErrorField) resultErrorField = nullptr;
    decltype(&PQclear) clear = nullptr;
    decltype(&PQntuples) ntuples = nullptr;
    decltype(&PQgetvalue) getvalue = nullptr;
    decltype(&PQgetlength) getlength = nullptr;
    decltype(&PQgetisnull) getisnull = nullptr;
    decltype(&PQcmdTuples) cmdTuples = nullptr;
    decltype(&PQputCopyData) putCopyData = nullptr;
    decltype(&PQputCopyEnd) putCopyEnd = nullptr;
    decltype(&PQgetResult) getResult = nullptr;
    decltype(&PQerrorMessage) errorMessage = nullptr;
    decltype(&PQstatus) status = nullptr;
    decltype(&PQconninfoParse) conninfoParse = nullptr;
    decltype(&PQconninfoFree) conninfoFree = nullptr;
    decltype(&PQfreemem) freemem = nullptr;
    decltype(&PQuser) user = nullptr;
    decltype(&PQsocket) socket = nullptr;
    decltype(&PQconsumeInput) consumeInput = nullptr;
    decltype(&PQnotifies) notifies = nullptr;
    decltype(&PQgetCancel) getCancel = nullptr;
    decltype(&PQcancel) cancel = nullptr;
    decltype(&PQfreeCancel) freeCancel = nullptr;
    decltype(&PQpass) pass = nullptr;
    decltype(&PQconnectionUsedPassword) connectionUsedPassword = nullptr;

    bool Ok() const;
};

// libpq, loaded on first use; null when it cannot be (not installed).
const LibPq* Pq();

// The libpq connection under a QPSQL connection, or null.
PGconn* PqHandle(const QSqlDatabase& db);

// A PGresult freed when it goes out of scope.
class PqResult {
public:
    explicit PqResult(PGresult* result = nullptr) : m_result(result) { }
    ~PqResult();
    PqResult(const PqResult&) = delete;
    PqResult& operator=(const PqResult&) = delete;
    PqResult(PqResult&& other) noexcept : m_result(other.m_result) { other.m_result = nullptr; }

    PGresult* get() const { return m_result; }
    // Commands and queries that succeeded (no result: the connection broke).
    bool Ok() const;
    // The server's message, or libpq's for a broken connection.
    QString Error(PGconn* connection) const;
    // The SQLSTATE, e.g. "42501" (no right); empty when none.
    QString State() const;

private:
    PGresult* m_result;
};

} // namespace kp::archive
