#pragma once
// The Archive page's statistics from the server: the grouped queries on
// connections of their own, one per thread, at once (a connection belongs to
// the thread that opened it; the page's stays free).

#include "archive/ArchiveStats.h"

namespace kp::archive {

// Connects to `conninfo` through libpq's own secrets only (~/.pgpass, a
// service file, certificates: nothing is asked from a worker thread).
// False with *error; *needsPassword when the server wants a password that
// only the user can give (the caller then queries on its own connection).
bool QueryServerStatistics(const QString& conninfo, const ArchiveFilter& filter, int topCallers,
                           ArchiveStatistics* stats, QString* error = nullptr, bool* needsPassword = nullptr);

} // namespace kp::archive
