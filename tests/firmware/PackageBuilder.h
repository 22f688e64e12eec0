#pragma once
// Builds firmware packages (zip archives) for tests and benchmarks with the
// archive library itself, including entries no honest package holds.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <zip.h>

#include <sys/stat.h>

#include <string>
#include <vector>

namespace kptest {

struct PackageEntry {
    enum Kind { File, Folder, Link };
    std::string name;
    QByteArray data; // a file's content, or a link's target
    Kind kind = File;
};

// Writes a zip archive with `entries` (deflated) to `path`; an empty list
// gives the bare end record of an empty archive.
inline bool WritePackage(const QString& path, const std::vector<PackageEntry>& entries)
{
    if (entries.empty()) {
        QFile file(path);
        QByteArray end("PK\x05\x06", 4);
        end.append(18, '\0');
        return file.open(QIODevice::WriteOnly) && file.write(end) == end.size();
    }
    int code = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive)
        return false;
    for (const PackageEntry& entry : entries) {
        zip_int64_t index;
        if (entry.kind == PackageEntry::Folder) {
            index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            zip_source_t* source =
                zip_source_buffer(archive, entry.data.constData(), static_cast<zip_uint64_t>(entry.data.size()), 0);
            index =
                source ? zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) : -1;
            if (index < 0 && source)
                zip_source_free(source);
        }
        if (index < 0) {
            zip_discard(archive);
            return false;
        }
        if (entry.kind == PackageEntry::Link)
            zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
    }
    return zip_close(archive) == 0;
}

} // namespace kptest
