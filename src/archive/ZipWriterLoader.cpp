#include "archive/CoreOnly.h"

#include "archive/ZipWriter.h"

#include "platform/ProgramModule.h"

#include <QHash>

namespace kp::archive {

std::unique_ptr<ZipWriter> LoadZipWriter(QString* error, const QString& moduleFolder)
{
    // One per folder, never unloaded: the writers it makes run its code.
    static auto* modules = new QHash<QString, ProgramModule*>;
    ProgramModule*& module = (*modules)[moduleFolder];
    if (!module)
        module = new ProgramModule(QString::fromLatin1(kExportModuleFileName), moduleFolder);
    auto create = reinterpret_cast<CreateZipWriterFunction>(module->Resolve(kCreateZipWriterSymbol));
    if (!create) {
        if (error)
            *error = module->ErrorString();
        return nullptr;
    }
    return std::unique_ptr<ZipWriter>(create());
}

} // namespace kp::archive
