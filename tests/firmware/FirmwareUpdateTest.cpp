// The whole update against a real FTP server on 127.0.0.1: listing, choice,
// download and installation, and the ways a server lets it down.
#include "firmware/FtpFirmwareUpdater.h"

#include "Common/LogFile.h"
#include "common/TestEnv.h"
#include "firmware/FtpServer.h"
#include "firmware/PackageBuilder.h"
#include "firmware/RecordingProgress.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Outcome = kp::FtpFirmwareUpdater::Outcome;

class FirmwareUpdate : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_serverRoot.isValid() && m_tmp.isValid() && m_card.isValid());
        packages = m_serverRoot.path() + QStringLiteral("/downloads/TK310/");
        ASSERT_TRUE(QDir().mkpath(packages));
        cardRoot = m_card.path() + u'/';
        m_savedTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
        updater.SetLimits(shortLimits());
    }
    void TearDown() override { qputenv("TMPDIR", m_savedTmp); }

    static kp::FirmwareLimits shortLimits()
    {
        kp::FirmwareLimits limits;
        limits.connectTimeout = 2s;
        limits.lowSpeedTime = 2s;
        return limits;
    }

    // A package whose FIRMWARE.BIN names its version, plus `extra` bytes.
    void addPackage(const QString& version, int extra = 0)
    {
        const std::string top = "TK310_V" + version.toStdString() + "_KOV/";
        QByteArray padding(extra, Qt::Uninitialized);
        quint32 x = 0x9e3779b9u;
        for (char& c : padding) {
            x = x * 1664525u + 1013904223u;
            c = static_cast<char>(x >> 24); // does not compress
        }
        ASSERT_TRUE(kptest::WritePackage(packages + QStringLiteral("TK310_V%1_KOV.zip").arg(version),
                                         {{top + "FIRMWARE.BIN", version.toUtf8()},
                                          {top + "voice/prompt.wav", "RIFF"},
                                          {top + "padding.bin", padding}}));
    }

    void addFile(const QString& name)
    {
        QFile f(packages + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a package");
    }

    kp::FirmwareServer serverOf(const kptest::FtpServer& server) const
    {
        return {server.Host(), QStringLiteral("/downloads/TK310/"), server.Settings().user, server.Settings().password};
    }

    Outcome run(const kp::FirmwareServer& server)
    {
        return updater.Run(server, cardRoot, &progress, QStringLiteral("Scanning..."));
    }

    QByteArray cardFirmware() const
    {
        QFile f(cardRoot + QStringLiteral("FIRMWARE.BIN"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The largest package file in the temporary folder right now (-1: none).
    qint64 packageOnDisk() const
    {
        qint64 largest = -1;
        QDirIterator it(m_tmp.path(), {QStringLiteral("*.zip")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            largest = std::max(largest, it.fileInfo().size());
        }
        return largest;
    }

    QStringList tempLeftovers() const
    {
        return QDir(m_tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    }

    kptest::FtpServer::Options options() const { return {m_serverRoot.path()}; }

    QTemporaryDir m_serverRoot;
    QTemporaryDir m_tmp;
    QTemporaryDir m_card;
    QByteArray m_savedTmp;
    QString packages;
    QString cardRoot;
    kp::FtpFirmwareUpdater updater;
    kptest::RecordingProgress progress;
};

TEST_F(FirmwareUpdate, NewestPackageIsInstalled)
{
    addPackage(QStringLiteral("1.2.10"));
    addPackage(QStringLiteral("1.10.2"));
    addPackage(QStringLiteral("0.99.99"));
    addFile(QStringLiteral(" TK310_V9.0.0_KOV.zip"));
    addFile(QStringLiteral("OLD_TK310_V9.9.9_KOV.zip"));
    addFile(QStringLiteral("readme.txt"));
    // Too large for an int: no name that could be asked for, so skipped.
    addFile(QStringLiteral("TK310_V2147483648.0.0_KOV.zip"));
    kptest::FtpServer server(options());
    ASSERT_TRUE(server.IsRunning());

    // The package arrives in a folder of the update's own, for the user only.
    QStringList privateFolders;
    progress.onPos = [&](int) {
        for (const QFileInfo& folder : QDir(m_tmp.path()).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (!privateFolders.contains(folder.fileName())) {
                privateFolders << folder.fileName();
                struct stat info { };
                ASSERT_EQ(::stat(QFile::encodeName(folder.filePath()).constData(), &info), 0);
                EXPECT_EQ(info.st_mode & 07777, 0700u);
            }
        }
    };
    EXPECT_EQ(run(serverOf(server)), Outcome::Finished);
    ASSERT_EQ(privateFolders.size(), 1);
    EXPECT_TRUE(privateFolders.front().startsWith(QStringLiteral("kovparlex-firmware-")));
    EXPECT_EQ(updater.BestVersion(), (kp::FirmwareVersion{1, 10, 2}));
    EXPECT_EQ(cardFirmware(), "1.10.2");
    EXPECT_TRUE(QFile::exists(cardRoot + QStringLiteral("voice/prompt.wav")));
    EXPECT_TRUE(tempLeftovers().isEmpty()) << tempLeftovers().join(u' ').toStdString();
    // Listing, download, installation (start, three entries, copy, delete).
    EXPECT_EQ(progress.statuses.size(), 2 + 6);
    for (const QString& status : progress.statuses) {
        EXPECT_EQ(status, QStringLiteral("Scanning..."));
    }
    // Cancel is offered from the start until the copy begins.
    EXPECT_EQ(progress.cancelOffered, (std::vector<bool>{true, false, false}));
}

TEST_F(FirmwareUpdate, NameWithFurtherExtensionCounts)
{
    addPackage(QStringLiteral("2.0.0"));
    addFile(QStringLiteral("TK310_V3.0.0_KOV.zip.sig"));
    kptest::FtpServer server(options());
    ASSERT_TRUE(server.IsRunning());

    // 3.0.0 is chosen, but only its signature exists: the download fails.
    EXPECT_EQ(run(serverOf(server)), Outcome::DownloadFailed);
    EXPECT_EQ(updater.BestVersion(), (kp::FirmwareVersion{3, 0, 0}));
    EXPECT_TRUE(cardFirmware().isEmpty());
    EXPECT_TRUE(tempLeftovers().isEmpty());
}

TEST_F(FirmwareUpdate, NoFirmwareOnTheServer)
{
    kptest::FtpServer server(options());
    ASSERT_TRUE(server.IsRunning());
    EXPECT_EQ(run(serverOf(server)), Outcome::NotFound);

    // Only 0.x.y versions count as none either.
    addPackage(QStringLiteral("0.9.9"));
    EXPECT_EQ(run(serverOf(server)), Outcome::NotFound);
    EXPECT_EQ(updater.BestVersion(), (kp::FirmwareVersion{0, 9, 9}));
    EXPECT_TRUE(cardFirmware().isEmpty());
    EXPECT_TRUE(tempLeftovers().isEmpty());
    EXPECT_EQ(kp::FtpFirmwareUpdater::OutcomeMessage(Outcome::NotFound), QStringLiteral("Firmware not found"));
}

TEST_F(FirmwareUpdate, SecondUpdateAsksForTheVersionFoundBefore)
{
    addPackage(QStringLiteral("1.4.0"));
    addPackage(QStringLiteral("1.5.0"));
    kptest::FtpServer server(options());
    ASSERT_TRUE(server.IsRunning());
    EXPECT_EQ(run(serverOf(server)), Outcome::Finished);
    EXPECT_EQ(cardFirmware(), "1.5.0");

    ASSERT_TRUE(QFile::remove(packages + QStringLiteral("TK310_V1.5.0_KOV.zip")));
    EXPECT_EQ(run(serverOf(server)), Outcome::DownloadFailed);
    EXPECT_EQ(updater.BestVersion(), (kp::FirmwareVersion{1, 5, 0}));
    EXPECT_EQ(cardFirmware(), "1.5.0");
    EXPECT_TRUE(tempLeftovers().isEmpty());
}

TEST_F(FirmwareUpdate, ListingFailuresAndThePasswordStaysSecret)
{
    addPackage(QStringLiteral("1.0.0"));
    kptest::FtpServer server(options());
    ASSERT_TRUE(server.IsRunning());

    QTemporaryDir logFolder;
    theLogFile.SetFolder(logFolder.path() + u'/');
    theLogFile.SetLevel(2);

    kp::FirmwareServer wrongPassword = serverOf(server);
    wrongPassword.password = QStringLiteral("Wr0ng-Secret");
    kp::FirmwareServer wrongFolder = serverOf(server);
    wrongFolder.folder = QStringLiteral("/downloads/TK999/");
    kp::FirmwareServer noHost = serverOf(server);
    noHost.host.clear();
    kp::FirmwareServer credentialsInHost = serverOf(server);
    credentialsInHost.host = QStringLiteral("someone:Host-Secret@127.0.0.1:1");

    // Each failure has its reason, which names the setting to look at and
    // never the login.
    const std::pair<kp::FirmwareServer, const char*> failures[] = {
        {wrongPassword, "refused the login (the settings FirmwareUser and FirmwarePassword)"},
        {wrongFolder, ""},
        {noHost, "No firmware server is set (FirmwareServer"},
        {credentialsInHost, ""},
    };
    const auto expectReason = [&](const char* expected) {
        const QString reason = updater.LastError();
        EXPECT_FALSE(reason.isEmpty());
        EXPECT_TRUE(reason.contains(QLatin1String(expected))) << reason.toStdString();
        for (const QString& secret :
             {wrongPassword.password, server.Settings().password, QStringLiteral("Host-Secret")})
            EXPECT_FALSE(reason.contains(secret)) << reason.toStdString();
    };
    for (const auto& [bad, reason] : failures) {
        SCOPED_TRACE(bad.host.toStdString() + bad.folder.toStdString());
        EXPECT_EQ(run(bad), Outcome::ListingFailed);
        expectReason(reason);
    }
    server.Stop();
    EXPECT_EQ(run(serverOf(server)), Outcome::ListingFailed); // nobody listens
    expectReason("");
    EXPECT_EQ(kp::FtpFirmwareUpdater::OutcomeMessage(Outcome::ListingFailed),
              QStringLiteral("Unable to download firmware"));
    EXPECT_TRUE(cardFirmware().isEmpty());

    theLogFile.SetLevel(0);
    const QString log = kptest::ReadLogLines(theLogFile.LogPath()).join(u'\n');
    EXPECT_TRUE(log.contains(QStringLiteral("ftp://127.0.0.1:%1/downloads/TK999/").arg(server.Port())));
    EXPECT_TRUE(log.contains(QStringLiteral("No firmware server is set (FirmwareServer")))
        << "the missing setting is named";
    for (const QString& secret : {wrongPassword.password, server.Settings().password, QStringLiteral("Host-Secret")}) {
        EXPECT_FALSE(log.contains(secret)) << log.toStdString();
    }
}

// TLS against servers that offer it, require it, or cannot do it, told from
// the server's own note of each command and whether its control channel was
// protected when the command came: the password never crosses in the clear
// to a server that could have protected it.
TEST_F(FirmwareUpdate, TlsIsUsedWheneverTheServerOffersIt)
{
    addPackage(QStringLiteral("2.0.1"));
    QTemporaryDir certificates;
    ASSERT_TRUE(kptest::FtpServer::MakeCertificate(certificates.path()));
    const QString serverPem = certificates.path() + QStringLiteral("/server.pem");
    const QString caPem = certificates.path() + QStringLiteral("/ca.pem");
    QTemporaryDir logs;
    // At the program's own level: errors only.
    theLogFile.SetFolder(logs.path() + u'/');
    theLogFile.SetLevel(1);
    using Tls = kp::FirmwareTls;
    enum class ServerTls { None, Offered, Required };
    struct Case {
        const char* name;
        ServerTls server;
        Tls setting;
        bool trustServer; // FirmwareCACertificate names the server's CA
        Outcome outcome;
        const char* pass;   // how PASS reached the server: "tls", "clear", or "" (never sent)
        const char* reason; // in the failure's reason
    };
    const Case cases[] = {
        {"offered, try", ServerTls::Offered, Tls::Try, true, Outcome::Finished, "tls", ""},
        {"required, try", ServerTls::Required, Tls::Try, true, Outcome::Finished, "tls", ""},
        {"required, require", ServerTls::Required, Tls::Require, true, Outcome::Finished, "tls", ""},
        {"none, try: the only way", ServerTls::None, Tls::Try, true, Outcome::Finished, "clear", ""},
        {"none, require", ServerTls::None, Tls::Require, true, Outcome::ListingFailed, "", "does not offer TLS"},
        {"offered, off", ServerTls::Offered, Tls::Off, true, Outcome::Finished, "clear", ""},
        {"required, off", ServerTls::Required, Tls::Off, true, Outcome::ListingFailed, "", ""},
        {"untrusted certificate, try", ServerTls::Offered, Tls::Try, false, Outcome::ListingFailed, "",
         "could not be verified"},
        {"untrusted certificate, require", ServerTls::Required, Tls::Require, false, Outcome::ListingFailed, "",
         "could not be verified"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(cardRoot).removeRecursively();
        QDir().mkpath(cardRoot);
        const QString commandLog = logs.path() + QStringLiteral("/commands-%1.log").arg(&c - cases);
        kptest::FtpServer::Options serverOptions = options();
        if (c.server != ServerTls::None)
            serverOptions.tlsCertificate = serverPem;
        serverOptions.tlsRequired = c.server == ServerTls::Required;
        serverOptions.commandLog = commandLog;
        kptest::FtpServer server(serverOptions);
        ASSERT_TRUE(server.IsRunning());

        kp::FirmwareServer settings = serverOf(server);
        settings.tls = c.setting;
        // Without a CA file the system's authorities judge: they know
        // nothing of a self-signed test certificate.
        settings.caCertificate = c.trustServer ? caPem : QString();
        EXPECT_EQ(run(settings), c.outcome) << updater.LastError().toStdString();
        EXPECT_TRUE(updater.LastError().contains(QLatin1String(c.reason))) << updater.LastError().toStdString();
        if (c.outcome == Outcome::Finished) {
            EXPECT_TRUE(updater.LastError().isEmpty());
        }
        server.Stop();

        QFile log(commandLog);
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QList<QByteArray> commands = log.readAll().split('\n');
        QByteArray pass;
        for (const QByteArray& line : commands) {
            if (line.startsWith("PASS "))
                pass = line.mid(5);
            // Every later command (listing, download) as well.
            if (c.server != ServerTls::None && c.setting != Tls::Off && line.startsWith("RETR ")) {
                EXPECT_EQ(line, "RETR tls");
            }
        }
        EXPECT_EQ(pass, QByteArray(c.pass)) << commands.join(' ').toStdString();
        // A login in the clear for want of TLS is the administrator's
        // business: the log says so, and only then.
        const QString logText = kptest::ReadLogLines(theLogFile.LogPath()).join(u'\n');
        EXPECT_EQ(logText.contains(QStringLiteral("the login went in the clear")),
                  c.server == ServerTls::None && c.setting == Tls::Try)
            << logText.toStdString();
        QFile::remove(theLogFile.LogPath());
    }
    theLogFile.SetLevel(0);
}

TEST_F(FirmwareUpdate, ServerDiesMidDownload)
{
    addPackage(QStringLiteral("1.0.0"), 6 << 20);
    kptest::FtpServer::Options slow = options();
    slow.bytesPerSecond = 4 << 20;
    kptest::FtpServer server(slow);
    ASSERT_TRUE(server.IsRunning());
    progress.onPos = [&](int position) {
        if (progress.statuses.size() == 2 && position >= 10 && server.IsRunning())
            server.Kill();
    };
    EXPECT_EQ(run(serverOf(server)), Outcome::DownloadFailed);
    EXPECT_FALSE(server.IsRunning());
    EXPECT_TRUE(cardFirmware().isEmpty());
    EXPECT_TRUE(tempLeftovers().isEmpty()) << "the partial package is removed";
    EXPECT_EQ(kp::FtpFirmwareUpdater::OutcomeMessage(Outcome::DownloadFailed),
              QStringLiteral("Failed to download firmware"));
}

TEST_F(FirmwareUpdate, StalledServerEndsTheUpdate)
{
    addPackage(QStringLiteral("1.0.0"), 6 << 20);
    kptest::FtpServer::Options slow = options();
    slow.bytesPerSecond = 4 << 20;
    kptest::FtpServer server(slow);
    ASSERT_TRUE(server.IsRunning());

    // Frozen before the update: the login never comes.
    server.Pause();
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(run(serverOf(server)), Outcome::ListingFailed);
    server.Resume();

    // Frozen in the middle of the download.
    progress = {};
    bool paused = false;
    progress.onPos = [&](int position) {
        if (progress.statuses.size() == 2 && position >= 10 && !paused) {
            server.Pause();
            paused = true;
        }
    };
    EXPECT_EQ(run(serverOf(server)), Outcome::DownloadFailed);
    EXPECT_TRUE(paused);
    EXPECT_LT(timer.elapsed(), 30000);
    EXPECT_TRUE(cardFirmware().isEmpty());
    EXPECT_TRUE(tempLeftovers().isEmpty());
}

TEST_F(FirmwareUpdate, ProgressOfTheTransfers)
{
    addPackage(QStringLiteral("1.0.0"), 1 << 20);
    kptest::FtpServer server(options());
    ASSERT_TRUE(server.IsRunning());
    // A report belongs to the phase whose status text was shown last; each
    // phase's last report is the next phase's opening 0.
    std::vector<int> listing;
    std::vector<int> download;
    progress.onPos = [&](int position) {
        if (progress.statuses.size() == 1)
            listing.push_back(position);
        else if (progress.statuses.size() == 2)
            download.push_back(position);
    };
    EXPECT_EQ(run(serverOf(server)), Outcome::Finished);
    ASSERT_GE(listing.size(), 2u);
    ASSERT_GE(download.size(), 2u);
    EXPECT_EQ(listing.back(), 0);
    EXPECT_EQ(download.back(), 0);
    listing.pop_back();
    download.pop_back();

    // A listing has no size: 5 points per report.
    for (std::size_t i = 0; i < listing.size(); ++i) {
        EXPECT_EQ(listing[i], 5 * static_cast<int>(i));
    }
    // Until the package's size is known the download goes on counting where
    // the listing stopped (the count starts afresh with each listing only);
    // then it shows the share downloaded, up to 100.
    std::size_t known = 0;
    while (known < download.size() && download[known] == 5 * static_cast<int>(listing.size() + known))
        ++known;
    ASSERT_LT(known, download.size());
    EXPECT_TRUE(std::is_sorted(download.begin() + static_cast<std::ptrdiff_t>(known), download.end()))
        << ::testing::PrintToString(download);
    EXPECT_EQ(download.back(), 100);
}

// Servers that never end, or end far too slowly, and packages too large for
// the limits or the disk: each ends the update in order, with the message of
// its phase, within its limit (made short here), leaving no temporary file
// and the card untouched.
TEST_F(FirmwareUpdate, LimitsEndTheUpdate)
{
    struct Case {
        const char* what;
        const char* behaviour;
        int bytesPerSecond;
        int packageBytes;
        std::function<void(kp::FirmwareLimits&)> limit;
        Outcome outcome;
        // What may stand on disk at most: the limit, and for the free-space
        // case what other programs may free meanwhile (tests run side by
        // side); its package is far larger than that.
        qint64 mostOnDisk = 1 << 20;
    };
    const Case cases[] = {
        {"a download trickling at 2 bytes a second", "trickle", 2, 3000,
         [](kp::FirmwareLimits& l) { l.lowSpeedTime = 1s; }, Outcome::DownloadFailed},
        {"a listing that never ends", "endless-listing", 0, 3000,
         [](kp::FirmwareLimits& l) { l.listingBytes = 64 << 10; }, Outcome::ListingFailed},
        {"a download that never ends, without a size", "endless-data", 0, 3000,
         [](kp::FirmwareLimits& l) { l.packageBytes = 1 << 20; }, Outcome::DownloadFailed},
        {"a package larger than the limit", "normal", 0, 2 << 20,
         [](kp::FirmwareLimits& l) { l.packageBytes = 1 << 20; }, Outcome::DownloadFailed},
        {"a package larger than the temporary folder's free space", "normal", 0, 64 << 20,
         [this](kp::FirmwareLimits& l) { l.spaceReserve = QStorageInfo(m_tmp.path()).bytesAvailable() - (1 << 20); },
         Outcome::DownloadFailed, 17 << 20},
        {"a slow server past the update's deadline", "normal", 1 << 20, 4 << 20,
         [](kp::FirmwareLimits& l) { l.deadline = 700ms; }, Outcome::DownloadFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(packages).removeRecursively();
        QDir().mkpath(packages);
        addPackage(QStringLiteral("1.0.0"), c.packageBytes);
        kptest::FtpServer::Options misbehaving = options();
        misbehaving.behaviour = QString::fromLatin1(c.behaviour);
        misbehaving.bytesPerSecond = c.bytesPerSecond;
        kptest::FtpServer server(misbehaving);
        ASSERT_TRUE(server.IsRunning());

        kp::FtpFirmwareUpdater fresh;
        kp::FirmwareLimits limits = shortLimits();
        // Without the limit under test each of these would run for half an
        // hour or for ever: here the deadline ends it, too late to pass.
        limits.deadline = 10s;
        c.limit(limits);
        fresh.SetLimits(limits);
        progress = {};
        const qint64 mostOnDisk = c.mostOnDisk;
        qint64 largestPackage = -1;
        progress.onPump = [&] {
            largestPackage = std::max(largestPackage, packageOnDisk());
            if (largestPackage > mostOnDisk)
                progress.cancelled = true; // failed already; do not fill the disk
        };

        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(fresh.Run(serverOf(server), cardRoot, &progress, QStringLiteral("Scanning...")), c.outcome);
        EXPECT_LT(timer.elapsed(), 8000);
        EXPECT_LE(largestPackage, mostOnDisk) << "never more than the limit on disk";
        EXPECT_TRUE(cardFirmware().isEmpty());
        EXPECT_TRUE(tempLeftovers().isEmpty()) << tempLeftovers().join(u' ').toStdString();
    }
}

// A cancel stops a transfer at once, also while the server is silent; the
// update then ends without a message and the card is untouched.
TEST_F(FirmwareUpdate, CancelStopsTheTransferAtOnce)
{
    addPackage(QStringLiteral("1.0.0"), 6 << 20);
    enum class When { ListingSilent, DownloadSilent, DownloadSending };
    for (const When when : {When::ListingSilent, When::DownloadSilent, When::DownloadSending}) {
        SCOPED_TRACE(static_cast<int>(when));
        kptest::FtpServer::Options slow = options();
        slow.bytesPerSecond = 2 << 20;
        kptest::FtpServer server(slow);
        ASSERT_TRUE(server.IsRunning());
        kp::FirmwareLimits patient = shortLimits();
        patient.connectTimeout = 30s; // a cancel that is not seen shows as a 30 s wait
        patient.lowSpeedTime = 30s;
        updater.SetLimits(patient);
        if (when == When::ListingSilent)
            server.Pause();

        progress = {};
        QElapsedTimer sinceCancel;
        int pumpsAfterPause = 0;
        progress.onPump = [&] {
            if (progress.cancelled)
                return;
            const bool downloading = progress.statuses.size() == 2 && packageOnDisk() > 0;
            if (when == When::DownloadSilent && downloading && pumpsAfterPause == 0)
                server.Pause();
            if (when == When::ListingSilent || (downloading && when == When::DownloadSilent))
                ++pumpsAfterPause;
            const bool now = when == When::DownloadSending ? downloading : pumpsAfterPause >= 5;
            if (now) {
                progress.cancelled = true;
                sinceCancel.start();
            }
        };
        EXPECT_EQ(run(serverOf(server)), Outcome::Cancelled);
        ASSERT_TRUE(sinceCancel.isValid());
        EXPECT_LT(sinceCancel.elapsed(), 2000);
        EXPECT_TRUE(kp::FtpFirmwareUpdater::OutcomeMessage(Outcome::Cancelled).isEmpty());
        server.Resume();
        EXPECT_TRUE(cardFirmware().isEmpty());
        EXPECT_TRUE(tempLeftovers().isEmpty());
    }
}

// A program killed during an update leaves its private folder behind; the
// next update removes such folders, but only its own kind, the user's, and
// none that a running update holds.
TEST_F(FirmwareUpdate, FoldersOfUpdatesThatAreGoneAreRemoved)
{
    addPackage(QStringLiteral("1.0.0"));
    kptest::FtpServer server(options());
    ASSERT_TRUE(server.IsRunning());

    const QString tmp = m_tmp.path() + u'/';
    const auto makeFolder = [&](const QString& name) {
        EXPECT_TRUE(QDir().mkpath(tmp + name));
        QFile partial(tmp + name + QStringLiteral("/TK310_V1.0.0_KOV.zip"));
        EXPECT_TRUE(partial.open(QIODevice::WriteOnly));
        partial.write("partial download");
    };
    makeFolder(QStringLiteral("kovparlex-firmware-Ab3dE9")); // its update was killed
    makeFolder(QStringLiteral("kovparlex-firmware-Zz9Zz9")); // its update still runs
    makeFolder(QStringLiteral("kovparlex-firmware-kept"));   // not a name the update makes
    makeFolder(QStringLiteral("other-Ab3dE9"));
    QTemporaryDir outside(m_serverRoot.path() + QStringLiteral("/outside-XXXXXX"));
    QFile precious(outside.path() + QStringLiteral("/precious.txt"));
    ASSERT_TRUE(precious.open(QIODevice::WriteOnly));
    precious.write("user data");
    precious.close();
    ASSERT_TRUE(QFile::link(outside.path(), tmp + QStringLiteral("kovparlex-firmware-Lnk123")));

    const int held = ::open(QFile::encodeName(tmp + QStringLiteral("kovparlex-firmware-Zz9Zz9")).constData(),
                            O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    EXPECT_EQ(run(serverOf(server)), Outcome::Finished);
    ::close(held);
    QStringList left = tempLeftovers();
    left.sort();
    EXPECT_EQ(left.join(u' ').toStdString(),
              "kovparlex-firmware-Lnk123 kovparlex-firmware-Zz9Zz9 kovparlex-firmware-kept other-Ab3dE9");
    EXPECT_TRUE(QFile::exists(outside.path() + QStringLiteral("/precious.txt")));

    // Once its holder has gone, the next update takes that one too.
    EXPECT_EQ(run(serverOf(server)), Outcome::Finished);
    EXPECT_FALSE(tempLeftovers().contains(QStringLiteral("kovparlex-firmware-Zz9Zz9")));
}

} // namespace
