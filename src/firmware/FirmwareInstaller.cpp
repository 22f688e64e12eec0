#include "firmware/FirmwareInstaller.h"

#include "Common/LogFile.h"
#include "firmware/CardCopy.h"
#include "firmware/FirmwarePackage.h"

#include <QDir>
#include <QFile>

namespace kp {
namespace {

// Unpacks every entry into `tempFolder`, showing the positions i x 100 / n.
bool extractAll(FirmwarePackage& package, const QString& tempFolder, const FirmwareProgressReport& progress)
{
    const std::int64_t count = package.EntryCount();
    for (std::int64_t i = 0; i < count; ++i) {
        progress.Step(static_cast<int>(i * 100 / count));
        const FirmwarePackage::Extraction result = package.ExtractEntry(i, tempFolder);
        if (result == FirmwarePackage::Extraction::ArchiveError || result == FirmwarePackage::Extraction::WriteError)
            return false;
    }
    return true;
}

} // namespace

bool InstallFirmwarePackage(const QString& packagePath, const QString& tempFolder, const FirmwareVersion& version,
                            const QString& driveRoot, const FirmwareProgressReport& progress)
{
    progress.Step(0);
    const QString packageFolder = packagePath.chopped(4); // without ".zip"
    QDir().mkdir(packageFolder); // may exist already: fine

    FirmwarePackage package;
    const bool unpacked = package.Open(packagePath) && extractAll(package, tempFolder, progress);
    package.Close();
    QFile::remove(packagePath);

    const QString contents = tempFolder + FirmwarePackageFolderName(version);
    if (unpacked && !driveRoot.isEmpty()) {
        progress.Step(0);
        const int copied = CopyFolderOntoCard(contents + QLatin1Char('/'), driveRoot);
        LOG_TRACE("Firmware %s: %d files copied to %s", FirmwarePackageFolderName(version), copied, driveRoot);
    }

    progress.Step(0);
    QDir(contents).removeRecursively();
    if (!unpacked)
        LOG_TRACE("Firmware package %s not installed: it cannot be unpacked", packagePath);
    return unpacked;
}

} // namespace kp
