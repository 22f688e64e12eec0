/*
 * Takes a downloaded package through unpacking, deletion of the archive and the copy onto the
 * card, in that order. The outcome of unpacking decides whether the copy runs, and a failed copy
 * can still turn success into failure. The archive and the unpacked folder are removed whichever
 * way it ends, so the early returns sit in the helper and not in the entry point. Explanations
 * travel back through `reason`, while sizes and counts go to the log.
 */
#include "firmware/FirmwareInstaller.h"

#include "Common/LogFile.h"
#include "firmware/FirmwarePackage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>

namespace kp {
namespace {

// What the package may unpack to in `tempFolder`.
qint64 unpackAllowance(const QString& tempFolder, const FirmwareLimits& limits)
{
    // With the default limits, a disk with 100 MiB free allows 96 MiB, since 4 MiB stay in
    // reserve. The result is negative when less than the reserve is free, and then even a package
    // declaring 0 bytes is refused.
    const QStorageInfo storage(tempFolder);
    // Without figures for the disk only the fixed limit applies.
    if (!storage.isValid())
        return limits.unpackedBytes;
    return std::min(limits.unpackedBytes, storage.bytesAvailable() - limits.spaceReserve);
}

// Unpacks every entry into `tempFolder`, showing the positions i x 100 / n.
InstallOutcome extractAll(FirmwarePackage& package, const QString& tempFolder, const FirmwareProgressReport& progress,
                          const FirmwareLimits& limits, QString* reason)
{
    // Checked before the first entry is written, so an oversized package costs no disk space. -1
    // means that some entry's size could not be read.
    const std::int64_t declared = package.DeclaredUnpackedSize();
    const qint64 allowance = unpackAllowance(tempFolder, limits);
    if (declared < 0 || declared > allowance) {
        LOG_TRACE("Firmware package unpacks to %s bytes, more than the %s allowed here", QString::number(declared),
                  QString::number(allowance));
        *reason = QStringLiteral("The firmware package unpacks to more than there is room for in %1.").arg(tempFolder);
        return InstallOutcome::Failed;
    }
    const std::int64_t count = package.EntryCount();
    for (std::int64_t i = 0; i < count; ++i) {
        // An empty package never gets here, so `count` is not zero. With 8 entries the fourth
        // shows 300 / 8 = 37 and the last 87; 100 is never reached.
        progress.Step(static_cast<int>(i * 100 / count));
        if (progress.Cancelled())
            return InstallOutcome::Cancelled;
        // A skipped entry is no failure: the loop goes on with the next one.
        const FirmwarePackage::Extraction result = package.ExtractEntry(i, tempFolder);
        if (result == FirmwarePackage::Extraction::ArchiveError) {
            *reason = QStringLiteral("The firmware package is damaged.");
            return InstallOutcome::Failed;
        }
        if (result == FirmwarePackage::Extraction::WriteError) {
            *reason = QStringLiteral("The firmware package could not be unpacked into %1.").arg(tempFolder);
            return InstallOutcome::Failed;
        }
    }
    // Means only that unpacking went through; the caller still has the copy to do.
    return InstallOutcome::Installed;
}

// Why a copy onto the card at `root` failed, as far as the card tells.
QString CardRefusalReason(const QString& root)
{
    // Asked after the failure, so this is a deduction from the card's present state. The specific
    // causes come first, and the last message covers whatever they do not explain.
    const QStorageInfo storage(root);
    if (storage.isValid() && storage.isReadOnly())
        return QStringLiteral("The card in %1 is write-protected.").arg(root);
    if (storage.isValid() && storage.bytesAvailable() <= 0)
        return QStringLiteral("The card in %1 is full.").arg(root);
    const QFileInfo folder(root);
    if (!folder.isWritable())
        return QStringLiteral("The card in %1 cannot be written to.").arg(root);
    return QStringLiteral("The card in %1 has too little room for the firmware, or refused a write.").arg(root);
}

} // namespace

InstallOutcome InstallFirmwarePackage(const QString& packagePath, const QString& tempFolder,
                                      const FirmwareVersion& version, const FirmwareCard& card,
                                      const FirmwareProgressReport& progress, const FirmwareLimits& limits,
                                      QString* reason)
{
    // Gives the steps below somewhere to write, so none of them has to test for null.
    QString ignored;
    if (!reason)
        reason = &ignored;
    progress.Step(0);
    // Cuts exactly four characters whatever they are: "a/fw.zip" becomes "a/fw".
    const QString packageFolder = packagePath.chopped(4); // without ".zip"
    QDir().mkdir(packageFolder);                          // may exist already: fine

    FirmwarePackage package;
    InstallOutcome outcome = InstallOutcome::Failed;
    if (package.Open(packagePath))
        outcome = extractAll(package, tempFolder, progress, limits, reason);
    else
        *reason = QStringLiteral("The firmware package is not a package that can be opened.");
    package.Close();
    // Done after Close(), on success, failure and cancel alike, and before the copy starts.
    QFile::remove(packagePath);
    if (outcome == InstallOutcome::Failed)
        LOG_TRACE("Firmware package %s not installed: it cannot be unpacked", packagePath);

    // Joined without a separator, because `tempFolder` already ends with one.
    const QString contents = tempFolder + FirmwarePackageFolderName(version);
    if (outcome == InstallOutcome::Installed && !card.IsEmpty()) {
        // From here on the card changes: a cancel no longer stops anything.
        progress.AllowCancel(false);
        progress.Step(0);
        int copied = 0;
        if (!CopyFolderOntoCard(contents + QLatin1Char('/'), card, progress, limits.spaceReserve, &copied)) {
            outcome = InstallOutcome::Failed;
            // The card refused: write-protected, full, or reporting too little
            // room for the firmware.
            *reason = CardRefusalReason(card.Root());
        }
        // After a failure `copied` tells how many files had reached the card by then.
        LOG_TRACE("Firmware %s: %d files copied to %s%s", FirmwarePackageFolderName(version), copied, card.Root(),
                  outcome == InstallOutcome::Failed ? QStringLiteral(", then the copy failed") : QString());
    }

    progress.Step(0);
    QDir(contents).removeRecursively();
    return outcome;
}

} // namespace kp
