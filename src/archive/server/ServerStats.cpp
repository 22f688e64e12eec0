/*
 * Runs the archive's statistics queries against the server by handing QueryArchiveStatistics a
 * function that opens a fresh connection whenever it is called.
 */
#include "archive/CoreOnly.h"

#include "archive/server/ServerStats.h"

#include "archive/server/ServerConnection.h"

#include <atomic>

namespace kp::archive {

bool QueryServerStatistics(const QString& conninfo, const ArchiveFilter& filter, int topCallers,
                           ArchiveStatistics* stats, QString* error, bool* needsPassword)
{
    class Connection : public StatsConnection {
    public:
        QSqlDatabase& Db() override { return connection.Db(); }
        ServerConnection connection;
    };
    // Atomic because the function below may run on several threads at once.
    std::atomic<bool> wantsPassword{false};
    const bool ok = QueryArchiveStatistics(
        [&](QString* why) -> std::unique_ptr<StatsConnection> {
            auto own = std::make_unique<Connection>();
            if (!own->connection.Open(conninfo, why)) {
                if (own->connection.LastFailure() == ServerConnection::Failure::NeedsPassword)
                    wantsPassword.store(true);
                return {};
            }
            return own;
        },
        filter, topCallers, stats, error);
    // A wanted password is reported only when the whole query failed, and success clears the flag.
    if (needsPassword)
        *needsPassword = !ok && wantsPassword.load();
    return ok;
}

} // namespace kp::archive
