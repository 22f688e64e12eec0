/*
 * Turns a list of call ids into one zip in two steps. ExportArchivedCalls reads the calls, checks
 * their stored recordings and gathers the CSV text and the list of files in memory; WriteExportZip
 * then loads the writer module and hands it everything in one request. A call's CSV line and its
 * zip entry must carry the same name, so the name is settled before either is added.
 */
#include "archive/CoreOnly.h"

#include "archive/ArchiveExport.h"

#include "archive/ArchiveReader.h"
#include "archive/CallsCsv.h"
#include "archive/ZipWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <sys/stat.h>

namespace kp::archive {
namespace {

// Why a stored recording is not fit to hand on, or empty text: the quick
// check (a plain file, never a link, of the size its row says).
QString RecordingProblem(const QString& path, qint64 size)
{
    // lstat looks at the path itself, so a symbolic link fails the S_ISREG test below instead of
    // being judged by the file it points to.
    struct stat info { };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return QStringLiteral("is missing from the archive");
    if (!S_ISREG(info.st_mode))
        return QStringLiteral("is not a plain file in the archive");
    if (qint64(info.st_size) != size)
        return QStringLiteral("is damaged in the archive (%1 bytes, %2 expected)").arg(info.st_size).arg(size);
    return {};
}

} // namespace

QString UniqueRecordingName(const QString& cardFileName, qint64 id, QSet<QString>& taken)
{
    // Both kinds of separator are cut, whichever the card used: "A/B\rec001.wav" gives
    // "B\rec001.wav" and then "rec001.wav".
    QString name = cardFileName.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1);
    // Only the name's own characters: nothing that a zip tool could read as
    // a folder or a drive.
    name.replace(QLatin1Char(':'), QLatin1Char('_'));
    for (QChar& c : name) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            c = QLatin1Char('_');
    }
    // Tested after the cuts, since a path that ends in a separator leaves nothing. The id then
    // makes the name, as in "call-7.wav", which still goes through the check for uniqueness.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("call-%1.wav").arg(id);
    const QFileInfo info(name);
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    QString candidate = name;
    // The number goes before the last suffix: with "rec001.wav" taken, "REC001.wav" becomes
    // "REC001 (2).wav". The set holds case-folded names, so the look-up and the insert must both
    // fold.
    for (int n = 2; taken.contains(candidate.toCaseFolded()); ++n)
        candidate = QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(suffix);
    taken.insert(candidate.toCaseFolded());
    return candidate;
}

ExportResult ExportArchivedCalls(ArchiveReader& reader, const QList<qint64>& ids, const QString& zipPath,
                                 Progress* progress, const QString& moduleFolder)
{
    ExportResult result;
    auto fail = [&result](const QString& error) {
        result.outcome = ExportResult::Outcome::Failed;
        result.error = error;
        return result;
    };

    QString error;
    const std::vector<ArchivedCall> calls = reader.Fetch(ids, &error);
    if (!error.isEmpty())
        return fail(error);

    // The zip's entries, worked out before anything is written.
    QByteArray csv = ArchiveCsvHeaderLine(kRecordingInZipColumn);
    QSet<QString> taken;
    QList<std::pair<QString, QString>> recordings; // name in the zip, stored file
    for (const ArchivedCall& call : calls) {
        QString inZip;
        const QString stored = reader.RecordingPath(call);
        if (!stored.isEmpty()) {
            if (const QString problem = RecordingProblem(stored, call.recordingSize); !problem.isEmpty()) {
                result.leftOut << QStringLiteral("the call of %1 (%2): its recording %3")
                                      .arg(call.callTime,
                                           call.callerId.isEmpty() ? QStringLiteral("no caller id") : call.callerId,
                                           problem);
                // Passes over the CSV line too, so the list in the zip never names a recording
                // that is not there. A call without a stored recording does get its line, with an
                // empty name.
                continue;
            }
            inZip = QLatin1String(kRecordingsInZipFolder) + UniqueRecordingName(call.fileName, call.id, taken);
            recordings.append({inZip, stored});
        }
        csv += ArchiveCsvLine(call, inZip);
    }
    // Each call passed over added exactly one line to leftOut, so the difference is the number of
    // CSV lines: 9 calls read and 2 left out make 7. Ids that Fetch did not find are in neither
    // number.
    const int exported = int(calls.size()) - int(result.leftOut.size());
    return WriteExportZip(std::move(result), zipPath, csv, recordings, exported, progress, moduleFolder);
}

ExportResult WriteExportZip(ExportResult result, const QString& zipPath, const QByteArray& csv,
                            const QList<std::pair<QString, QString>>& recordings, int calls, Progress* progress,
                            const QString& moduleFolder)
{
    QString error;
    const std::unique_ptr<ZipWriter> writer = LoadZipWriter(&error, moduleFolder);
    if (!writer) {
        result.outcome = ExportResult::Outcome::Failed;
        result.error = error;
        return result;
    }
    ZipWriteRequest request;
    request.zipPath = zipPath;
    request.textName = QString::fromLatin1(kCsvInZip);
    request.text = csv;
    request.files = recordings;
    request.progress = progress;
    const ZipWriteResult written = writer->Write(request);
    result.outcome = written.outcome;
    result.error = written.error;
    // After a cancel or a failure the counts stay as they came in; leftOut is kept whatever the
    // outcome.
    if (written.outcome == ExportResult::Outcome::Done) {
        result.calls = calls;
        result.recordings = int(recordings.size());
    }
    return result;
}

} // namespace kp::archive
