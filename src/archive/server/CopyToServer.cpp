#include "archive/CoreOnly.h"

#include "archive/server/CopyToServer.h"

#include "archive/ArchiveReader.h"
#include "archive/server/ServerCallStore.h"
#include "calllog/CallList.h"

#include <QFile>

namespace kp::archive {
namespace {

constexpr qsizetype kBatch = 200;

} // namespace

CopyResult CopyToServer(const QString& archiveFolder, ServerCallStore& server,
                        const std::function<bool(int done, int total)>& progress)
{
    CopyResult result;
    auto fail = [&result](const QString& error) {
        result.ok = false;
        result.error = error;
        return result;
    };
    ArchiveReader reader;
    QString error;
    if (!reader.Open(archiveFolder, &error))
        return fail(error);
    // Oldest first, so that the server's ids follow the local order.
    const QList<qint64> ids = reader.OrderedIds(ArchiveFilter(), CCallList::ColDateTime, false, &error);
    if (!error.isEmpty())
        return fail(error);
    result.calls = int(ids.size());
    for (qsizetype start = 0; start < ids.size(); start += kBatch) {
        std::vector<ArchivedCall> calls = reader.Fetch(ids.mid(start, kBatch), &error);
        if (!error.isEmpty())
            return fail(error);
        for (ArchivedCall& call : calls) {
            if (!call.HasRecording())
                continue;
            QFile file(reader.RecordingPath(call));
            if (!file.open(QIODevice::ReadOnly))
                return fail(QStringLiteral("the recording of the call of %1 cannot be read: %2")
                                .arg(call.callTime, file.errorString()));
            switch (server.Recordings().StoreNamed(file.handle(), call.recordingSha256, &error)) {
            case ServerRecordings::Stored::Added:
                ++result.recordingsSent;
                break;
            case ServerRecordings::Stored::Known:
                break;
            case ServerRecordings::Stored::SourceFailed:
                return fail(QStringLiteral("the recording of the call of %1 does not match its name in the archive "
                                           "(%2)")
                                .arg(call.callTime, file.fileName()));
            case ServerRecordings::Stored::NotAllowed:
                result.notAllowed = true;
                return fail(error);
            case ServerRecordings::Stored::Failed:
                return fail(error);
            }
        }
        bool notAllowed = false;
        const int added = server.InsertCalls(calls, &error, &notAllowed);
        if (added < 0) {
            result.notAllowed = notAllowed;
            return fail(error);
        }
        result.added += added;
        result.alreadyThere += int(calls.size()) - added;
        if (progress && !progress(int(start + qsizetype(calls.size())), result.calls))
            return fail(QStringLiteral("stopped; what was copied stays, and the next copy resumes"));
    }
    return result;
}

} // namespace kp::archive
