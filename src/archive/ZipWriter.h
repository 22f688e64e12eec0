#pragma once
// Writing a zip, crash-safe: the part of an export that needs libzip. It
// lives in a module (archive/export) loaded on the first export, so that
// starting the program does not map libzip and what it brings along.

#include "archive/ArchiveExport.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

namespace kp::archive {

struct ZipWriteRequest {
    QString zipPath;
    // A text entry written first ("calls.csv"), compressed.
    QString textName;
    QByteArray text;
    // Files stored as they are: {name in the zip, file on disk}.
    QList<std::pair<QString, QString>> files;
    const ExportProgress* progress = nullptr; // may be null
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

inline constexpr char kExportModuleFileName[] = "libkovparlex-export.so";
inline constexpr char kCreateZipWriterSymbol[] = "kp_create_zip_writer";
using CreateZipWriterFunction = ZipWriter* (*)();

// Loads the export module from beside the program (or `moduleFolder`), kept
// for the program's life; null with `error` saying why.
std::unique_ptr<ZipWriter> LoadZipWriter(QString* error, const QString& moduleFolder = {});

} // namespace kp::archive
