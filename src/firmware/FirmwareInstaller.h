#pragma once
// Installs a downloaded firmware package: unpacks it in the update's private
// temporary folder and copies what its top-level folder (named like the
// package without ".zip") holds onto the card's root.

#include "firmware/api/FirmwareVersion.h"
#include "firmware/CardCopy.h"
#include "firmware/FirmwareLimits.h"
#include "firmware/FirmwareProgressReport.h"

#include <QString>

namespace kp {

enum class InstallOutcome {
    Installed, // on the card (or, without a card, unpacked and removed again)
    Failed,    // see below; the card holds whole files only
    Cancelled, // the user cancelled before the copy began: the card is untouched
};

// `packagePath` lies in `tempFolder` (which ends with '/'). Afterwards
// neither the package nor its folder is left.
//
// Fails, with the card untouched, when the package cannot be read or
// unpacked whole (damaged, truncated, not a zip, a file that cannot be
// written), when it declares more than the unpacked limit or than the
// temporary folder has room for, when an entry unpacks to more than it
// declares, or when the card is gone or too small. Fails during the copy
// when the card goes or a file cannot be copied; the files copied until then
// stay. A cancel is seen until the copy begins; the copy itself is never
// interrupted. Without a card nothing is copied.
InstallOutcome InstallFirmwarePackage(const QString& packagePath, const QString& tempFolder,
                                      const FirmwareVersion& version, const FirmwareCard& card,
                                      const FirmwareProgressReport& progress, const FirmwareLimits& limits = {},
                                      QString* reason = nullptr);

} // namespace kp
