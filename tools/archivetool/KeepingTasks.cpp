/*
 * Turns a keeping command's arguments into checked call ids, opens the archive they refer to and
 * reports why a change can't go ahead. A command parses the ids first, then opens the store, then
 * asks for the right and for missing calls, and only then writes. The two Refuse functions return
 * -1 to let the command go on and otherwise the exit status it has to return. OpenStoreToChange
 * signals failure with a null store and leaves the status in *exit. The list functions build CSV
 * lines from the plain call line and the keeping columns.
 */
#include "archivetool/KeepingTasks.h"

#include "archivetool/ArchiveStores.h"

#include "archive/ArchiveFolder.h"
#include "archive/ArchiveTags.h"
#include "archive/CallsCsv.h"
#include "archive/KeepingCsv.h"
#include "archive/LocalCallStore.h"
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
        // toLongLong takes a leading plus, so that is refused by the text itself: "12" passes,
        // while "+12", "0", "-3" and "12a" are reported. The first bad argument ends the parse,
        // with the ids before it still in the list.
        if (!ok || id <= 0 || argument.startsWith(u'+')) {
            Fail(context, QStringLiteral("%1: not a call's id: %2").arg(QLatin1String(command), argument), ExitUsage);
            return false;
        }
        // A repeated id is kept once, in its first place: 7 3 7 gives 7, 3. Commands count with
        // ids.size(), so a duplicate here would make their totals wrong.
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

int FailedWrite(const ToolContext& context, const QString& error)
{
    // SQLite's words for SQLITE_BUSY.
    const bool busy = error.contains(QLatin1String("database is locked"));
    // The status rests on matching SQLite's text, case included; an error worded otherwise ends as
    // ExitFailed with its own words.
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

std::unique_ptr<archive::CallStore> OpenStoreToChange(const ToolContext& context, int* exit, bool onlyToRead)
{
    // The checks below concern a local database file, so a server store returns before them.
    if (!context.server.isEmpty())
        return ConnectServer(context, exit);
    if (!QFileInfo::exists(archive::DatabasePath(context.archiveFolder))) {
        *exit = Fail(context, QStringLiteral("there is no archive in %1").arg(context.archiveFolder));
        return {};
    }
    auto store = std::make_unique<archive::LocalCallStore>(context.archiveFolder);
    QString error;
    if (!store->Open(&error)) {
        *exit = Fail(context, error);
        return {};
    }
    // With onlyToRead the test for a writable database is skipped, which lets a dry run read an
    // archive that a change would be refused on.
    if (!onlyToRead && !store->Reader().Database().IsWritable()) {
        *exit = Fail(context,
                     QStringLiteral("%1 was made by a newer version of the program: it is not changed")
                         .arg(context.archiveFolder));
        return {};
    }
    return store;
}

int RefuseWithoutRight(const ToolContext& context, archive::CallStore& store, KeepingRight right)
{
    // A local store has no roles to ask, so it is let through before Rights() is called.
    if (!store.IsServer())
        return -1;
    const archive::StoreRights rights = store.Rights();
    switch (right) {
    case KeepingRight::Tag:
        return rights.tag ? -1 : Fail(context, QStringLiteral("not allowed: %1").arg(rights.whyNotTag), ExitNotAllowed);
    case KeepingRight::Protect:
        return rights.protect
            ? -1
            : Fail(context, QStringLiteral("not allowed: %1").arg(rights.whyNotProtect), ExitNotAllowed);
    case KeepingRight::Delete:
        return rights.remove
            ? -1
            : Fail(context, QStringLiteral("not allowed: %1").arg(rights.whyNotRemove), ExitNotAllowed);
    }
    return -1;
}

int RefuseMissingCalls(const ToolContext& context, QSqlDatabase& db, const QList<qint64>& ids)
{
    QString error;
    const QList<qint64> found = archive::ExistingCalls(db, ids, &error);
    if (!error.isEmpty())
        return Fail(context, error);
    // The set is for lookup only. The loop walks the given ids so the message keeps their order:
    // for 4, 9, 2 with only 4 found it names 9, 2.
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
    // The plain header ends in a newline, which has to go before more columns are joined on. No
    // comma is added at the join, so the keeping part must begin with its own; KeepingListLine is
    // built in the same way and has to stay in step.
    header.chop(1);
    return "Id," + header + KeepingCsvHeader() + '\n';
}

QByteArray KeepingListLine(archive::CallStore& store, const archive::ArchivedCall& call)
{
    QByteArray line = ArchiveCsvLine(call, store.RecordingName(call));
    line.chop(1);
    return QByteArray::number(call.id) + ',' + line + KeepingCsvFields(call) + '\n';
}

} // namespace kp::archivetool
