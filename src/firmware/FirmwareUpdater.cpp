#include "firmware/FirmwareUpdater.h"

#include "Common/LogFile.h"
#include "firmware/FirmwareInstaller.h"

#include <QDir>
#include <QTemporaryDir>

namespace kp {

CFirmwareUpdater& CFirmwareUpdater::Instance()
{
    static CFirmwareUpdater updater;
    return updater;
}

CFirmwareUpdater::Outcome CFirmwareUpdater::Run(const FirmwareServer& server, const QString& driveRoot,
                                                FirmwareProgress* progress, const QString& statusText)
{
    const CurlGlobal curlGlobal;
    const FirmwareProgressReport report(progress, statusText);
    CFirmwareTransfer transfer(server, report, m_limits);

    if (transfer.ListFirmwarePackages(m_best) != 0)
        return Outcome::ListingFailed;
    // Only the major number decides: 0.x.y counts as no firmware at all.
    if (m_best.major == 0)
        return Outcome::NotFound;

    const FirmwareVersion version = m_best;
    const QByteArray packageUrl = transfer.PackageUrl(version);
    // A folder of our own, made fresh (mode 0700) for this update: nothing
    // another user planted in the shared temporary folder is ever opened or
    // deleted. It goes, with all it holds, when the update ends.
    QTemporaryDir privateFolder(QDir::tempPath() + QStringLiteral("/kovparlex-firmware-XXXXXX"));
    if (!privateFolder.isValid()) {
        LOG_TRACE("No temporary folder for the firmware: %s", privateFolder.errorString());
        return Outcome::DownloadFailed;
    }
    const QString tempFolder = privateFolder.path() + QLatin1Char('/');
    const QString packagePath = tempFolder + FirmwarePackageName(version);

    if (transfer.DownloadFirmwarePackage(packagePath, packageUrl) != 0)
        return Outcome::DownloadFailed;
    if (!InstallFirmwarePackage(packagePath, tempFolder, version, driveRoot, report))
        return Outcome::InstallFailed;
    return Outcome::Finished;
}

QString CFirmwareUpdater::OutcomeMessage(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Finished: return {};
    case Outcome::ListingFailed: return QStringLiteral("Unable to download firmware");
    case Outcome::NotFound: return QStringLiteral("Firmware not found");
    case Outcome::DownloadFailed: return QStringLiteral("Failed to download firmware");
    case Outcome::InstallFailed: return QStringLiteral("Failed to install firmware");
    }
    return {};
}

} // namespace kp
