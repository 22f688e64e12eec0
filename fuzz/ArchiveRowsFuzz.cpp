// Fuzz target: an archive's database file as found on disk (but anything at
// all: a damaged page, another program's file), read as the Archive page and
// the listing read it, checked, and swept by an archiving run.
//
// Checks, besides the sanitizers' own: the listing never gives more calls
// than ids; every call read makes a CSV line; and a stored recording that
// the database cannot be shown not to name survives the archiving run (the
// sweep removes a file only after a whole, error-free read).

#include "FuzzSupport.h"

#include "archive/ArchiveFolder.h"
#include "archive/Archiver.h"
#include "archive/ArchiveReader.h"
#include "archive/ArchiveVerify.h"
#include "archive/CallsCsv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

// Qt's SQL drivers are plugins, which need the application object.
void EnsureApplication()
{
    static int argc = 1;
    static char name[] = "fuzz_archive_rows";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
}

// The name of the stored recording the seed archives hold (the bytes "x").
const QString kStored = QStringLiteral("2d711642b726b04401627ca9fbac32f5c8530fb1903cc4db02258717921a4881");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    EnsureApplication();
    const QString folder = kpfuzz::ScratchFolder() + QStringLiteral("/archive/");
    kpfuzz::EmptyFolder(folder);
    kpfuzz::WriteFile(kp::archive::DatabasePath(folder), kpfuzz::Bytes(data, size));
    QDir().mkpath(kp::archive::RecordingsFolder(folder));
    kpfuzz::WriteFile(kp::archive::RecordingsFolder(folder) + kStored, QByteArray("x"));

    {
        kp::archive::ArchiveReader reader;
        QString error;
        if (reader.Open(folder, &error)) {
            for (int column = 0; column < kp::archive::ArchiveColumnCount; ++column) {
                const QList<qint64> ids = reader.OrderedIds(column, column % 2 == 0, &error);
                const std::vector<kp::archive::ArchivedCall> calls = reader.Fetch(ids, &error);
                KP_FUZZ_CHECK(calls.size() <= std::size_t(ids.size()));
                for (const kp::archive::ArchivedCall& call : calls)
                    KP_FUZZ_CHECK(kp::ArchiveCsvLine(call, reader.RecordingPath(call)).endsWith('\n'));
            }
        }
    }
    (void)kp::archive::VerifyArchive(folder, false);

    // An archiving run of no calls: only its sweep works.
    kp::archive::ArchiveRequest request;
    request.archiveFolder = folder;
    request.lockTimeoutMs = 0;
    const kp::archive::ArchiveSummary summary = kp::archive::Archiver().Run(request);
    if (summary.outcome != kp::archive::ArchiveSummary::Outcome::Done)
        KP_FUZZ_CHECK(QFileInfo::exists(kp::archive::RecordingsFolder(folder) + kStored));
    return 0;
}
