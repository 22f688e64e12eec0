/*
 * Copies the recordings of the given calls from the server into a temporary folder, builds the CSV
 * line of each call on the way, and hands both to the zip writer. The writer is called only once
 * all the copies are made, so a failure or a cancel while reading leaves no zip begun. The folder
 * object owns the copies and removes them on each way out.
 */
#include "archive/CoreOnly.h"

#include "archive/server/ServerExport.h"

#include "archive/CallsCsv.h"
#include "archive/server/ServerCallStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <optional>

namespace kp::archive {

ExportResult ExportServerCalls(ServerCallStore& store, const QList<qint64>& ids, const QString& zipPath,
                               Progress* progress, const QString& moduleFolder)
{
    ExportResult result;
    auto fail = [&result](const QString& error) {
        result.outcome = ExportResult::Outcome::Failed;
        result.error = error;
        return result;
    };
    QString error;
    const std::vector<ArchivedCall> calls = store.Fetch(ids, &error);
    // Judged by the error text, since an empty list by itself does not tell a failure from no
    // calls.
    if (!error.isEmpty())
        return fail(error);
    // Beside the zip (the user's own folder, the same disk), else the
    // temporary folder; private (0700) either way.
    auto folder = std::make_unique<QTemporaryDir>(QFileInfo(zipPath).absolutePath() +
                                                  QStringLiteral("/.kovparlex-export-XXXXXX"));
    if (!folder->isValid())
        folder = std::make_unique<QTemporaryDir>();
    if (!folder->isValid())
        return fail(QStringLiteral("no folder for the recordings: %1").arg(folder->errorString()));

    QByteArray csv = ArchiveCsvHeaderLine(kRecordingInZipColumn);
    QSet<QString> taken;
    QList<std::pair<QString, QString>> recordings;
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const ArchivedCall& call = calls[i];
        QString inZip;
        if (call.HasRecording()) {
            std::unique_ptr<QIODevice> source = store.OpenRecording(call, RecordingUse::Export, &error);
            if (!source)
                return fail(error);
            // The copy is named by the call's id, which is always fit for a file name; the call's
            // own file name is used only inside the zip. The file closes at the end of this block,
            // before the zip writer reads it.
            QFile copy(folder->filePath(QString::number(call.id)));
            if (!copy.open(QIODevice::WriteOnly))
                return fail(copy.errorString());
            while (!source->atEnd()) {
                const qint64 got = source->read(buffer.data(), buffer.size());
                if (got < 0)
                    return fail(source->errorString());
                if (copy.write(buffer.constData(), got) != got)
                    return fail(copy.errorString());
            }
            inZip = QLatin1String(kRecordingsInZipFolder) + UniqueRecordingName(call.fileName, call.id, taken);
            recordings.append({inZip, copy.fileName()});
        }
        csv += ArchiveCsvLine(call, inZip);
        // The reading is half of the work.
        if (progress) {
            // With four calls the bar stands at 12 after the first (12.5 cut down) and at 50 after
            // the last.
            progress->SetPos(int(0.5 * double(i + 1) / double(calls.size()) * 100));
            progress->PumpPendingMessages();
            if (progress->IsCancelled()) {
                result.outcome = ExportResult::Outcome::Cancelled;
                return result;
            }
        }
    }
    std::optional<ProgressPart> second; // the writing is the other half
    if (progress)
        second.emplace(*progress, 50, 50);
    // folder is still alive during this call; the writer needs the copies listed in recordings.
    return WriteExportZip(std::move(result), zipPath, csv, recordings, int(calls.size()), second ? &*second : nullptr,
                          moduleFolder);
}

} // namespace kp::archive
