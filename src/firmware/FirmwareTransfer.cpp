#include "firmware/FirmwareTransfer.h"

#include "Common/LogFile.h"
#include "platform/AnsiCodePage.h"
#include "platform/Failure.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStorageInfo>
#include <QUrl>

#include <algorithm>
#include <memory>

namespace kp {
namespace {

// How long the transfer waits for the network before the progress display
// gets its turn again: often enough for Escape and painting to feel
// immediate, even while a server sends nothing.
constexpr int kPumpIntervalMs = 50;

struct EasyHandleDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using EasyHandle = std::unique_ptr<CURL, EasyHandleDeleter>;

struct MultiHandleDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiHandleDeleter>;

// The download's output file, opened when the first data arrive.
struct DownloadTarget {
    QString path;
    QFile file;
    qint64 limit = 0;
    qint64 written = 0;
    bool opened = false;
    bool openFailed = false;
    bool tooLarge = false;
};

QString errorText(int code)
{
    return code < 0 ? QStringLiteral("no transfer handle")
                    : QString::fromUtf8(curl_easy_strerror(static_cast<CURLcode>(code)));
}

// What a package may take in `folder`: the package limit, but never so much
// that the disk is left with less than the reserve.
qint64 packageAllowance(const QString& folder, const FirmwareLimits& limits)
{
    const QStorageInfo storage(folder);
    if (!storage.isValid())
        return limits.packageBytes;
    return std::min(limits.packageBytes, storage.bytesAvailable() - limits.spaceReserve);
}

} // namespace

QString LoggableUrl(const QByteArray& url)
{
    return QUrl::fromEncoded(url).toString(QUrl::RemoveUserInfo);
}

FirmwareTransfer::FirmwareTransfer(FirmwareServer server, FirmwareProgressReport progress, FirmwareLimits limits)
    : m_server(std::move(server))
    , m_user(ToAnsi(m_server.user))
    , m_password(ToAnsi(m_server.password))
    , m_caCertificate(QFile::encodeName(m_server.caCertificate))
    , m_progress(std::move(progress))
    , m_limits(limits)
    , m_deadline(limits.deadline)
{ }

QByteArray FirmwareTransfer::FolderUrl() const
{
    return "ftp://" + ToAnsi(m_server.host) + ToAnsi(m_server.folder);
}

QByteArray FirmwareTransfer::PackageUrl(const FirmwareVersion& version) const
{
    return FolderUrl() + ToAnsi(FirmwarePackageName(version));
}

bool FirmwareTransfer::SetCommonOptions(CURL* curl, const QByteArray& url)
{
    const qint64 remaining = m_deadline.remainingTime();
    if (remaining == 0)
        return false;
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &FirmwareTransfer::ReportTransferProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(curl, CURLOPT_USERNAME, m_user.constData());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, m_password.constData());
    // AUTH TLS before USER, so that the login never goes in the clear to a
    // server that can do better; the certificate is checked whenever TLS is
    // used (libcurl's defaults, set here so that nothing can loosen them).
    m_curlError[0] = '\0';
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, m_curlError);
    const long useSsl = m_server.tls == FirmwareTls::Require ? CURLUSESSL_ALL
        : m_server.tls == FirmwareTls::Try                   ? CURLUSESSL_TRY
                                                             : CURLUSESSL_NONE;
    curl_easy_setopt(curl, CURLOPT_USE_SSL, useSsl);
    curl_easy_setopt(curl, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!m_caCertificate.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, m_caCertificate.constData());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_limits.connectTimeout.count()));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, m_limits.lowSpeedBytesPerSecond);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(m_limits.lowSpeedTime.count()));
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(m_limits.lowSpeedTime.count()));
    if (remaining > 0)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining));
    return true;
}

