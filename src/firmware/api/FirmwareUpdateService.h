#pragma once
// The firmware update service: what the user interface asks of an update.
// The update itself (libcurl, libzip) lives in a module that the program
// loads only when Update Firmware is pressed (firmware/api/FirmwareModule.h),
// so this interface, which needs neither library, is all that the windows
// see of it.

#include "firmware/api/FirmwareVersion.h"
#include "platform/Progress.h"

#include <QString>

namespace kp {

// Whether the FTP login and transfers are protected by TLS (AUTH TLS):
// Try uses it whenever the server offers it, Require fails against a server
// that does not, Off never asks. Whenever TLS is used the server's
// certificate must verify.
enum class FirmwareTls { Try, Require, Off };

// The setting's text: "try", "require" or "off" (letter case and blanks
// around it do not matter); empty is Try. Anything else is Require, the
// safe reading of a mistyped value, and *known (when not null) is false.
FirmwareTls ParseFirmwareTls(const QString& text, bool* known = nullptr);

// Where the packages are and the login. The host may carry a port
// ("host:port"); the folder starts and ends with '/'.
struct FirmwareServer {
    QString host;
    QString folder;
    QString user;
    QString password; // for the transfer only: never logged or shown
    FirmwareTls tls = FirmwareTls::Try;
    // A file of CA certificates (PEM) that the server's certificate is
    // checked against, for a private server; empty: the system's.
    QString caCertificate = {};
};

class FirmwareUpdateService {
public:
    enum class Outcome {
        Finished,       // installed on the card (without a card: nothing copied)
        Cancelled,      // the user cancelled before the copy began; the card is untouched
        ListingFailed,  // the server could not be listed
        NotFound,       // no package with a major version above 0, ever
        DownloadFailed, // no private temporary folder, or the download failed
        InstallFailed,  // unpacking or the copy failed, or the card went away
    };

    // One update: the listing, the choice, the download and the installation
    // onto `driveRoot` (ending with '/'; empty: nothing is copied), which
    // must stay the card it is now. Progress goes to `progress` (may be
    // null) with `statusText` at the start of each phase; it offers a cancel
    // until the copy begins. Whatever the outcome, no temporary file is left
    // behind.
    virtual Outcome Run(const FirmwareServer& server, const QString& driveRoot, Progress* progress,
                        const QString& statusText) = 0;

    // After an update that finished: the version now on the card.
    virtual FirmwareVersion BestVersion() const = 0;

    // After an update that failed for a reason the user can act on (the
    // server offers no TLS that the settings require, or its certificate
    // does not verify): that reason, for the message; else empty.
    virtual QString LastError() const { return {}; }

    // The message box text that reports a failure; empty for Finished and
    // Cancelled.
    static QString OutcomeMessage(Outcome outcome);

protected:
    // Never deleted through this interface: the module owns its update.
    ~FirmwareUpdateService() = default;
};

} // namespace kp
