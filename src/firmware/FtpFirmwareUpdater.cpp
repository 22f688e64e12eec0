/*
 * Runs one firmware update as a fixed chain: list the server's folder, settle on the newest
 * version, download its package into a private work folder, install it onto the card. The outer
 * call holds what spans the whole chain, namely libcurl's global state, the failure reason and the
 * offer to cancel, while the inner one returns at the first phase that does not succeed. The best
 * version outlives a run; the reason is reset at the start of each.
 */
#include "firmware/FtpFirmwareUpdater.h"

#include "Common/LogFile.h"
#include "firmware/FirmwareInstaller.h"
#include "firmware/FirmwareWorkFolder.h"

#include <QDir>

namespace kp {

FtpFirmwareUpdater& FtpFirmwareUpdater::Instance()
{
    static FtpFirmwareUpdater updater;
    return updater;
}

FtpFirmwareUpdater::Outcome FtpFirmwareUpdater::Run(const FirmwareServer& server, const QString& driveRoot,
                                                    Progress* progress, const QString& statusText)
{
    const CurlGlobal curlGlobal;
    m_failureReason.clear();
    const FirmwareProgressReport report(progress, statusText);
    report.AllowCancel(true);
    // The phases return from many places; a call of its own brings them all back here, so the
    // cancel offer is withdrawn whichever phase ended the update.
    const Outcome outcome = RunPhases(server, driveRoot, report);
    report.AllowCancel(false);
    return outcome;
}

FtpFirmwareUpdater::Outcome FtpFirmwareUpdater::RunPhases(const FirmwareServer& server, const QString& driveRoot,
                                                          const FirmwareProgressReport& report)
{
    // With no server there is nothing to ask; the administrator reads the log
    // to learn which setting is missing.
    if (server.host.trimmed().isEmpty()) {
        m_failureReason =
            QStringLiteral("No firmware server is set (FirmwareServer in the machine-wide settings is empty).");
        LOG_ERROR("%s", m_failureReason);
        return Outcome::ListingFailed;
    }
    // The card as it is now: the firmware goes to this one or nowhere.
    const FirmwareCard card = FirmwareCard::At(driveRoot);
    FirmwareTransfer transfer(server, report, m_limits);

    // The best version is only ever raised: with 2.1.0 kept from an earlier run, a listing that
    // names just 2.0.5 leaves 2.1.0. False covers both a cancel and a failure, so the report
    // decides which.
    if (!transfer.ListFirmwarePackages(m_best, &m_failureReason))
        return report.Cancelled() ? Outcome::Cancelled : Outcome::ListingFailed;
    // Only the major number decides: 0.x.y counts as no firmware at all.
    if (m_best.major == 0)
        return Outcome::NotFound;

    const FirmwareVersion version = m_best;
    const QByteArray packageUrl = transfer.PackageUrl(version);
    // Must outlive the installation, which reads the package from this folder; its destructor
    // removes the folder on every return below.
    const FirmwareWorkFolder workFolder(QDir::tempPath());
    if (!workFolder.IsValid()) {
        LOG_TRACE("No temporary folder for the firmware: %s", workFolder.LastError());
        return Outcome::DownloadFailed;
    }
    const QString tempFolder = workFolder.Path();
    const QString packagePath = tempFolder + FirmwarePackageName(version);

    if (!transfer.DownloadFirmwarePackage(packagePath, packageUrl, &m_failureReason))
        return report.Cancelled() ? Outcome::Cancelled : Outcome::DownloadFailed;
    switch (InstallFirmwarePackage(packagePath, tempFolder, version, card, report, m_limits, &m_failureReason)) {
    case InstallOutcome::Installed:
        return Outcome::Finished;
    case InstallOutcome::Cancelled:
        return Outcome::Cancelled;
    case InstallOutcome::Failed:
        break;
    }
    return Outcome::InstallFailed;
}

} // namespace kp
