/*
 * Makes the recording player by giving the player module's file name and factory symbol to
 * MakeFromKeptModule, passing its result on.
 */
#include "archive/page/RecordingPlayer.h"

#include "platform/ProgramModule.h"

namespace kp {

std::unique_ptr<RecordingPlayer> LoadRecordingPlayer(QString* error, const QString& moduleFolder)
{
    return MakeFromKeptModule<RecordingPlayer>(QString::fromLatin1(kPlayerModuleFileName), kCreateRecordingPlayerSymbol,
                                               moduleFolder, error);
}

} // namespace kp
