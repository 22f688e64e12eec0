#include "firmware/FirmwareTransfer.h"

#include "Common/LogFile.h"
#include "firmware/FirmwareListing.h"
#include "platform/AnsiCodePage.h"

#include <QFile>
#include <QUrl>

#include <memory>

namespace kp {
namespace {

struct EasyHandleDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using EasyHandle = std::unique_ptr<CURL, EasyHandleDeleter>;

// The download's output file, opened when the first data arrive.
struct DownloadTarget {
    QString path;
    QFile file;
    bool opened = false;
    bool openFailed = false;
};

QString errorText(int code)
{
    return code < 0 ? QStringLiteral("no transfer handle")
                    : QString::fromUtf8(curl_easy_strerror(static_cast<CURLcode>(code)));
}

} // namespace

QString LoggableUrl(const QByteArray& url)
{
    return QUrl::fromEncoded(url).toString(QUrl::RemoveUserInfo);
}

CFirmwareTransfer::CFirmwareTransfer(FirmwareServer server, FirmwareProgressReport progress,
                                     FirmwareTransferLimits limits)
    : m_server(std::move(server)),
      m_user(toAnsi(m_server.user)),
      m_password(toAnsi(m_server.password)),
      m_progress(std::move(progress)),
      m_limits(limits)
{
}

QByteArray CFirmwareTransfer::FolderUrl() const
{
    return "ftp://" + toAnsi(m_server.host) + toAnsi(m_server.folder);
}

QByteArray CFirmwareTransfer::PackageUrl(const FirmwareVersion& version) const
{
    return FolderUrl() + toAnsi(FirmwarePackageName(version));
}

void CFirmwareTransfer::setCommonOptions(CURL* curl, const QByteArray& url)
{
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &CFirmwareTransfer::ReportTransferProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(curl, CURLOPT_USERNAME, m_user.constData());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, m_password.constData());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_limits.connectTimeout.count()));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, m_limits.lowSpeedBytesPerSecond);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(m_limits.stallTime.count()));
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(m_limits.stallTime.count()));
}

int CFirmwareTransfer::ListFirmwarePackages(FirmwareVersion& best)
{
    m_fallbackCounter = 0;
    m_progress.Step(0);

    EasyHandle curl(curl_easy_init());
    if (!curl) {
        LOG_TRACE("Firmware listing: no transfer handle");
        return -1;
    }
    const QByteArray url = FolderUrl();
    FirmwareListingParser parser(best);
    setCommonOptions(curl.get(), url);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &CFirmwareTransfer::ParseFirmwareListing);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &parser);
    curl_easy_setopt(curl.get(), CURLOPT_DIRLISTONLY, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_NOBODY, 0L);
    const CURLcode result = curl_easy_perform(curl.get());
    curl.reset();

    if (result != CURLE_OK) {
        LOG_TRACE("Firmware listing of %s failed: %s", LoggableUrl(url), errorText(result));
        return result;
    }
    parser.Finish();
    LOG_TRACE("Firmware listing of %s: newest version %d.%d.%d", LoggableUrl(url), best.major, best.minor,
              best.build);
    return 0;
}

int CFirmwareTransfer::DownloadFirmwarePackage(const QString& localPath, const QByteArray& packageUrl)
{
    m_progress.Step(0);

    EasyHandle curl(curl_easy_init());
    if (!curl) {
        LOG_TRACE("Firmware download: no transfer handle");
        return -1;
    }
    DownloadTarget target;
    target.path = localPath;
    setCommonOptions(curl.get(), packageUrl);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &CFirmwareTransfer::WritePackageChunk);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &target);
    CURLcode result = curl_easy_perform(curl.get());
    curl.reset();

    if (target.opened)
        target.file.close();
    if (result != CURLE_OK) {
        LOG_TRACE("Firmware download of %s to %s failed: %s", LoggableUrl(packageUrl), localPath,
                  target.openFailed ? target.file.errorString() : errorText(result));
        QFile::remove(localPath);
        return result;
    }
    LOG_TRACE("Firmware downloaded from %s to %s", LoggableUrl(packageUrl), localPath);
    return 0;
}

std::size_t CFirmwareTransfer::ParseFirmwareListing(char* data, std::size_t size, std::size_t count, void* parser)
{
    const std::size_t bytes = size * count;
    static_cast<FirmwareListingParser*>(parser)->Feed(data, bytes);
    return bytes;
}

std::size_t CFirmwareTransfer::WritePackageChunk(char* data, std::size_t size, std::size_t count, void* target)
{
    auto* out = static_cast<DownloadTarget*>(target);
    if (!out->opened) {
        out->file.setFileName(out->path);
        // Unbuffered: a failed write shows in this call's result.
        if (!out->file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
            out->openFailed = true;
            return 0; // not what was offered: the transfer fails
        }
        out->opened = true;
    }
    const qint64 written = out->file.write(data, static_cast<qint64>(size * count));
    if (written < 0 || size == 0)
        return 0;
    return static_cast<std::size_t>(written) / size;
}

int CFirmwareTransfer::ReportTransferProgress(void* transfer, curl_off_t downloadTotal, curl_off_t downloaded,
                                              curl_off_t, curl_off_t)
{
    static_cast<CFirmwareTransfer*>(transfer)->reportTransfer(downloadTotal, downloaded);
    return 0; // never aborts the transfer, not even once the window is cancelled
}

void CFirmwareTransfer::reportTransfer(curl_off_t downloadTotal, curl_off_t downloaded)
{
    double percent;
    if (downloadTotal != 0) {
        percent = static_cast<double>(downloaded) * 100.0 / static_cast<double>(downloadTotal);
    } else {
        percent = 5.0 * m_fallbackCounter;
        ++m_fallbackCounter;
    }
    m_progress.Transfer(static_cast<int>(percent + 0.5));
}

} // namespace kp
