// The firmware update against the tools a user would otherwise take, on the
// same machine in one run: the download of a 50 MB package from a local FTP
// server (against the curl command line) and its installation, unpacking
// and copying onto a card folder (against unzip plus cp -r).
#include "firmware/FirmwareInstaller.h"
#include "firmware/FirmwareTransfer.h"

#include "firmware/FtpServer.h"
#include "firmware/PackageBuilder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

constexpr kp::FirmwareVersion kVersion{1, 0, 0};
constexpr int kFiles = 5;
constexpr int kFileSize = 13 << 20; // compresses to about 50 MB in all

// A package like a real one: a few large, poorly compressible images in the
// package's top-level folder.
struct Fixture {
    QTemporaryDir serverRoot;
    QTemporaryDir work;
    QString packagePath;
    qint64 packageSize = 0;
    std::unique_ptr<kptest::FtpServer> server;

    Fixture()
    {
        const QString folder = serverRoot.path() + QStringLiteral("/downloads/TK310/");
        QDir().mkpath(folder);
        packagePath = folder + kp::FirmwarePackageName(kVersion);
        std::vector<QByteArray> images;
        std::vector<kptest::PackageEntry> entries;
        const std::string top = kp::FirmwarePackageFolderName(kVersion).toStdString() + "/";
        quint32 x = 12345;
        for (int f = 0; f < kFiles; ++f) {
            QByteArray image(kFileSize, Qt::Uninitialized);
            for (char& c : image) {
                x = x * 1664525u + 1013904223u;
                c = static_cast<char>(x >> 26 | 0x40); // 64 symbols: deflate keeps about 3/4
            }
            entries.push_back({top + "image" + std::to_string(f) + ".bin", image});
        }
        if (!kptest::WritePackage(packagePath, entries))
            qFatal("cannot build the package");
        packageSize = QFileInfo(packagePath).size();
        server = std::make_unique<kptest::FtpServer>(kptest::FtpServer::Options{serverRoot.path()});
        if (!server->IsRunning())
            qFatal("cannot start the FTP server");
    }