// Runs the transfer as the easy interface's perform would: libcurl is driven
// when the network has something or one of its timers is due, which calls the
// progress callback as often as perform does. In between, while the server
// is silent, the wait is cut into short slices in which the user interface
// is pumped, so that it paints and a cancel stops the transfer at once.
int FirmwareTransfer::Perform(CURL* curl)
{
    m_curl = curl;
    m_tlsSeen = false;
    const auto done = qScopeGuard([this] { m_curl = nullptr; });
    MultiHandle multi(curl_multi_init());
    if (!multi || curl_multi_add_handle(multi.get(), curl) != CURLM_OK)
        return -1;
    int running = 1;
    bool cancelled = false;
    CURLMcode status = curl_multi_perform(multi.get(), &running);
    while (running && status == CURLM_OK) {
        long due = -1;
        curl_multi_timeout(multi.get(), &due);
        int ready = 0;
        if (due != 0)
            status = curl_multi_poll(multi.get(), nullptr, 0,
                                     due < 0 ? kPumpIntervalMs : std::min<long>(due, kPumpIntervalMs), &ready);
        if (status != CURLM_OK)
            break;
        if (ready == 0 && due != 0 && curl_multi_timeout(multi.get(), &due) == CURLM_OK && due != 0) {
            m_progress.Pump();
            if (m_progress.Cancelled()) {
                cancelled = true;
                break;
            }
            continue;
        }
        status = curl_multi_perform(multi.get(), &running);
    }
    int result = cancelled ? CURLE_ABORTED_BY_CALLBACK : -1;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == curl)
            result = message->data.result;
    }
    if (status != CURLM_OK)
        LOG_TRACE("Firmware transfer: %s", curl_multi_strerror(status));
    curl_multi_remove_handle(multi.get(), curl);
    return result;
}

QString FirmwareTransfer::ReasonOf(int result, const char* what) const
{
    const QString detail = QString::fromUtf8(m_curlError).trimmed();
    QString reason;
    switch (result) {
    case CURLE_OK:
        // In the clear because the server offers no TLS: the administrator
        // may want to know.
        if (m_server.tls == FirmwareTls::Try && !m_tlsSeen)
            LOG_ERROR("Firmware %s: the server offers no TLS; the login went in the clear", what);
        return {};
    case CURLE_USE_SSL_FAILED:
        reason = QStringLiteral("The firmware server does not offer TLS, which the setting FirmwareTLS "
                                "requires.");
        break;
    case CURLE_PEER_FAILED_VERIFICATION:
        reason = QStringLiteral("The firmware server's certificate could not be verified (%1). A private "
                                "server's CA certificate is named by the setting FirmwareCACertificate.")
                     .arg(detail);
        break;
    case CURLE_SSL_CACERT_BADFILE:
        reason = QStringLiteral("The CA certificate file %1 (FirmwareCACertificate) could not be read.")
                     .arg(m_server.caCertificate);
        break;
    case CURLE_SSL_CONNECT_ERROR:
        reason = QStringLiteral("The TLS connection to the firmware server failed (%1).").arg(detail);
        break;
    case CURLE_LOGIN_DENIED:
        reason = QStringLiteral("The firmware server refused the login (the settings FirmwareUser and "
                                "FirmwarePassword)%1.")
                     .arg(detail.isEmpty() ? QString() : QStringLiteral(": ") + detail);
        break;
    case CURLE_ABORTED_BY_CALLBACK:
        return {}; // cancelled, or past the size limit: said elsewhere
    default:
        // Whatever else went wrong, in libcurl's words (never the login: the
        // URL it names carries none).
        reason = detail.isEmpty()
            ? QString::fromUtf8(curl_easy_strerror(CURLcode(result)))
            : QStringLiteral("%1 (%2)").arg(QString::fromUtf8(curl_easy_strerror(CURLcode(result))), detail);
        break;
    }
    LOG_TRACE("Firmware %s: %s", what, reason);
    return reason;
}

bool FirmwareTransfer::ListFirmwarePackages(FirmwareVersion& best, QString* error)
{
    m_fallbackCounter = 0;
    m_progress.Step(0);

    EasyHandle curl(curl_easy_init());
    const QByteArray url = FolderUrl();
    FirmwareListingParser parser(best);
    ListingSink listing{parser, m_limits.listingBytes};
    if (!curl || !SetCommonOptions(curl.get(), url)) {
        LOG_TRACE("Firmware listing of %s: no transfer (handle or time left)", LoggableUrl(url));
        return Fail(error, {});
    }
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &FirmwareTransfer::ParseFirmwareListing);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &listing);
    curl_easy_setopt(curl.get(), CURLOPT_DIRLISTONLY, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_NOBODY, 0L);
    const int result = Perform(curl.get());
    const QString reason = ReasonOf(result, "listing");
    curl.reset();

    if (result != CURLE_OK) {
        LOG_TRACE("Firmware listing of %s failed: %s", LoggableUrl(url),
                  listing.tooLong ? QStringLiteral("longer than %1 bytes").arg(listing.limit) : errorText(result));
        return Fail(error, reason);
    }
    parser.Finish();
    LOG_TRACE("Firmware listing of %s: newest version %d.%d.%d", LoggableUrl(url), best.major, best.minor, best.build);
    return true;
}

