/*
 * Holds the two conversions of the update interface that need neither libcurl nor libzip: settings
 * text to TLS mode, and outcome to message text.
 */
#include "firmware/api/FirmwareUpdateService.h"

namespace kp {

FirmwareTls ParseFirmwareTls(const QString& text, bool* known)
{
    const QString value = text.trimmed().toLower();
    // Set first, so the recognised values can return at once; only the fall-through below takes it
    // back.
    if (known)
        *known = true;
    if (value.isEmpty() || value == u"try")
        return FirmwareTls::Try;
    if (value == u"require")
        return FirmwareTls::Require;
    if (value == u"off")
        return FirmwareTls::Off;
    if (known)
        *known = false;
    // A mistyped "of" therefore demands TLS rather than switching it off.
    return FirmwareTls::Require;
}

QString FirmwareUpdateService::OutcomeMessage(Outcome outcome)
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
    return {};
}

} // namespace kp
