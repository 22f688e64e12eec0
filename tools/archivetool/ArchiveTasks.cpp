#include "archivetool/ArchiveTasks.h"

#include "archivetool/ArchiveStores.h"

#include "archive/ArchiveFolder.h"
#include "archive/Archiver.h"
#include "archive/ArchiveReader.h"
#include "archive/ArchiveTags.h"
#include "archive/CallsCsv.h"
#include "archive/KeepingCsv.h"
#include "archive/LocalCallStore.h"
#include "calllog/CallList.h"
#include "calllog/CallLogFile.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <csignal>
#include <numeric>

namespace kp::archivetool {

namespace {

std::atomic<archive::CallStore*> g_archiving{nullptr};

extern "C" void CancelArchiving(int)
{
    if (archive::CallStore* store = g_archiving.load())
        store->CancelArchiving();
}

// A database locked by another program past the wait is busy (75), not
// broken.
int BusyOrFailed(const QString& error)
{
    return error.contains(QLatin1String("database is locked")) ? ExitBusy : ExitFailed;
}

QByteArray WithId(qint64 id, const QByteArray& line)
{
    return QByteArray::number(id) + ',' + line;
}

} // namespace

int ArchiveCallsOf(const ToolContext& context, const QString& folder, int waitSeconds, bool repair)
{
    if (!QFileInfo(folder).isDir())
        return Fail(context, QStringLiteral("%1: not a folder").arg(folder));
    const QString root = QDir(folder).absolutePath() + QLatin1Char('/');
    const QString log = root + QString::fromUtf16(CallLogFile::kFileName);
    CCallList list;
    if (!list.Load(log))
        return Fail(context, QStringLiteral("%1: %2").arg(log, list.LastError()));

    QList<int> rows(list.Count());
    std::iota(rows.begin(), rows.end(), 0);
    archive::ArchiveRequest request = archive::MakeRequest(list, rows, root);
    request.archiveFolder = context.archiveFolder;
    request.lockTimeoutMs = waitSeconds * 1000;
    request.rereadRecordings = repair;

    std::unique_ptr<archive::CallStore> store;
    if (context.server.isEmpty()) {
        store = std::make_unique<archive::LocalCallStore>(context.archiveFolder);
    } else {
        int exit = ExitFailed;
        store = ConnectServer(context, &exit);
        if (!store)
            return exit;
    }
    g_archiving.store(store.get());
    std::signal(SIGINT, CancelArchiving);
    std::signal(SIGTERM, CancelArchiving);
    const archive::ArchiveSummary summary = store->Archive(request);
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    g_archiving.store(nullptr);

    using Outcome = archive::ArchiveSummary::Outcome;
    const QString text = archive::SummaryText(summary);
    switch (summary.outcome) {
    case Outcome::Done: {
        Output out;
        return out.Add(text.toLocal8Bit() + '\n') && out.Finish() ? ExitDone : OutputFailed(context);
    }
    case Outcome::Busy:
        return Fail(context, text, ExitBusy);
    case Outcome::Failed:
        return Fail(context, text, FailureExit(summary.notAllowed));
    case Outcome::Cancelled:
    case Outcome::TooNew:
        return Fail(context, text);
    }
    return ExitFailed;
}

int ListArchive(const ToolContext& context, const ListOptions& options)
{
    Output out;
    QByteArray header = ArchiveCsvHeaderLine();
    if (options.withKeeping)
        header.insert(header.size() - 1, KeepingCsvHeader());
    bool ok = out.Add(options.withId ? "Id," + header : header);
    std::unique_ptr<archive::CallStore> store;
    if (context.server.isEmpty()) {
        // No archive yet: no calls, and nothing is made for a listing.
        if (!QFileInfo::exists(archive::DatabasePath(context.archiveFolder)))
            return ok && out.Finish() ? ExitDone : OutputFailed(context);
        store = std::make_unique<archive::LocalCallStore>(context.archiveFolder);
    } else {
        int exit = ExitFailed;
        store = ConnectServer(context, &exit);
        if (!store)
            return exit;
    }
    QString error;
    archive::ArchiveFilter filter;
    filter.protectedOnly = options.protectedOnly;
    if (!options.tag.isEmpty()) {
        auto* local = dynamic_cast<archive::LocalCallStore*>(store.get());
        if (local && !local->Open(&error))
            return Fail(context, error);
        auto* server = dynamic_cast<archive::ServerCallStore*>(store.get());
        QSqlDatabase& db = local ? local->Reader().Database().Connection() : server->Connection().Db();
        filter.tagId = archive::FindTag(db, options.tag, &error).id;
        if (!error.isEmpty())
            return Fail(context, error);
        if (filter.tagId == 0)
            return Fail(context, QStringLiteral("there is no tag %1").arg(options.tag));
    }
    const QList<qint64> ids =
        store->OrderedIds(filter, options.column >= 0 ? options.column : int(CCallList::ColDateTime),
                          options.column >= 0 ? options.descending : true, &error);
    if (!error.isEmpty())
        return Fail(context, error, BusyOrFailed(error));
    constexpr qsizetype kPage = 500;
    for (qsizetype start = 0; start < ids.size() && ok; start += kPage) {
        for (const archive::ArchivedCall& call : store->Fetch(ids.mid(start, kPage), &error)) {
            QByteArray line = ArchiveCsvLine(call, store->RecordingName(call));
            if (options.withKeeping)
                line.insert(line.size() - 1, KeepingCsvFields(call));
            if (!(ok = out.Add(options.withId ? WithId(call.id, line) : line)))
                break;
        }
        if (!error.isEmpty())
            return Fail(context, error, BusyOrFailed(error));
    }
    return ok && out.Finish() ? ExitDone : OutputFailed(context);
}

} // namespace kp::archivetool