bool FirmwareTransfer::DownloadFirmwarePackage(const QString& localPath, const QByteArray& packageUrl, QString* error)
{
    m_progress.Step(0);

    DownloadTarget target;
    target.path = localPath;
    target.limit = packageAllowance(QFileInfo(localPath).absolutePath(), m_limits);
    if (target.limit <= 0) {
        LOG_TRACE("Firmware download to %s: no room for a package", localPath);
        return Fail(error, {});
    }
    EasyHandle curl(curl_easy_init());
    if (!curl || !SetCommonOptions(curl.get(), packageUrl)) {
        LOG_TRACE("Firmware download of %s: no transfer (handle or time left)", LoggableUrl(packageUrl));
        return Fail(error, {});
    }
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &FirmwareTransfer::WritePackageChunk);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &target);
    // A size the server announces is checked before any data arrive; the
    // write callback holds the line for a server that announces none.
    curl_easy_setopt(curl.get(), CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(target.limit));
    const int result = Perform(curl.get());
    const QString reason = ReasonOf(result, "download");
    curl.reset();

    if (target.opened)
        target.file.close();
    if (result != CURLE_OK) {
        const QString why = target.openFailed ? target.file.errorString()
            : target.tooLarge || result == CURLE_FILESIZE_EXCEEDED
            ? QStringLiteral("larger than %1 bytes").arg(target.limit)
            : errorText(result);
        LOG_TRACE("Firmware download of %s to %s failed: %s", LoggableUrl(packageUrl), localPath, why);
        QFile::remove(localPath);
        return Fail(error, reason);
    }
    LOG_TRACE("Firmware downloaded from %s to %s", LoggableUrl(packageUrl), localPath);
    return true;
}

std::size_t FirmwareTransfer::ParseFirmwareListing(char* data, std::size_t size, std::size_t count, void* sink)
{
    auto* target = static_cast<ListingSink*>(sink);
    const std::size_t bytes = size * count;
    target->received += static_cast<qint64>(bytes);
    if (target->received > target->limit) {
        target->tooLong = true;
        return 0; // not what was offered: the transfer fails
    }
    target->parser.Feed(data, bytes);
    return bytes;
}

std::size_t FirmwareTransfer::WritePackageChunk(char* data, std::size_t size, std::size_t count, void* target)
{
    auto* out = static_cast<DownloadTarget*>(target);
    const qint64 bytes = static_cast<qint64>(size * count);
    if (size == 0)
        return 0;
    if (out->written + bytes > out->limit) {
        out->tooLarge = true;
        return 0;
    }
    if (!out->opened) {
        out->file.setFileName(out->path);
        // Unbuffered: a failed write shows in this call's result.
        if (!out->file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
            out->openFailed = true;
            return 0;
        }
        out->opened = true;
    }
    const qint64 written = out->file.write(data, bytes);
    if (written < 0)
        return 0;
    out->written += written;
    return static_cast<std::size_t>(written) / size;
}

int FirmwareTransfer::ReportTransferProgress(void* transfer, curl_off_t downloadTotal, curl_off_t downloaded,
                                             curl_off_t, curl_off_t)
{
    auto* self = static_cast<FirmwareTransfer*>(transfer);
    self->ReportTransfer(downloadTotal, downloaded);
    // A cancel (Escape, the window closed, the program asked to end) stops
    // the transfer; nothing has reached the card yet.
    return self->m_progress.Cancelled() ? 1 : 0;
}

void FirmwareTransfer::ReportTransfer(curl_off_t downloadTotal, curl_off_t downloaded)
{
    // Asked while the connection lives: afterwards libcurl no longer tells.
    curl_tlssessioninfo* session = nullptr;
    if (!m_tlsSeen && m_curl && curl_easy_getinfo(m_curl, CURLINFO_TLS_SSL_PTR, &session) == CURLE_OK && session &&
        session->internals)
        m_tlsSeen = true;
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
