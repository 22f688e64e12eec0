#pragma once
// Exporting calls from the shared archive: the same zip as from the local
// one (ArchiveExport.h). The zip writer takes files, so each recording is
// streamed from the server into a private folder first, a chunk at a time,
// and removed with it once the zip is written; the server's audit trail
// records each call exported.

#include "archive/ArchiveExport.h"

namespace kp::archive {

class ServerCallStore;

ExportResult ExportServerCalls(ServerCallStore& store, const QList<qint64>& ids, const QString& zipPath,
                               Progress* progress = nullptr, const QString& moduleFolder = {});

} // namespace kp::archive
