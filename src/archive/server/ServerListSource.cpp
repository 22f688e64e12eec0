/*
 * Answers the list's questions (count, page, position) by passing them to a SqlListSource, on the
 * store's connection or on one of its own. Each question runs through Retried, which reconnects
 * once if a connection of its own is dead. The cancel handle is shared between threads: Connect
 * sets it, ForgetCancel frees it and Interrupt uses it, each under m_cancelMutex. At the end the
 * store makes both kinds of source.
 */
#include "archive/CoreOnly.h"

#include "archive/server/ServerListSource.h"

#include "archive/server/LibPq.h"
#include "archive/server/ServerCallStore.h"
#include "archive/SqlDialect.h"

#include <optional>

namespace kp::archive {
namespace {

// Gives the password the store's connection was made with, never asks.
class KnownPassword final : public ServerPasswordSource {
public:
    explicit KnownPassword(const QString& password) : m_password(password) { }
    std::optional<QString> Ask(const QString&, const QString&) override
    {
        return m_password.isEmpty() ? std::nullopt : std::optional<QString>(m_password);
    }

private:
    // A reference, so the string must outlive this object; Connect makes one on the stack for a
    // single Open.
    const QString& m_password;
};

} // namespace

ServerListSource::ServerListSource(ServerConnection& shared)
    : m_sql(std::make_unique<SqlListSource>(shared.Db(), ServerDialect()))
{ }

// m_own is declared before m_sql, so it is there when m_sql is made from its database, and it is
// destroyed after it.
ServerListSource::ServerListSource()
    : m_own(std::make_unique<ServerConnection>())
    , m_sql(std::make_unique<SqlListSource>(m_own->Db(), ServerDialect()))
{ }

ServerListSource::~ServerListSource()
{
    ForgetCancel();
    m_password.fill(QLatin1Char('\0'));
}

bool ServerListSource::Open(const QString& conninfo, const QString& password, QString* error)
{
    m_conninfo = conninfo;
    m_password = password;
    return Connect(error);
}

bool ServerListSource::Connect(QString* error)
{
    // The handle belongs to the old connection, so it goes before that one is replaced. Until a
    // new one is set, Interrupt finds null and does nothing.
    ForgetCancel();
    KnownPassword known(m_password);
    if (!m_own->Open(m_conninfo, error, &known))
        return false;
    // Made on the thread that runs the queries; PQcancel may then use it
    // from any thread.
    const std::lock_guard<std::mutex> lock(m_cancelMutex);
    if (PGconn* handle = m_own->Handle())
        m_cancel = Pq()->getCancel(handle);
    return true;
}

void ServerListSource::ForgetCancel()
{
    const std::lock_guard<std::mutex> lock(m_cancelMutex);
    if (m_cancel)
        Pq()->freeCancel(m_cancel);
    m_cancel = nullptr;
}

void ServerListSource::Interrupt()
{
    const std::lock_guard<std::mutex> lock(m_cancelMutex);
    char reason[256];
    if (m_cancel)
        Pq()->cancel(m_cancel, reason, int(sizeof reason));
}

template<typename Query> bool ServerListSource::Retried(Query query, QString* error)
{
    QString failure;
    if (query(&failure))
        return true;
    // A query that failed or was cancelled on a living connection is not repeated; only a dead
    // connection earns a second try. On the shared connection m_own is null, so there is none.
    if (m_own && !m_own->IsAlive()) {
        QString reason;
        if (!Connect(&reason)) {
            failure = reason;
        } else {
            m_sql->Changed();
            // Position takes an empty text for success, so the first try's error must not be left
            // here.
            failure.clear();
            if (query(&failure))
                return true;
        }
    }
    if (error)
        *error = failure;
    return false;
}

qint64 ServerListSource::Count(const ArchiveFilter& filter, QString* error)
{
    qint64 count = -1;
    Retried([&](QString* failure) { return (count = m_sql->Count(filter, failure)) >= 0; }, error);
    return count;
}

bool ServerListSource::Page(const ListQuery& query, const std::optional<ListKey>& after, qint64 skip, int limit,
                            ListPage* page, QString* error)
{
    return Retried([&](QString* failure) { return m_sql->Page(query, after, skip, limit, page, failure); }, error);
}

qint64 ServerListSource::Position(const ListQuery& query, qint64 id, QString* error)
{
    qint64 position = -1;
    Retried(
        [&](QString* failure) {
            position = m_sql->Position(query, id, failure);
            return failure->isEmpty();
        },
        error);
    return position;
}

std::unique_ptr<ListSource> ServerCallStore::ListSourceHere(QString* error)
{
    if (!m_connection.IsOpen()) {
        if (error)
            *error = QStringLiteral("not connected to the server");
        return nullptr;
    }
    return std::make_unique<ServerListSource>(m_connection);
}

CallStore::ListSourceMaker ServerCallStore::ListSourceElsewhere()
{
    // The password this connection was made with, if the server asked for
    // one: the worker's connection must not ask the user again (nor from
    // its thread).
    QString password;
    if (PGconn* handle = m_connection.Handle(); handle && Pq()->connectionUsedPassword(handle))
        password = QString::fromUtf8(Pq()->pass(handle));
    // The maker holds copies of both strings, so it can run on the worker's thread without
    // touching the store.
    return [conninfo = m_connection.ConnInfo(), password](QString* error) -> std::unique_ptr<ListSource> {
        auto source = std::make_unique<ServerListSource>();
        if (!source->Open(conninfo, password, error))
            return nullptr;
        return source;
    };
}

} // namespace kp::archive
