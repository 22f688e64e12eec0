/*
 * Declares the functions that the table in Commands.cpp points to, all with the signature of
 * Command::run. Each takes the arguments after the command's name and returns an exit status.
 */
#pragma once
// The commands of kovparlex-archive, one file each (NameCommand.cpp); each
// is listed once in Commands.cpp.

#include "archivetool/ArchiveTool.h"

namespace kp::archivetool {

int RunList(ToolContext& context, const QStringList& arguments);
int RunAdd(ToolContext& context, const QStringList& arguments);
int RunVerify(ToolContext& context, const QStringList& arguments);
// Works on the local archive only: it stops at RefuseOnServer when that returns a status.
int RunBackup(ToolContext& context, const QStringList& arguments);
int RunRestore(ToolContext& context, const QStringList& arguments);
int RunStats(ToolContext& context, const QStringList& arguments);
int RunTag(ToolContext& context, const QStringList& arguments);
int RunProtect(ToolContext& context, const QStringList& arguments);
int RunDelete(ToolContext& context, const QStringList& arguments);
int RunRetention(ToolContext& context, const QStringList& arguments);
// Needs context.server; when that is empty it returns ExitUsage before any connection is tried.
int RunAudit(ToolContext& context, const QStringList& arguments);
int RunServerSetup(ToolContext& context, const QStringList& arguments);
int RunCopyToServer(ToolContext& context, const QStringList& arguments);

} // namespace kp::archivetool
