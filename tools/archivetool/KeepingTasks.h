#pragma once
// What the keeping commands (tag, protect, delete, retention) share: the
// call ids they are given, the archive opened for a change, and the calls
// printed as the list prints them.

#include "archivetool/ArchiveTool.h"

#include "archive/ArchivedCall.h"
#include "archive/CallStore.h"

#include <QList>

#include <memory>
#include <vector>

namespace kp::archivetool {

// The ids of `arguments` (positive whole numbers); false, reported as a bad
// argument of `command`, when one is not an id or there is none.
bool ParseCallIds(const ToolContext& context, const char* command, const QStringList& arguments, QList<qint64>* ids);

// The archive a keeping command changes: the server's when the run names
// one, else the local one (there, made by this version or an older one).
// Null when that fails (reported; *exit holds the status): no archive, not
// readable, made by a newer program, no connection.
// `onlyToRead`: a newer program's local archive may be read (a dry run).
std::unique_ptr<archive::CallStore> OpenStoreToChange(const ToolContext& context, int* exit, bool onlyToRead = false);

// What a server's role may not do (the local archive is the user's own):
// reported as ExitNotAllowed, naming the group role missing; -1 when it may.
enum class KeepingRight { Tag, Protect, Delete };
int RefuseWithoutRight(const ToolContext& context, archive::CallStore& store, KeepingRight right);

// Fails naming the ids of `ids` that are not in the archive; -1 when all
// are there.
int RefuseMissingCalls(const ToolContext& context, QSqlDatabase& db, const QList<qint64>& ids);

// Reports a write that failed; another program holding the database's
// write lock past the busy time-out is ExitBusy, the rest ExitFailed.
int FailedWrite(const ToolContext& context, const QString& error);

// "1, 2, 3".
QString IdList(const QList<qint64>& ids);

// The CSV header and lines of `list` with an Id first and the keeping
// columns last (the recordings as the store names them: a stored path, a
// server's hash).
QByteArray KeepingListHeader();
QByteArray KeepingListLine(archive::CallStore& store, const archive::ArchivedCall& call);

} // namespace kp::archivetool
