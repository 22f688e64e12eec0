#pragma once
// The two transfers of a firmware update, over FTP with libcurl's easy
// interface: the name listing of the firmware folder and the download of one
// package. A fresh easy handle serves each transfer; the caller initialises
// libcurl globally around them (CurlGlobal).

#include "firmware/FirmwareProgress.h"
#include "firmware/FirmwareVersion.h"

#include <QByteArray>
#include <QString>

#include <curl/curl.h>

#include <chrono>
#include <cstddef>

namespace kp {

// Where the packages are and the login. The host may carry a port
// ("host:port"); the folder starts and ends with '/'.
struct FirmwareServer {
    QString host;
    QString folder;
    QString user;
    QString password; // for the transfer only: never logged or shown
};

// A stalled or unreachable server ends the transfer instead of blocking the
// program for ever: no connection within the connect time-out, or less than
// `lowSpeedBytesPerSecond` (or no answer to a command) for `stallTime`.
struct FirmwareTransferLimits {
    std::chrono::milliseconds connectTimeout{std::chrono::seconds(30)};
    long lowSpeedBytesPerSecond = 1;
    std::chrono::seconds stallTime{60};
};

// libcurl's global state for the life of the object.
class CurlGlobal {
public:
    CurlGlobal() : m_result(curl_global_init(CURL_GLOBAL_ALL)) {}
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

class CFirmwareTransfer {
public:
    CFirmwareTransfer(FirmwareServer server, FirmwareProgressReport progress, FirmwareTransferLimits limits = {});

    // "ftp://" + host + folder, and that followed by the package name.
    QByteArray FolderUrl() const;
    QByteArray PackageUrl(const FirmwareVersion& version) const;

    // Lists the firmware folder and raises `best` to the newest package
    // named in it. 0 on success, else libcurl's error code (or -1 when no
    // handle could be made).
    int ListFirmwarePackages(FirmwareVersion& best);

    // Downloads `packageUrl` into `localPath` (created or truncated when the
    // first data arrive). 0 on success, else an error code as above; after a
    // failure no partly written package is left behind.
    int DownloadFirmwarePackage(const QString& localPath, const QByteArray& packageUrl);

    // libcurl's callbacks.
    static std::size_t ParseFirmwareListing(char* data, std::size_t size, std::size_t count, void* parser);
    static std::size_t WritePackageChunk(char* data, std::size_t size, std::size_t count, void* target);
    static int ReportTransferProgress(void* transfer, curl_off_t downloadTotal, curl_off_t downloaded,
                                      curl_off_t uploadTotal, curl_off_t uploaded);

private:
    void setCommonOptions(CURL* curl, const QByteArray& url);
    void reportTransfer(curl_off_t downloadTotal, curl_off_t downloaded);

    FirmwareServer m_server;
    QByteArray m_user;
    QByteArray m_password;
    FirmwareProgressReport m_progress;
    FirmwareTransferLimits m_limits;
    // Moves the bar 5 points per report while a transfer has no known size.
    int m_fallbackCounter = 0;
};

// A URL as it may be logged: without any user name or password in it.
QString LoggableUrl(const QByteArray& url);

} // namespace kp
