#pragma once
// One interface over the two places an archive lives: this computer's folder
// (SQLite and a recordings folder) and a shared PostgreSQL server. The page,
// Archive Calls and the command-line tools work through it and do not ask
// which one they have.

#include "archive/ArchivedCall.h"
#include "archive/ArchiveDeletion.h"
#include "archive/ArchiveFilter.h"
#include "archive/ArchiveSummary.h"
#include "archive/CallPages.h"

#include <QIODevice>
#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace kp {
class Progress;
}

namespace kp::archive {

struct ArchiveRequest;

// What the user may do with the archive. The local archive is the user's
// own; on a server the roles decide, and `why` says what is missing.
struct StoreRights {
    bool archive = true; // add calls, write notes
    bool remove = true;  // delete calls
    bool audit = false;  // read the audit trail (only a server has one)
    bool tag = true;     // make tags, give them and take them off, tag rules
    bool protect = true; // protect and unprotect calls (retention deletes: `remove`)
    QString whyNotArchive;
    QString whyNotRemove;
    QString whyNotTag;
    QString whyNotProtect;
};

enum class NoteSave {
    Saved,
    Changed,    // someone else saved another note since it was read: nothing saved
    Gone,       // the call is no longer in the archive
    NotAllowed, // this user may not write notes
    Failed,
};

// What a recording is read for (the server's audit trail tells them apart).
enum class RecordingUse { Play, Export };

class CallStore {
public:
    virtual ~CallStore() = default;

    // Where the archive is, for messages: a folder, or the server.
    virtual QString Where() const = 0;
    virtual bool IsServer() const = 0;

    virtual int Count(QString* error = nullptr) = 0;
    // The ids of the calls that pass `filter`, ordered by list column `column`.
    virtual QList<qint64> OrderedIds(const ArchiveFilter& filter, int column, bool descending,
                                     QString* error = nullptr) = 0;
    // The calls with `ids`, in that order; ids that are gone are left out.
    virtual std::vector<ArchivedCall> Fetch(const QList<qint64>& ids, QString* error = nullptr) = 0;

    // The list's pages sought by key (CallPages.h) on this store's own
    // connection, for the thread that uses the store; null with *error when
    // the store is not open.
    virtual std::unique_ptr<ListSource> ListSourceHere(QString* error = nullptr) = 0;
    // Makes the same on a connection of its own, on the thread that calls
    // it (the list's worker, whose queries may then be interrupted from
    // another thread). Made on the store's thread; the maker holds nothing
    // of the store.
    using ListSourceMaker = std::function<std::unique_ptr<ListSource>(QString* error)>;
    virtual ListSourceMaker ListSourceElsewhere() = 0;

    // How the listing names a call's stored recording: its path here, its
    // hash on a server; empty when the call has none.
    virtual QString RecordingName(const ArchivedCall& call) const = 0;
    // The recording of `call`, streamed (never whole in memory); null with
    // *error when the call has none or it cannot be read.
    virtual std::unique_ptr<QIODevice> OpenRecording(const ArchivedCall& call, RecordingUse use,
                                                     QString* error = nullptr) = 0;

    // Saves `note` for call `id` if its note is still `readNote` (what the
    // user began to edit).
    virtual NoteSave SaveNote(qint64 id, const QString& readNote, const QString& note, QString* error = nullptr) = 0;
    // Deletes the calls `ids` (a protected one is never deleted: refused, or
    // skipped, as `options` say); ids that are gone are passed over.
    virtual DeletionResult Delete(const QList<qint64>& ids, int lockTimeoutMs,
                                  const DeletionOptions& options = DeletionOptions()) = 0;
    // Archives the calls of `request` (its archiveFolder is ignored: this
    // store is where they go).
    virtual ArchiveSummary Archive(const ArchiveRequest& request, Progress* progress = nullptr) = 0;
    // From any thread, or a signal handler: the run stops before its next
    // call (what was archived stays).
    virtual void CancelArchiving() = 0;

    virtual StoreRights Rights() = 0;

    // The connection that tags, tag rules, protection, the retention's plan
    // and the statistics are read and written on: their functions
    // (ArchiveTags.h, ArchiveProtection.h, ArchiveRetention.h, ArchiveStats.h)
    // take either store's and speak its dialect. Null with *error when the
    // archive cannot be opened. Belongs to the thread that opened the store.
    virtual QSqlDatabase* Database(QString* error = nullptr) = 0;
};

} // namespace kp::archive
