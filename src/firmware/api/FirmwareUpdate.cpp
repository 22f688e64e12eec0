/*
 * Maps an update's outcome to message box text; the two outcomes that need no message give an
 * empty string.
 */
#include "firmware/api/FirmwareUpdate.h"

namespace kp {

QString FirmwareUpdate::OutcomeMessage(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Finished:
        return {};
    case Outcome::Cancelled:
        return {};
    case Outcome::ListingFailed:
        return QStringLiteral("Unable to download firmware");
    case Outcome::NotFound:
        return QStringLiteral("Firmware not found");
    case Outcome::DownloadFailed:
        return QStringLiteral("Failed to download firmware");
    case Outcome::InstallFailed:
        return QStringLiteral("Failed to install firmware");
    }
    // Reached only by a value outside the enumerators; without it the function would end without
    // returning.
    return {};
}

} // namespace kp
