#include "archivetool/ArchiveStores.h"

#include "archivetool/TerminalPassword.h"
#include "settings/Settings.h"

namespace kp::archivetool {

QString ConfiguredServer()
{
    CSettings* settings = CSettings::GetInstance();
    settings->Load();
    return settings->GetArchiveServer();
}

std::unique_ptr<archive::ServerCallStore> ConnectServer(const ToolContext& context, int* exit)
{
    auto store = std::make_unique<archive::ServerCallStore>();
    QString error;
    TerminalPassword passwords;
    if (!store->Open(context.server, &error, &passwords)) {
        *exit = Fail(context, error, FailureExit(store->OpenNotAllowed()));
        return {};
    }
    return store;
}

} // namespace kp::archivetool
