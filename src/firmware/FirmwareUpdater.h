#pragma once
// The firmware update without its window: find the newest package on the
// server, download it into a private temporary folder and install it onto
// the card. The newest version found is kept for the life of the updater (the
// program keeps one for the whole run), so a later update asks for it even
// when a new listing no longer names it.

#include "firmware/FirmwareProgress.h"
#include "firmware/FirmwareTransfer.h"
#include "firmware/FirmwareVersion.h"

#include <QString>

namespace kp {

class CFirmwareUpdater {
public:
    enum class Outcome {
        Finished,       // installed (copy failures are only logged)
        ListingFailed,  // the server could not be listed
        NotFound,       // no package with a major version above 0, ever
        DownloadFailed, // no private temporary folder, or the download failed
        InstallFailed,  // the package could not be unpacked; the card is untouched
    };

    // The program's updater.
    static CFirmwareUpdater& Instance();

    // One update: libcurl initialised globally for its duration, the listing,
    // the choice, the download and the installation onto `driveRoot` (ending
    // with '/'; empty: nothing is copied). Progress goes to `progress` (may be
    // null) with `statusText` at the start of each phase. Whatever the
    // outcome, no temporary file is left behind.
    Outcome Run(const FirmwareServer& server, const QString& driveRoot, FirmwareProgress* progress,
                const QString& statusText);

    FirmwareVersion BestVersion() const { return m_best; }

    // Time-outs of the transfers; tests make them short.
    void SetTransferLimits(const FirmwareTransferLimits& limits) { m_limits = limits; }

    // The message box text that reports an outcome; empty for Finished.
    static QString OutcomeMessage(Outcome outcome);

private:
    FirmwareVersion m_best;
    FirmwareTransferLimits m_limits;
};

} // namespace kp
