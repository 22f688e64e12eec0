#pragma once
// The options that pick calls as the Archive page's filters do (--search,
// --from, --to, --direction, --recorded, --important, --tag, --protected),
// for every command that
// works on "the calls the page would show": one parser, one meaning.

#include "archivetool/ArchiveTool.h"

#include "archive/ArchiveFilter.h"

#include <QSqlDatabase>

namespace kp::archivetool {

// Adds the filter options to a command's parser.
void AddFilterOptions(QCommandLineParser& parser);

// The filter the options ask for; false, reported as a usage error, when a
// value is bad (a date not YYYY-MM-DD, an unknown direction).
bool ReadFilterOptions(const ToolContext& context, const QCommandLineParser& parser, archive::ArchiveFilter* filter);

// --tag NAME looked up in the archive of `db` (any case). Returns -1 when
// there is none or it was found, else the exit status (reported): no such
// tag, or the look-up failed.
int ReadTagOption(const ToolContext& context, const QCommandLineParser& parser, QSqlDatabase& db,
                  archive::ArchiveFilter* filter);

} // namespace kp::archivetool
