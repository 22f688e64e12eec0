#include "archive/page/RecordingPlayer.h"

#include "platform/ProgramModule.h"

#include <QHash>

namespace kp {

std::unique_ptr<RecordingPlayer> LoadRecordingPlayer(QString* error, const QString& moduleFolder)
{
    // One per folder, kept for the program's life: the players it makes run
    // its code. (Only tests ask for another folder.)
    static auto* modules = new QHash<QString, ProgramModule*>;
    ProgramModule*& module = (*modules)[moduleFolder];
    if (!module)
        module = new ProgramModule(QString::fromLatin1(kPlayerModuleFileName), moduleFolder);
    auto create = reinterpret_cast<CreateRecordingPlayerFunction>(module->Resolve(kCreateRecordingPlayerSymbol));
    if (!create) {
        if (error)
            *error = module->ErrorString();
        return nullptr;
    }
    return std::unique_ptr<RecordingPlayer>(create());
}

} // namespace kp
