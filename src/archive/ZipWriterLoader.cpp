/*
 * Both functions load the same export module and differ only in the interface they ask for and the
 * symbol they pass, which must stay spelled as the module's extern "C" function names it.
 */
#include "archive/CoreOnly.h"

#include "archive/ZipWriter.h"

#include "platform/ProgramModule.h"

namespace kp::archive {

std::unique_ptr<ZipWriter> LoadZipWriter(QString* error, const QString& moduleFolder)
{
    return MakeFromKeptModule<ZipWriter>(QString::fromLatin1(kExportModuleFileName), kCreateZipWriterSymbol,
                                         moduleFolder, error);
}

std::unique_ptr<ZipSource> LoadZipSource(QString* error, const QString& moduleFolder)
{
    return MakeFromKeptModule<ZipSource>(QString::fromLatin1(kExportModuleFileName), kCreateZipSourceSymbol,
                                         moduleFolder, error);
}

} // namespace kp::archive
