#include "archive/page/RecordingPlayer.h"

#include "platform/ProgramModule.h"

namespace kp {

std::unique_ptr<RecordingPlayer> LoadRecordingPlayer(QString* error, const QString& moduleFolder)
{
    // Kept for the program's life: what the module makes runs its code.
    ProgramModule& module = ProgramModule::Kept(QString::fromLatin1(kPlayerModuleFileName), moduleFolder);
    auto create = reinterpret_cast<CreateRecordingPlayerFunction>(module.Resolve(kCreateRecordingPlayerSymbol));
    if (!create) {
        if (error)
            *error = module.ErrorString();
        return nullptr;
    }
    return std::unique_ptr<RecordingPlayer>(create());
}

} // namespace kp
