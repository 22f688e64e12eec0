/*
 * Carries out archiving and listing for a local archive or a server's. ArchiveCallsOf loads a
 * card's log, makes a request for its calls, runs it on the chosen store and turns the outcome
 * into an exit status. ListArchive prepares the header and filter, then opens the local archive or
 * leaves that to ListServerArchive. Both paths meet in ListFromSource, which knows only a list
 * source and a function that names a call's recording.
 */
#include "archivetool/ArchiveTasks.h"

#include "archivetool/ArchiveStores.h"

#include "archive/CallPages.h"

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
#include <functional>
#include <numeric>

namespace kp::archivetool {

namespace {

// The store a signal should cancel, set only around the Archive call. It is atomic because a
// handler can run between any two steps of the main code.
std::atomic<archive::CallStore*> g_archiving{nullptr};

extern "C" void CancelArchiving(int)
{
    // Loaded once, so the pointer tested is the one used. A signal that finds null does nothing.
    if (archive::CallStore* store = g_archiving.load())
        store->CancelArchiving();
}

// A database locked by another program past the wait is busy (75), not
// broken.
int BusyOrFailed(const QString& error)
{
    // Recognised by SQLite's message text, so any other wording counts as a plain failure.
    return error.contains(QLatin1String("database is locked")) ? ExitBusy : ExitFailed;
}

QByteArray WithId(qint64 id, const QByteArray& line)
{
    return QByteArray::number(id) + ',' + line;
}

} // namespace

// ReadWaitOption looks this option up by its name, so a command must add it to the parser before
// using that function.
QCommandLineOption WaitOption()
{
    return QCommandLineOption(
        QStringLiteral("wait"),
        QStringLiteral("How long to wait while another program writes to the archive (default %1).")
            .arg(kDefaultWaitSeconds),
        QStringLiteral("SECONDS"));
}

bool ReadWaitOption(const ToolContext& context, const QCommandLineParser& parser, int* seconds)
{
    *seconds = kDefaultWaitSeconds;
    // Without the option the default set above stands and the result is true. A given value must
    // lie between 0 and one day in seconds.
    return !parser.isSet(QStringLiteral("wait")) ||
        IntegerOption(context, parser, QStringLiteral("wait"), 0, 24 * 3600, seconds);
}

bool OneArgument(const ToolContext& context, const Command& command, const QCommandLineParser& parser, const char* name,
                 QString* value)
{
    const QStringList arguments = parser.positionalArguments();
    // An empty argument counts as missing. *value is written only when exactly one usable argument
    // was given.
    if (arguments.size() != 1 || arguments.first().isEmpty()) {
        Fail(context, QStringLiteral("%1: give one %2").arg(QLatin1String(command.name), QLatin1String(name)),
             ExitUsage);
        return false;
    }
    *value = arguments.first();
    return true;
}

int ArchiveCallsOf(const ToolContext& context, const QString& folder, int waitSeconds, bool repair)
{
    if (!QFileInfo(folder).isDir())
        return Fail(context, QStringLiteral("%1: not a folder").arg(folder));
    // The closing slash matters: the log's file name is appended directly to this text.
    const QString root = QDir(folder).absolutePath() + QLatin1Char('/');
    const QString log = root + QString::fromUtf16(CallLogFile::kFileName);
    CCallList list;
    if (!list.Load(log))
        return Fail(context, QStringLiteral("%1: %2").arg(log, list.LastError()));

    // Selects every row: a log of three calls gives 0, 1, 2, and an empty log gives an empty
    // selection.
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
        // ConnectServer replaces this status when it fails, having already reported the reason.
        int exit = ExitFailed;
        store = ConnectServer(context, &exit);
        if (!store)
            return exit;
    }
    // The order matters. The store is published before the handlers can fire, and the handlers are
    // taken down before the pointer is cleared. The store itself lives until the function returns,
    // so a handler never sees a destroyed one.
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
    // Even a finished run ends with a failure status when its summary cannot be written out.
    case Outcome::Done: {
        Output out;
        return out.Add(text.toLocal8Bit() + '\n') && out.Finish() ? ExitDone : OutputFailed(context);
    }
    case Outcome::Busy:
        return Fail(context, text, ExitBusy);
    case Outcome::Failed:
    case Outcome::NotAllowed:
        return Fail(context, text, FailureExit(summary.outcome));
    case Outcome::Cancelled:
    case Outcome::TooNew:
        return Fail(context, text);
    }
    // Each case above returns, so this is reached only by a value that none of them names.
    return ExitFailed;
}

