#pragma once
// The two transfers of a firmware update, over FTP with libcurl's easy
// interface: the name listing of the firmware folder and the download of one
// package. A fresh easy handle serves each transfer; the caller initialises
// libcurl globally around them (CurlGlobal).

#include "firmware/api/FirmwareUpdateService.h"
#include "firmware/api/FirmwareVersion.h"
#include "firmware/FirmwareLimits.h"
#include "firmware/FirmwareListing.h"
#include "firmware/FirmwareProgressReport.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

#include <curl/curl.h>

#include <cstddef>

namespace kp {

// libcurl's global state for the life of the object.
class CurlGlobal {
public:
    CurlGlobal() : m_result(curl_global_init(CURL_GLOBAL_ALL)) { }
    ~CurlGlobal()
    {
        if (m_result == CURLE_OK)
            curl_global_cleanup();
    }
    CurlGlobal(const CurlGlobal&) = delete;
    CurlGlobal& operator=(const CurlGlobal&) = delete;

private:
    CURLcode m_result;
};

// A stalled, unreachable or endless server ends the transfer instead of
// blocking the program or filling a disk (FirmwareLimits): no connection
// within the connect time-out, too slow for too long, past the update's
// deadline (counted from the construction of this object), or more data than
// a listing or a package can hold. A cancelled progress display stops a
// transfer at once.
class FirmwareTransfer {
public:
    FirmwareTransfer(FirmwareServer server, FirmwareProgressReport progress, FirmwareLimits limits = {});

    // "ftp://" + host + folder, and that followed by the package name.
    QByteArray FolderUrl() const;
    QByteArray PackageUrl(const FirmwareVersion& version) const;

    // Lists the firmware folder and raises `best` to the newest package
    // named in it. On failure false, and *error (may be null) says why in
    // words for the user: a refused login, TLS that the settings require or
    // a certificate that does not verify, else libcurl's own words; it is
    // empty after a cancel and when no transfer could be set up (the log
    // says which).
    bool ListFirmwarePackages(FirmwareVersion& best, QString* error = nullptr);

    // Downloads `packageUrl` into `localPath` (created or truncated when the
    // first data arrive). At most the package limit, and never more than the
    // free space of the folder of `localPath` less the reserve (no room at
    // all: a failure without a reason, told in the log). Failures as above;
    // after one no partly written package is left behind.
    bool DownloadFirmwarePackage(const QString& localPath, const QByteArray& packageUrl, QString* error = nullptr);

    // What the listing's write callback feeds: the parser, up to `limit`
    // bytes in all.
    struct ListingSink {
        FirmwareListingParser& parser;
        qint64 limit;
        qint64 received = 0;
        bool tooLong = false;
    };

    // libcurl's callbacks. ParseFirmwareListing takes a ListingSink.
    static std::size_t ParseFirmwareListing(char* data, std::size_t size, std::size_t count, void* sink);
    static std::size_t WritePackageChunk(char* data, std::size_t size, std::size_t count, void* target);
    static int ReportTransferProgress(void* transfer, curl_off_t downloadTotal, curl_off_t downloaded,
                                      curl_off_t uploadTotal, curl_off_t uploaded);

private:
    bool SetCommonOptions(CURL* curl, const QByteArray& url);
    int Perform(CURL* curl);
    // libcurl's result code of a transfer as the reason for the user (empty
    // when it succeeded or was cancelled); logs the reason, and whether TLS
    // was used.
    QString ReasonOf(int result, const char* what) const;
    void ReportTransfer(curl_off_t downloadTotal, curl_off_t downloaded);

    FirmwareServer m_server;
    QByteArray m_user;
    QByteArray m_password;
    QByteArray m_caCertificate;
    char m_curlError[CURL_ERROR_SIZE] = {};
    // The transfer under way, and whether it was seen to run over TLS.
    CURL* m_curl = nullptr;
    bool m_tlsSeen = false;
    FirmwareProgressReport m_progress;
    FirmwareLimits m_limits;
    QDeadlineTimer m_deadline;
    // Moves the bar 5 points per report while a transfer has no known size.
    int m_fallbackCounter = 0;
};

// A URL as it may be logged: without any user name or password in it.
QString LoggableUrl(const QByteArray& url);

} // namespace kp
