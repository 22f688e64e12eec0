/*
 * Makes the password keeper by giving the keyring module's file name and factory symbol to
 * MakeFromKeptModule, passing its result on.
 */
#include "archive/page/PasswordKeeper.h"

#include "platform/ProgramModule.h"

namespace kp {

std::unique_ptr<PasswordKeeper> LoadPasswordKeeper(QString* error, const QString& moduleFolder)
{
    return MakeFromKeptModule<PasswordKeeper>(QString::fromLatin1(kKeyringModuleFileName), kCreatePasswordKeeperSymbol,
                                              moduleFolder, error);
}

} // namespace kp