    QByteArray PackageUrl() const
    {
        return QStringLiteral("ftp://%1/downloads/TK310/%2")
            .arg(server->Host(), kp::FirmwarePackageName(kVersion))
            .toLatin1();
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

// Wall time (the tools run as processes of their own); the machine is shared,
// so the comparison takes the median of several repetitions.
void Measured(benchmark::internal::Benchmark* b)
{
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Repetitions(7)->ReportAggregatesOnly(true);
}

// The program pumps its windows' events while it transfers.
class PumpingProgress : public kp::Progress {
public:
    void SetPos(int) override { }
    void PumpPendingMessages() override { QCoreApplication::processEvents(); }
    void SetStatusText(const QString&) override { }
    bool IsCancelled() const override { return false; }
    void EnableCancel(bool) override { }
};

bool runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void BM_Download_CurlCommandLine(benchmark::State& state)
{
    Fixture& f = fixture();
    const QString target = f.work.path() + QStringLiteral("/curl-download.zip");
    const kptest::FtpServer::Options& login = f.server->Settings();
    for (auto _ : state) {
        if (!runTool(QStringLiteral("curl"),
                     {QStringLiteral("-sS"), QStringLiteral("-u"), login.user + u':' + login.password,
                      QStringLiteral("-o"), target, QString::fromLatin1(f.PackageUrl())}))
            state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(state.iterations() * f.packageSize);
    QFile::remove(target);
}
BENCHMARK(BM_Download_CurlCommandLine)->Apply(Measured);

void BM_Download_KovParlex(benchmark::State& state)
{
    Fixture& f = fixture();
    const QString target = f.work.path() + QStringLiteral("/download.zip");
    const kptest::FtpServer::Options& login = f.server->Settings();
    const kp::CurlGlobal curlGlobal;
    PumpingProgress progress;
    for (auto _ : state) {
        kp::FirmwareTransfer transfer(
            {f.server->Host(), QStringLiteral("/downloads/TK310/"), login.user, login.password},
            kp::FirmwareProgressReport(&progress, QStringLiteral("Scanning...")));
        if (!transfer.DownloadFirmwarePackage(target, f.PackageUrl()))
            state.SkipWithError("download failed");
    }
    state.SetBytesProcessed(state.iterations() * f.packageSize);
    QFile::remove(target);
}
BENCHMARK(BM_Download_KovParlex)->Apply(Measured);

// A temporary folder and a card folder for one installation benchmark. The
// package is put in place again before each run (not timed); the card holds
// the files of the run before, as a card being updated does.
struct InstallPlace {
    QString temp;
    QString card;
    QString package;
    QString folder;

    explicit InstallPlace(const QString& name)
        : temp(fixture().work.path() + u'/' + name + QStringLiteral("-temp/"))
        , card(fixture().work.path() + u'/' + name + QStringLiteral("-card/"))
        , package(temp + kp::FirmwarePackageName(kVersion))
        , folder(temp + kp::FirmwarePackageFolderName(kVersion))
    {
        QDir().mkpath(temp);
        QDir().mkpath(card);
    }
    ~InstallPlace()
    {
        QDir(temp).removeRecursively();
        QDir(card).removeRecursively();
    }
    void PutPackage() const
    {
        QDir(folder).removeRecursively();
        QFile::remove(package);
        QFile::copy(fixture().packagePath, package);
    }
};

void BM_Install_UnzipAndCp(benchmark::State& state)
{
    const InstallPlace place(QStringLiteral("unzip"));
    for (auto _ : state) {
        state.PauseTiming();
        place.PutPackage();
        state.ResumeTiming();
        if (!runTool(QStringLiteral("unzip"),
                     {QStringLiteral("-q"), QStringLiteral("-o"), place.package, QStringLiteral("-d"), place.temp}) ||
            !runTool(QStringLiteral("cp"), {QStringLiteral("-r"), place.folder + QStringLiteral("/."), place.card}))
            state.SkipWithError("unzip or cp failed");
    }
    state.SetBytesProcessed(state.iterations() * fixture().packageSize);
}
BENCHMARK(BM_Install_UnzipAndCp)->Apply(Measured);

// Unpacking, copying (each file written beside its destination, synced and
// renamed) and removing the package and its folder.
void BM_Install_KovParlex(benchmark::State& state)
{
    const InstallPlace place(QStringLiteral("install"));
    PumpingProgress progress;
    for (auto _ : state) {
        state.PauseTiming();
        place.PutPackage();
        state.ResumeTiming();
        if (kp::InstallFirmwarePackage(place.package, place.temp, kVersion, kp::FirmwareCard::At(place.card),
                                       kp::FirmwareProgressReport(&progress, QStringLiteral("Scanning..."))) !=
            kp::InstallOutcome::Installed)
            state.SkipWithError("installation failed");
    }
    state.SetBytesProcessed(state.iterations() * fixture().packageSize);
}
BENCHMARK(BM_Install_KovParlex)->Apply(Measured);

// Prints the runs as usual and then the two comparisons the goals are about,
// from the medians.
class ComparingReporter : public benchmark::ConsoleReporter {
public:
    ComparingReporter() : ConsoleReporter(OO_Tabular) { }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (!run.error_occurred && run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                m_median[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("package: %.1f MB\n", static_cast<double>(fixture().packageSize) / 1e6);
        compare("download throughput, ours / curl (goal >= 0.90)", "BM_Download_CurlCommandLine",
                "BM_Download_KovParlex");
        compare("installation time, ours / (unzip + cp -r) (goal <= 1.25)", "BM_Install_KovParlex",
                "BM_Install_UnzipAndCp");
    }

private:
    void compare(const char* what, const std::string& numerator, const std::string& denominator)
    {
        if (m_median.count(numerator) && m_median.count(denominator))
            std::printf("%s: %.2f\n", what, m_median[numerator] / m_median[denominator]);
    }

    std::map<std::string, double> m_median;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    ComparingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