namespace {

// The page's own queries: its matching, and its pages sought by key, so that
// a big archive streams out without a list of every id (the same for the
// local archive and the server's).
int ListFromSource(const ToolContext& context, const ListOptions& options, archive::ListSource& source,
                   const archive::ArchiveFilter& filter, const QByteArray& header,
                   const std::function<QString(const archive::ArchivedCall&)>& recordingName)
{
    Output out;
    QString error;
    if (options.count) {
        // A negative count signals an error; 0 is a valid answer.
        const qint64 count = source.Count(filter, &error);
        if (count < 0)
            return Fail(context, error, BusyOrFailed(error));
        return out.Add(QByteArray::number(count) + '\n') && out.Finish() ? ExitDone : OutputFailed(context);
    }
    bool ok = out.Add(options.withId ? "Id," + header : header);
    archive::ListQuery query;
    query.filter = filter;
    // A negative column means no order was chosen: the list is then sorted by date and time,
    // latest first, whatever `descending` says.
    query.column = options.column >= 0 ? options.column : int(CCallList::ColDateTime);
    query.descending = options.column >= 0 ? options.descending : true;
    constexpr int kPage = 500;
    // Empty for the first page, afterwards the key of the last call written. Continuing from a key
    // avoids counting past all earlier rows.
    std::optional<archive::ListKey> after;
    archive::ListPage page;
    // A page shorter than 500 is the last: 1200 calls come as 500, 500 and 200. With exactly 1000
    // a third, empty page ends the loop, which is why the key is taken only when there is one.
    do {
        if (!source.Page(query, after, 0, kPage, &page, &error))
            return Fail(context, error, BusyOrFailed(error));
        for (const archive::ArchivedCall& call : page.calls) {
            QByteArray line = ArchiveCsvLine(call, recordingName(call));
            // The line already ends in a line feed, so the extra fields go in just before it.
            if (options.withKeeping)
                line.insert(line.size() - 1, KeepingCsvFields(call));
            // A failed write clears `ok`, which ends both loops and leads to OutputFailed below.
            if (!(ok = out.Add(options.withId ? WithId(call.id, line) : line)))
                break;
        }
        if (!page.keys.empty())
            after = page.keys.back();
    } while (ok && int(page.calls.size()) == kPage);
    return ok && out.Finish() ? ExitDone : OutputFailed(context);
}

int ListServerArchive(const ToolContext& context, const ListOptions& options, const archive::ArchiveFilter& shown,
                      const QByteArray& header)
{
    int exit = ExitFailed;
    const std::unique_ptr<archive::ServerCallStore> store = ConnectServer(context, &exit);
    if (!store)
        return exit;
    QString error;
    archive::ArchiveFilter filter = shown;
    if (!options.tag.isEmpty()) {
        // The filter works by id, so the name is looked up first. An error and an unknown tag are
        // told apart: the latter leaves the error empty and gives id 0.
        filter.tagId = archive::FindTag(store->Connection().Db(), options.tag, &error).id;
        if (!error.isEmpty())
            return Fail(context, error);
        if (filter.tagId == 0)
            return Fail(context, QStringLiteral("there is no tag %1").arg(options.tag));
    }
    // Declared after the store, so it is destroyed before the store it came from.
    const std::unique_ptr<archive::ListSource> source = store->ListSourceHere(&error);
    if (!source)
        return Fail(context, error);
    return ListFromSource(context, options, *source, filter, header,
                          [&store](const archive::ArchivedCall& call) { return store->RecordingName(call); });
}

} // namespace

int ListArchive(const ToolContext& context, const ListOptions& options)
{
    QByteArray header = ArchiveCsvHeaderLine();
    // Inserted before the line feed, as ListFromSource does for each call, so headings and fields
    // stay in step.
    if (options.withKeeping)
        header.insert(header.size() - 1, KeepingCsvHeader());
    archive::ArchiveFilter filter = options.filter;
    // Either setting is enough to limit the list to protected calls.
    filter.protectedOnly = filter.protectedOnly || options.protectedOnly;
    if (!context.server.isEmpty())
        return ListServerArchive(context, options, filter, header);

    // No archive yet: no calls, and nothing is made for a listing.
    if (!QFileInfo::exists(archive::DatabasePath(context.archiveFolder))) {
        // A count still prints 0 and a listing its header, so whatever reads the output finds the
        // usual form.
        Output out;
        const bool ok = out.Add(options.count ? QByteArray("0\n") : options.withId ? "Id," + header : header);
        return ok && out.Finish() ? ExitDone : OutputFailed(context);
    }

    archive::ArchiveReader reader;
    QString error;
    if (!reader.Open(context.archiveFolder, &error))
        return Fail(context, error, BusyOrFailed(error));
    if (!options.tag.isEmpty()) {
        filter.tagId = archive::FindTag(reader.Database().Connection(), options.tag, &error).id;
        if (!error.isEmpty())
            return Fail(context, error);
        if (filter.tagId == 0)
            return Fail(context, QStringLiteral("there is no tag %1").arg(options.tag));
    }
    // Uses the reader's connection, as the recording lookup uses the reader, so the reader has to
    // stay open until the listing ends.
    archive::SqlListSource source(reader.Database().Connection());
    return ListFromSource(context, options, source, filter, header,
                          [&reader](const archive::ArchivedCall& call) { return reader.RecordingPath(call); });
}

} // namespace kp::archivetool
