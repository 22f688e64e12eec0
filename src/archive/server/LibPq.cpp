/*
 * Resolves libpq's functions at run time and wraps what they work on. Pq() loads the library once
 * and hands out the filled table or null, and PqHandle() takes the raw connection out of a Qt one.
 * PqResult then owns a result and reads success, message and SQLSTATE from it through that same
 * table, so a non-null result presupposes that Pq() succeeded.
 */
#include "archive/CoreOnly.h"

#include "archive/server/LibPq.h"

#include <QLibrary>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QString>
#include <QVariant>

namespace kp::archive {

bool LibPq::Ok() const
{
    // A single missing symbol rejects the whole table, so whoever gets a pointer from Pq() may
    // call its members without testing them. A function added to the struct has to be added here
    // and to the look-ups in Pq().
    return exec && execParams && resultStatus && resultErrorMessage && resultErrorField && clear && ntuples &&
        getvalue && getlength && getisnull && cmdTuples && putCopyData && putCopyEnd && getResult && errorMessage &&
        status && conninfoParse && conninfoFree && freemem && user && socket && consumeInput && notifies && getCancel &&
        cancel && freeCancel && pass && connectionUsedPassword;
}

const LibPq* Pq()
{
    // Run once, even when several threads arrive together. A failed load is remembered too: later
    // calls return null without trying again.
    static const LibPq api = [] {
        // The soname QPSQL links, already in the process once the driver is.
        QLibrary library(QStringLiteral("pq"), 5);
        // The resolved pointers outlive this local QLibrary, so the library must stay mapped.
        library.setLoadHints(QLibrary::PreventUnloadHint);
        LibPq resolved;
        if (!library.load())
            return resolved;
        auto get = [&library](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(library.resolve(name));
        };
        get(resolved.exec, "PQexec");
        get(resolved.execParams, "PQexecParams");
        get(resolved.resultStatus, "PQresultStatus");
        get(resolved.resultErrorMessage, "PQresultErrorMessage");
        get(resolved.resultErrorField, "PQresultErrorField");
        get(resolved.clear, "PQclear");
        get(resolved.ntuples, "PQntuples");
        get(resolved.getvalue, "PQgetvalue");
        get(resolved.getlength, "PQgetlength");
        get(resolved.getisnull, "PQgetisnull");
        get(resolved.cmdTuples, "PQcmdTuples");
        get(resolved.putCopyData, "PQputCopyData");
        get(resolved.putCopyEnd, "PQputCopyEnd");
        get(resolved.getResult, "PQgetResult");
        get(resolved.errorMessage, "PQerrorMessage");
        get(resolved.status, "PQstatus");
        get(resolved.conninfoParse, "PQconninfoParse");
        get(resolved.conninfoFree, "PQconninfoFree");
        get(resolved.freemem, "PQfreemem");
        get(resolved.user, "PQuser");
        get(resolved.socket, "PQsocket");
        get(resolved.consumeInput, "PQconsumeInput");
        get(resolved.notifies, "PQnotifies");
        get(resolved.getCancel, "PQgetCancel");
        get(resolved.cancel, "PQcancel");
        get(resolved.freeCancel, "PQfreeCancel");
        get(resolved.pass, "PQpass");
        get(resolved.connectionUsedPassword, "PQconnectionUsedPassword");
        return resolved;
    }();
    return api.Ok() ? &api : nullptr;
}

PGconn* PqHandle(const QSqlDatabase& db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    // Qt 6 names the type as the compiler spells it: the struct's name.
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0))
        return nullptr;
    // The variant stores the pointer itself, so data() is a pointer to it. The type name tested
    // above is what makes this cast valid.
    return *static_cast<PGconn* const*>(handle.data());
}

PqResult::~PqResult()
{
    if (m_result && Pq())
        Pq()->clear(m_result);
}

bool PqResult::Ok() const
{
    if (!m_result)
        return false;
    const ExecStatusType status = Pq()->resultStatus(m_result);
    // COPY_IN counts as success because the server is then waiting for the data to be sent.
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_COPY_IN;
}

QString PqResult::Error(PGconn* connection) const
{
    const char* text = m_result ? Pq()->resultErrorMessage(m_result) : nullptr;
    if ((!text || !*text) && connection)
        text = Pq()->errorMessage(connection);
    return QString::fromUtf8(text ? text : "").trimmed();
}

QString PqResult::State() const
{
    // Errors that libpq raises itself, such as a lost connection, carry no SQLSTATE and give an
    // empty text.
    const char* state = m_result ? Pq()->resultErrorField(m_result, PG_DIAG_SQLSTATE) : nullptr;
    return QString::fromLatin1(state ? state : "");
}

} // namespace kp::archive
