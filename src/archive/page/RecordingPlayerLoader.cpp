#include "archive/page/RecordingPlayer.h"

#include "platform/ProgramModule.h"

namespace kp {

std::unique_ptr<RecordingPlayer> LoadRecordingPlayer(QString* error, const QString& moduleFolder)
{
    // Kept for the program's life: the players it makes run its code.
    static ProgramModule* module = nullptr;
    static QString loadedFrom;
    if (!module || loadedFrom != moduleFolder) {
        module = new ProgramModule(QString::fromLatin1(kPlayerModuleFileName), moduleFolder);
        loadedFrom = moduleFolder;
    }
    auto create = reinterpret_cast<CreateRecordingPlayerFunction>(module->Resolve(kCreateRecordingPlayerSymbol));
    if (!create) {
        if (error)
            *error = module->ErrorString();
        return nullptr;
    }
    return std::unique_ptr<RecordingPlayer>(create());
}

} // namespace kp
