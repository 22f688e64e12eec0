#pragma once
// The archive a command works on: the server's when the run names one
// (--server, or the ArchiveServer setting), else the local one.

#include "archivetool/ArchiveTool.h"

#include "archive/CallStore.h"
#include "archive/server/ServerCallStore.h"

#include <memory>

namespace kp::archivetool {

// The ArchiveServer setting (global.xml, or the user's config.xml), read
// once the program's names are set up.
QString ConfiguredServer();

// Connects to the server of `context`; null, reported on standard error,
// when that fails (*exit then holds the status to end with).
std::unique_ptr<archive::ServerCallStore> ConnectServer(const ToolContext& context, int* exit);

// verify, backup and restore work on the files of an archive on this
// computer. With a server they would quietly check or copy the wrong
// archive, so they refuse (ExitUsage), saying what serves instead: the
// database's own tools, run by its administrator. -1 when there is no server.
int RefuseOnServer(const ToolContext& context, const char* command);

// The exit status of a failure that a missing right caused, or ExitFailed:
// for any result's Outcome (or archive::FailureKind) with a NotAllowed.
template<typename Outcome> int FailureExit(Outcome outcome)
{
    return outcome == Outcome::NotAllowed ? ExitNotAllowed : ExitFailed;
}

} // namespace kp::archivetool
