#pragma once
// The list's pages from the server: the local archive's keyset queries
// (SqlListSource) in the server's dialect, sought in the server's (key, id)
// indexes. On a connection of its own (the list's worker) a query running
// is cancelled from another thread through libpq, and a connection the
// server dropped (a restart) is made again before the query is tried again.

#include "archive/CallPages.h"
#include "archive/server/ServerConnection.h"

#include <libpq-fe.h>

#include <memory>
#include <mutex>

namespace kp::archive {

class ServerListSource final : public ListSource {
public:
    // On `shared` (the store's connection, not owned: it outlives this).
    explicit ServerListSource(ServerConnection& shared);
    // On a connection of its own: Open makes it.
    ServerListSource();
    ~ServerListSource() override;
    ServerListSource(const ServerListSource&) = delete;
    ServerListSource& operator=(const ServerListSource&) = delete;

    // Connects to `conninfo`, with `password` when the server asks for one
    // (the one the store's connection was made with; kept in memory only,
    // for making the connection again).
    bool Open(const QString& conninfo, const QString& password, QString* error);

    qint64 Count(const ArchiveFilter& filter, QString* error) override;
    bool Page(const ListQuery& query, const std::optional<ListKey>& after, qint64 skip, int limit, ListPage* page,
              QString* error) override;
    qint64 Position(const ListQuery& query, qint64 id, QString* error) override;
    void Interrupt() override;
    void Changed() override { m_sql->Changed(); }

private:
    bool Connect(QString* error);
    // Runs `query` (a callable taking the QString* for its error), once
    // more on a new connection when the server dropped this one.
    template<typename Query> bool Retried(Query query, QString* error);
    void ForgetCancel();

    std::unique_ptr<ServerConnection> m_own;
    std::unique_ptr<SqlListSource> m_sql;
    QString m_conninfo;
    QString m_password;
    std::mutex m_cancelMutex;
    PGcancel* m_cancel = nullptr;
};

} // namespace kp::archive
