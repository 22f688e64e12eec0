#include "archive/CoreOnly.h"

#include "archive/ZipWriter.h"

#include "platform/ProgramModule.h"

namespace kp::archive {

std::unique_ptr<ZipWriter> LoadZipWriter(QString* error, const QString& moduleFolder)
{
    // Kept for the program's life: what the module makes runs its code.
    ProgramModule& module = ProgramModule::Kept(QString::fromLatin1(kExportModuleFileName), moduleFolder);
    auto create = reinterpret_cast<CreateZipWriterFunction>(module.Resolve(kCreateZipWriterSymbol));
    if (!create) {
        if (error)
            *error = module.ErrorString();
        return nullptr;
    }
    return std::unique_ptr<ZipWriter>(create());
}

} // namespace kp::archive
