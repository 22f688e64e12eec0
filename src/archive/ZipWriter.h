#pragma once
// Writing a zip, crash-safe: the part of an export that needs libzip. It
// lives in a module (archive/export) loaded on the first export, so that
// starting the program does not map libzip and what it brings along.

#include "archive/ArchiveExport.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace kp::archive {

struct ZipWriteRequest {
    QString zipPath;
    // A text entry written first ("calls.csv"), compressed.
    QString textName;
    QByteArray text;
    // Files stored as they are: {name in the zip, file on disk}.
    QList<std::pair<QString, QString>> files;
    Progress* progress = nullptr; // may be null; its cancel stops the writing
};

struct ZipWriteResult {
    ExportResult::Outcome outcome = ExportResult::Outcome::Done;
    QString error; // Failed: why
};

class ZipWriter {
public:
    virtual ~ZipWriter() = default;
    // Writes the zip under a temporary name beside `zipPath`, syncs it and
    // renames it into place: the destination is never half-written, and a
    // cancel or a failure leaves it as it was.
    virtual ZipWriteResult Write(const ZipWriteRequest& request) = 0;
};

// Reading a zip made by an export, for a restore: its entries' names, a
// text entry whole, and a file entry streamed into an open file, each with a
// limit on what it may unpack to (a zip may claim little and hold much).
class ZipSource {
public:
    virtual ~ZipSource() = default;
    virtual bool Open(const QString& zipPath, QString* error) = 0;
    virtual QStringList Names() const = 0;
    virtual bool ReadText(const QString& name, qint64 limit, QByteArray* text, QString* error) = 0;
    virtual bool CopyTo(const QString& name, int fd, qint64 limit, QString* error) = 0;
};

inline constexpr char kExportModuleFileName[] = "libkovparlex-export.so";
inline constexpr char kCreateZipWriterSymbol[] = "kp_create_zip_writer";
using CreateZipWriterFunction = ZipWriter* (*)();
inline constexpr char kCreateZipSourceSymbol[] = "kp_create_zip_source";

// Loads the export module from beside the program (or `moduleFolder`), kept
// for the program's life; null with `error` saying why.
std::unique_ptr<ZipWriter> LoadZipWriter(QString* error, const QString& moduleFolder = {});
std::unique_ptr<ZipSource> LoadZipSource(QString* error, const QString& moduleFolder = {});

} // namespace kp::archive
