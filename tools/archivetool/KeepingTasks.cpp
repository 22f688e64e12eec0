#include "archivetool/KeepingTasks.h"

#include "archive/ArchiveFolder.h"
#include "archive/ArchiveTags.h"
#include "archive/CallsCsv.h"
#include "archive/KeepingCsv.h"
#include "archive/RecordingStore.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace kp::archivetool {

bool ParseCallIds(const ToolContext& context, const char* command, const QStringList& arguments, QList<qint64>* ids)
{
    ids->clear();
    for (const QString& argument : arguments) {
        bool ok = false;
        const qint64 id = argument.toLongLong(&ok);
        if (!ok || id <= 0 || argument.startsWith(u'+')) {
            Fail(context, QStringLiteral("%1: not a call's id: %2").arg(QLatin1String(command), argument), ExitUsage);
            return false;
        }
        if (!ids->contains(id))
            ids->append(id);
    }
    if (ids->isEmpty()) {
        Fail(context, QStringLiteral("%1: give the ids of the calls (list prints them)").arg(QLatin1String(command)),
             ExitUsage);
        return false;
    }
    return true;
}

int OpenArchiveToChange(const ToolContext& context, archive::ArchiveDatabase& db)
{
    const QString path = archive::DatabasePath(context.archiveFolder);
    if (!QFileInfo::exists(path))
        return Fail(context, QStringLiteral("there is no archive in %1").arg(context.archiveFolder));
    QString error;
    if (!db.Open(path, archive::ArchiveDatabase::Mode::Read, &error))
        return Fail(context, error);
    if (!db.IsWritable())
        return Fail(context,
                    QStringLiteral("%1 was made by a newer version of the program: it is not changed")
                        .arg(context.archiveFolder));
    return -1;
}

int FailedWrite(const ToolContext& context, const QString& error)
{
    // SQLite's words for SQLITE_BUSY.
    const bool busy = error.contains(QLatin1String("database is locked"));
    return Fail(context,
                busy ? QStringLiteral("the archive is busy: another program writes to it (%1)").arg(error) : error,
                busy ? ExitBusy : ExitFailed);
}

QString IdList(const QList<qint64>& ids)
{
    QStringList texts;
    for (const qint64 id : ids)
        texts << QString::number(id);
    return texts.join(QStringLiteral(", "));
}

int RefuseMissingCalls(const ToolContext& context, archive::ArchiveDatabase& db, const QList<qint64>& ids)
{
    QString error;
    const QList<qint64> found = archive::ExistingCalls(db.Connection(), ids, &error);
    if (!error.isEmpty())
        return Fail(context, error);
    const QSet<qint64> there(found.cbegin(), found.cend());
    QList<qint64> missing;
    for (const qint64 id : ids) {
        if (!there.contains(id))
            missing << id;
    }
    if (missing.isEmpty())
        return -1;
    return Fail(context, QStringLiteral("no call with the id %1 in the archive: nothing changed").arg(IdList(missing)));
}

QByteArray KeepingListHeader()
{
    QByteArray header = ArchiveCsvHeaderLine();
    header.chop(1);
    return "Id," + header + KeepingCsvHeader() + '\n';
}

QByteArray KeepingListLine(const ToolContext& context, const archive::ArchivedCall& call)
{
    const QString stored = call.HasRecording() && archive::RecordingStore::IsStoredName(call.recordingSha256)
        ? QDir(archive::RecordingsFolder(context.archiveFolder)).absoluteFilePath(call.recordingSha256)
        : QString();
    QByteArray line = ArchiveCsvLine(call, stored);
    line.chop(1);
    return QByteArray::number(call.id) + ',' + line + KeepingCsvFields(call) + '\n';
}

} // namespace kp::archivetool
