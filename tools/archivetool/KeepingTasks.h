#pragma once
// What the keeping commands (tag, protect, delete, retention) share: the
// call ids they are given, the archive opened for a change, and the calls
// printed as the list prints them.

#include "archivetool/ArchiveTool.h"

#include "archive/ArchiveDatabase.h"
#include "archive/ArchivedCall.h"

#include <QList>

#include <vector>

namespace kp::archivetool {

// The ids of `arguments` (positive whole numbers); false, reported as a bad
// argument of `command`, when one is not an id or there is none.
bool ParseCallIds(const ToolContext& context, const char* command, const QStringList& arguments, QList<qint64>* ids);

// Opens the archive to change it. Returns -1 when open, else the exit
// status (reported): no archive, not readable, or made by a newer program.
int OpenArchiveToChange(const ToolContext& context, archive::ArchiveDatabase& db);

// Fails naming the ids of `ids` that are not in the archive; -1 when all
// are there.
int RefuseMissingCalls(const ToolContext& context, archive::ArchiveDatabase& db, const QList<qint64>& ids);

// Reports a write that failed; another program holding the database's
// write lock past the busy time-out is ExitBusy, the rest ExitFailed.
int FailedWrite(const ToolContext& context, const QString& error);

// "1, 2, 3".
QString IdList(const QList<qint64>& ids);

// The CSV header and lines of `list` with an Id first and the keeping
// columns last (the archive's recordings by their stored path).
QByteArray KeepingListHeader();
QByteArray KeepingListLine(const ToolContext& context, const archive::ArchivedCall& call);

} // namespace kp::archivetool
