#include "firmware/FirmwareInstaller.h"

#include "Common/LogFile.h"
#include "firmware/FirmwarePackage.h"

#include <QDir>
#include <QFile>
#include <QStorageInfo>

#include <algorithm>

namespace kp {
namespace {

// What the package may unpack to in `tempFolder`.
qint64 unpackAllowance(const QString& tempFolder, const FirmwareLimits& limits)
{
    const QStorageInfo storage(tempFolder);
    if (!storage.isValid())
        return limits.unpackedBytes;
    return std::min(limits.unpackedBytes, storage.bytesAvailable() - limits.spaceReserve);
}

// Unpacks every entry into `tempFolder`, showing the positions i x 100 / n.
InstallOutcome extractAll(FirmwarePackage& package, const QString& tempFolder, const FirmwareProgressReport& progress,
                          const FirmwareLimits& limits)
{
    const std::int64_t declared = package.DeclaredUnpackedSize();
    const qint64 allowance = unpackAllowance(tempFolder, limits);
    if (declared < 0 || declared > allowance) {
        LOG_TRACE("Firmware package unpacks to %s bytes, more than the %s allowed here", QString::number(declared),
                  QString::number(allowance));
        return InstallOutcome::Failed;
    }
    const std::int64_t count = package.EntryCount();
    for (std::int64_t i = 0; i < count; ++i) {
        progress.Step(static_cast<int>(i * 100 / count));
        if (progress.Cancelled())
            return InstallOutcome::Cancelled;
        const FirmwarePackage::Extraction result = package.ExtractEntry(i, tempFolder);
        if (result == FirmwarePackage::Extraction::ArchiveError || result == FirmwarePackage::Extraction::WriteError)
            return InstallOutcome::Failed;
    }
    return InstallOutcome::Installed;
}

} // namespace

InstallOutcome InstallFirmwarePackage(const QString& packagePath, const QString& tempFolder,
                                      const FirmwareVersion& version, const FirmwareCard& card,
                                      const FirmwareProgressReport& progress, const FirmwareLimits& limits)
{
    progress.Step(0);
    const QString packageFolder = packagePath.chopped(4); // without ".zip"
    QDir().mkdir(packageFolder);                          // may exist already: fine

    FirmwarePackage package;
    InstallOutcome outcome =
        package.Open(packagePath) ? extractAll(package, tempFolder, progress, limits) : InstallOutcome::Failed;
    package.Close();
    QFile::remove(packagePath);
    if (outcome == InstallOutcome::Failed)
        LOG_TRACE("Firmware package %s not installed: it cannot be unpacked", packagePath);

    const QString contents = tempFolder + FirmwarePackageFolderName(version);
    if (outcome == InstallOutcome::Installed && !card.IsEmpty()) {
        // From here on the card changes: a cancel no longer stops anything.
        progress.AllowCancel(false);
        progress.Step(0);
        int copied = 0;
        if (!CopyFolderOntoCard(contents + QLatin1Char('/'), card, progress, limits.spaceReserve, &copied))
            outcome = InstallOutcome::Failed;
        LOG_TRACE("Firmware %s: %d files copied to %s%s", FirmwarePackageFolderName(version), copied, card.Root(),
                  outcome == InstallOutcome::Failed ? QStringLiteral(", then the copy failed") : QString());
    }

    progress.Step(0);
    QDir(contents).removeRecursively();
    return outcome;
}

} // namespace kp
