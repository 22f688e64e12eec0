#pragma once
// Installs a downloaded firmware package: unpacks it in the update's private
// temporary folder and copies what its top-level folder (named like the
// package without ".zip") holds onto the card's root.

#include "firmware/FirmwareProgress.h"
#include "firmware/FirmwareVersion.h"

#include <QString>

namespace kp {

// `packagePath` lies in `tempFolder` (which ends with '/'). Afterwards
// neither the package nor its folder is left. Returns false, with the card
// untouched, when the package cannot be read or unpacked whole (damaged,
// truncated, not a zip, or a file that cannot be written); folder creation
// and copy failures are only logged. With an empty `driveRoot` nothing is
// copied.
bool InstallFirmwarePackage(const QString& packagePath, const QString& tempFolder, const FirmwareVersion& version,
                            const QString& driveRoot, const FirmwareProgressReport& progress);

} // namespace kp
