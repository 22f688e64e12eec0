// Fuzz target: the text typed into the Archive page's search field (and
// `kovparlex-archive list --search`), run against a real archive.
//
// Checks, besides the sanitizers' own: the condition binds one value per
// placeholder (no user text reaches the SQL), and the query runs without a
// database error.

#include "FuzzSupport.h"

#include "archive/ArchiveFilter.h"
#include "archive/ArchiveFolder.h"
#include "archive/Archiver.h"
#include "archive/ArchiveReader.h"

#include <QCoreApplication>

namespace {

kp::archive::ArchiveReader& Reader()
{
    static int argc = 1;
    static char name[] = "fuzz_archive_search";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
    static kp::archive::ArchiveReader* reader = [] {
        const QString folder = kpfuzz::ScratchFolder() + QStringLiteral("/search-archive/");
        kp::archive::ArchiveRequest request; // no calls: the run makes the database
        request.archiveFolder = folder;
        kp::archive::Archiver().Run(request);
        auto* r = new kp::archive::ArchiveReader;
        r->Open(folder);
        return r;
    }();
    return *reader;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kp::archive::ArchiveReader& reader = Reader();
    kp::archive::ArchiveFilter filter;
    filter.search = QString::fromUtf8(kpfuzz::Bytes(data, size));
    const kp::archive::SqlCondition condition = kp::archive::FilterCondition(filter);
    KP_FUZZ_CHECK(condition.where.count(QLatin1Char('?')) == condition.values.size());
    QString error;
    (void)reader.OrderedIds(filter, int(size % kp::archive::ArchiveColumnCount), size % 2 == 0, &error);
    KP_FUZZ_CHECK(error.isEmpty());
    return 0;
}
