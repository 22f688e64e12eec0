#include "archivetool/ArchiveStores.h"

namespace kp::archivetool {

std::unique_ptr<archive::ServerCallStore> ConnectServer(const ToolContext& context, int* exit)
{
    auto store = std::make_unique<archive::ServerCallStore>();
    QString error;
    if (!store->Open(context.server, &error)) {
        *exit = Fail(context, error);
        return {};
    }
    return store;
}

} // namespace kp::archivetool
