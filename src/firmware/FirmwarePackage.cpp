/*
 * Wraps a libzip archive handle and turns its entries into files on disk. The handle is owned here
 * from Open() to Close(), and its being null is what marks the package as closed. Each extraction
 * runs its checks in a fixed order, link, then path, then folder or file, so that nothing is
 * created for an entry that is to be skipped. File contents then pass through one buffer, with the
 * running total compared to the declared size before each write.
 */
#include "firmware/FirmwarePackage.h"

#include "Common/LogFile.h"
#include "platform/SafePath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <sys/stat.h>

#include <climits>
#include <memory>
#include <vector>

namespace kp {
namespace {

constexpr std::size_t kChunk = 1 << 20;

// Lets a unique_ptr close the entry on each of the early returns in ExtractFile().
struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

bool isFolderName(const QString& name)
{
    return name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\'));
}

} // namespace

FirmwarePackage::~FirmwarePackage()
{
    Close();
}

bool FirmwarePackage::Open(const QString& path)
{
    // Releases an archive opened earlier, so the object can be used again without leaking its
    // handle.
    Close();
    m_path = path;
    int code = 0;
    m_archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!m_archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        LOG_TRACE("Cannot open the firmware package %s: %s", path, zip_error_strerror(&error));
        zip_error_fini(&error);
        return false;
    }
    return true;
}

// May be called repeatedly: the pointer is cleared, so the destructor does nothing after an
// explicit call.
void FirmwarePackage::Close()
{
    if (m_archive) {
        zip_discard(m_archive); // read only: nothing to write back
        m_archive = nullptr;
    }
}

std::int64_t FirmwarePackage::EntryCount() const
{
    return m_archive ? zip_get_num_entries(m_archive, 0) : 0;
}

// Gives 0 for a closed or empty package. One entry without a known size spoils the whole sum,
// because a partial total would look smaller than the package is.
std::int64_t FirmwarePackage::DeclaredUnpackedSize() const
{
    std::int64_t total = 0;
    for (std::int64_t i = 0; i < EntryCount(); ++i) {
        zip_stat_t st;
        // A successful call may still leave the size unset; the valid bit tells whether it can be
        // used.
        if (zip_stat_index(m_archive, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
            return -1;
        // Saturates: a declared size near 2^64 is as refused as the sum.
        total = st.size > static_cast<zip_uint64_t>(INT64_MAX - total) ? INT64_MAX
                                                                       : total + static_cast<std::int64_t>(st.size);
    }
    return total;
}

// For entries made on Unix the upper 16 bits of the attributes hold the file mode: 0xA1FF0000
// shifted by 16 gives 0xA1FF, whose type bits 0xA000 mean a link. If the attributes cannot be read
// the entry counts as no link, and its data would go into an ordinary file.
bool FirmwarePackage::IsSymbolicLink(std::int64_t index)
{
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(m_archive, static_cast<zip_uint64_t>(index), 0, &system, &attributes) != 0)
        return false;
    return system == ZIP_OPSYS_UNIX && S_ISLNK(attributes >> 16);
}

FirmwarePackage::Extraction FirmwarePackage::ExtractEntry(std::int64_t index, const QString& folder)
{
    if (!m_archive)
        return Extraction::ArchiveError;
    // With this flag libzip hands the name back as UTF-8, which the conversion below relies on.
    const char* rawName = zip_get_name(m_archive, static_cast<zip_uint64_t>(index), ZIP_FL_ENC_GUESS);
    if (!rawName) {
        LOG_TRACE("Cannot read entry %d of the firmware package %s: %s", static_cast<int>(index), m_path,
                  zip_strerror(m_archive));
        return Extraction::ArchiveError;
    }
    const QString name = QString::fromUtf8(rawName);
    if (IsSymbolicLink(index)) {
        LOG_TRACE("Firmware package entry %s is a symbolic link: skipped", name);
        return Extraction::Skipped;
    }
    // An empty result is the refusal; otherwise this is the full path to write to.
    const QString target = ResolveUnderRoot(folder, name);
    if (target.isEmpty()) {
        LOG_TRACE("Firmware package entry %s leads outside its folder: skipped", name);
        return Extraction::Skipped;
    }
    if (isFolderName(name)) {
        QDir().mkpath(target); // a failure shows when a file inside it is written
        return Extraction::Extracted;
    }
    return ExtractFile(index, name, target);
}

FirmwarePackage::Extraction FirmwarePackage::ExtractFile(std::int64_t index, const QString& name, const QString& target)
{
    zip_stat_t st;
    if (zip_stat_index(m_archive, static_cast<zip_uint64_t>(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
        LOG_TRACE("Cannot read the size of firmware package entry %s: %s", name, zip_strerror(m_archive));
        return Extraction::ArchiveError;
    }
    // Opened before the target is touched, so an entry that cannot be opened leaves an existing
    // file in place.
    std::unique_ptr<zip_file_t, ZipFileCloser> entry(zip_fopen_index(m_archive, static_cast<zip_uint64_t>(index), 0));
    if (!entry) {
        LOG_TRACE("Cannot read firmware package entry %s: %s", name, zip_strerror(m_archive));
        return Extraction::ArchiveError;
    }
    // The archive need not list a folder before the files in it, or at all.
    QDir().mkpath(QFileInfo(target).path());
    // Replace by removing first: the new file never writes through an old
    // one (nor into the package being read, should an entry share its name).
    if (QFileInfo(target).isFile())
        QFile::remove(target);
    QFile out(target);
    // NewOnly makes the open fail if anything still stands at the path, such as a folder or a file
    // that could not be removed. Unbuffered makes a full disk show in the result of write() below.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        LOG_TRACE("Cannot write %s: %s", target, out.errorString());
        return Extraction::WriteError;
    }
    std::vector<char> buffer(kChunk);
    zip_uint64_t unpacked = 0;
    for (;;) {
        // Returns 0 at the end of the entry and a negative value for damaged data.
        const zip_int64_t got = zip_fread(entry.get(), buffer.data(), buffer.size());
        if (got < 0) {
            LOG_TRACE("Cannot read firmware package entry %s: %s", name, zip_file_strerror(entry.get()));
            return Extraction::ArchiveError;
        }
        if (got == 0)
            break;
        unpacked += static_cast<zip_uint64_t>(got);
        // If 10 bytes are declared and the first read yields 12, the extraction ends here with
        // none of them written.
        if (unpacked > st.size) {
            LOG_TRACE("Firmware package entry %s unpacks to more than the %s bytes it declares", name,
                      QString::number(st.size));
            return Extraction::ArchiveError;
        }
        // A short write counts as a failure too.
        if (out.write(buffer.data(), got) != got) {
            LOG_TRACE("Cannot write %s: %s", target, out.errorString());
            return Extraction::WriteError;
        }
    }
    return Extraction::Extracted;
}

} // namespace kp
