#pragma once
// Reads a firmware package (a zip archive) and extracts its entries one by
// one below a folder. Entry names come from outside: a name that is absolute,
// has a ".." component or would pass through a symbolic link, and an entry
// that is itself a symbolic link, is skipped and logged, so nothing is ever
// written outside the folder. The archive library's diagnostics go to the
// log as trace lines. An entry never yields more than the uncompressed size
// the archive declares for it: one that expands beyond it is damaged (or a
// bomb) and its extraction fails before the excess is written.

#include <QString>

#include <cstdint>

struct zip;

namespace kp {

class FirmwarePackage {
public:
    enum class Extraction {
        Extracted,
        Skipped,      // unsafe name or a link: nothing written
        ArchiveError, // the package cannot be read (damaged, truncated, unsupported)
        WriteError,   // the extracted file cannot be written whole
    };

    FirmwarePackage() = default;
    ~FirmwarePackage();
    FirmwarePackage(const FirmwarePackage&) = delete;
    FirmwarePackage& operator=(const FirmwarePackage&) = delete;

    // False when the file is missing or is not a readable zip archive.
    bool Open(const QString& path);
    void Close();

    std::int64_t EntryCount() const;
    // What the entries declare they unpack to, together; -1 when an entry's
    // size cannot be read.
    std::int64_t DeclaredUnpackedSize() const;

    // Extracts entry `index` below `folder`: its stored path is reproduced
    // there, folders are created as needed, an existing file is replaced.
    Extraction ExtractEntry(std::int64_t index, const QString& folder);

private:
    Extraction ExtractFile(std::int64_t index, const QString& name, const QString& target);
    bool IsSymbolicLink(std::int64_t index);

    zip* m_archive = nullptr;
    QString m_path;
};

} // namespace kp
