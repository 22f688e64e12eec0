#pragma once
// The firmware update service over FTP, without its window: find the newest
// package on the server, download it into a private temporary folder and
// install it onto the card. The newest version found is kept for the life of
// the updater (the program keeps one for the whole run), so a later update
// asks for it even when a new listing no longer names it.

#include "firmware/api/FirmwareUpdateService.h"
#include "firmware/api/FirmwareVersion.h"
#include "firmware/FirmwareLimits.h"
#include "firmware/FirmwareProgressReport.h"
#include "firmware/FirmwareTransfer.h"

#include <QString>

namespace kp {

class FtpFirmwareUpdater final : public FirmwareUpdateService {
public:
    // The program's updater.
    static FtpFirmwareUpdater& Instance();

    // One update: libcurl initialised globally for its duration, the listing,
    // the choice, the download and the installation onto `driveRoot` (ending
    // with '/'; empty: nothing is copied), which must stay the card it is
    // now. Progress goes to `progress` (may be null) with `statusText` at the
    // start of each phase; it offers a cancel until the copy begins.
    // Whatever the outcome, no temporary file is left behind, and folders
    // that earlier updates killed mid-way left are removed.
    Outcome Run(const FirmwareServer& server, const QString& driveRoot, Progress* progress,
                const QString& statusText) override;

    // After an update that finished: the version now on the card.
    FirmwareVersion BestVersion() const override { return m_best; }
    QString LastError() const override { return m_failureReason; }

    // The bounds of an update; tests make them small.
    void SetLimits(const FirmwareLimits& limits) { m_limits = limits; }

private:
    Outcome RunPhases(const FirmwareServer& server, const QString& driveRoot, const FirmwareProgressReport& report);

    FirmwareVersion m_best;
    FirmwareLimits m_limits;
    QString m_failureReason;
};

} // namespace kp
