#pragma once
// The archive's tasks as both tools run them: kovparlex-archive's `add` and
// `list`, and kovparlex-calls' --archive-from and --archive, so that scripts
// of either see the same outcome.

#include "archivetool/ArchiveTool.h"

#include "archive/ArchiveFilter.h"

namespace kp::archivetool {

// How long `add` waits for another writer by default.
inline constexpr int kDefaultWaitSeconds = 30;

// Archives the calls of FOLDER/CallLog.dat with their recordings and prints
// what was done. SIGINT and SIGTERM stop it between two calls; what was
// archived stays.
// `repair`: every recording read again and put in place of its stored copy.
int ArchiveCallsOf(const ToolContext& context, const QString& folder, int waitSeconds, bool repair = false);

struct ListOptions {
    // A column of the call list (0..7), or -1: newest first.
    int column = -1;
    bool descending = false;
    // The archive's own key of each call, as the first column.
    bool withId = false;
    // The calls the Archive page would show with these search and filters.
    archive::ArchiveFilter filter;
    // Only their number, on a line of its own.
    bool count = false;
    // The keeping columns (Tags, Protected) last, and their filters: only
    // the calls tagged `tag` (none: any), only the protected ones.
    bool withKeeping = false;
    QString tag = {};
    bool protectedOnly = false;
};

// Prints the archived calls as CSV.
int ListArchive(const ToolContext& context, const ListOptions& options);

} // namespace kp::archivetool
