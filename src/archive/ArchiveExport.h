#pragma once
// Handing archived calls on: one zip with "calls.csv" (the columns of the
// command line's archive listing, the last naming each recording inside the
// zip) and the recordings under unique names in "recordings/". The zip is
// written beside its destination under a temporary name, synced and renamed
// into place, so the destination is never half-written, and a cancel or a
// failure leaves it as it was.

#include "platform/Progress.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <utility>

namespace kp::archive {

class ArchiveReader;

struct ExportResult {
    enum class Outcome { Done, Cancelled, Failed };
    Outcome outcome = Outcome::Done;
    int calls = 0;
    int recordings = 0;
    // The calls left out because their stored recording is missing or fails
    // the quick check (not a plain file, or not of its size): one line each,
    // naming the call and why.
    QStringList leftOut;
    QString error; // Failed: why
};

// An exported zip: the CSV's name, its last column, and the folder of the
// recordings in it.
inline constexpr char kCsvInZip[] = "calls.csv";
inline constexpr char kRecordingInZipColumn[] = "Recording in Zip";
inline constexpr char kRecordingsInZipFolder[] = "recordings/";

// Exports the calls with `ids` (in that order) from `reader`'s archive to
// the zip at `zipPath`. The zip is written by the export module, found
// beside the program (or in `moduleFolder`). While it is written the share
// done goes to `progress` (may be null), whose cancel stops the export.
ExportResult ExportArchivedCalls(ArchiveReader& reader, const QList<qint64>& ids, const QString& zipPath,
                                 Progress* progress = nullptr, const QString& moduleFolder = {});

// The last step of the exports of either store: the zip of `csv` and of
// `recordings` ({name in the zip, file on disk}) written by the export
// module (beside the program, or in `moduleFolder`), with the share done
// going to `progress` (may be null). `result` gets the outcome, and when it
// is written, `calls` and the recordings' number.
ExportResult WriteExportZip(ExportResult result, const QString& zipPath, const QByteArray& csv,
                            const QList<std::pair<QString, QString>>& recordings, int calls, Progress* progress,
                            const QString& moduleFolder);

// The name of a call's recording in the zip: the card file's own name
// ("rec001.wav"), made unique among `taken` (compared without case, since
// the zip may be unpacked on a file system that ignores it) as
// "rec001 (2).wav". Control characters become '_', so that no entry name
// carries them to a file system or a terminal. Adds the name to `taken`.
QString UniqueRecordingName(const QString& cardFileName, qint64 id, QSet<QString>& taken);

} // namespace kp::archive
