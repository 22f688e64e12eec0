#pragma once
// Backing up the archive and restoring it.
//
// A backup is an archive folder of its own: a consistent copy of the
// database (SQLite's online backup, taken while the program may be running)
// and the recordings its rows name, each copied only when the backup lacks
// it, so that a second run copies only what was added. Every copied
// recording is read back to its name; a damaged one is named and not copied.
// `kovparlex-archive --archive-dir BACKUP verify --data` checks a backup.
//
// Restoring merges another archive's calls (a backup folder, or a zip made
// by Export) into this one:
// nothing is removed or overwritten. A call already here keeps its note; a
// different note from the source is added below it, marked as restored, so
// that restoring twice adds nothing.

#include <QString>
#include <QStringList>

namespace kp::archive {

struct BackupResult {
    enum class Outcome { Done, Busy, Failed };
    Outcome outcome = Outcome::Done;
    qint64 calls = 0;
    int recordingsCopied = 0;
    int recordingsThere = 0; // in the backup already
    qint64 bytesCopied = 0;
    QStringList problems; // recordings not backed up, one line each
    QString error;        // Failed: why
};

// Backs up the archive in `archiveFolder` into `backupFolder` (made when
// missing). Waits up to `lockTimeoutMs` for an archiving run to finish
// (negative: the caller holds the writer lock).
BackupResult BackUpArchive(const QString& archiveFolder, const QString& backupFolder, int lockTimeoutMs);

QString BackupSummaryText(const BackupResult& result, const QString& backupFolder);

struct RestoreResult {
    enum class Outcome { Done, Busy, TooNew, Failed };
    Outcome outcome = Outcome::Done;
    int callsAdded = 0;
    int callsThere = 0;
    int notesAdded = 0;
    int recordingsAdded = 0;
    QStringList problems; // calls or recordings of the source not restored
    QString error;
};

// The line a restored note is put below the note already there with.
inline constexpr char kRestoredNoteMark[] = "--- restored note ---";

// Merges `source` into the archive in `archiveFolder` (made when missing):
// a backup folder, or a zip made by Export (its calls.csv read back line by
// line, each line checked to be an exported call, its recordings unpacked
// and named by their hash).
// A zip is read by the export module, found beside the program (or in
// `moduleFolder`).
RestoreResult RestoreArchive(const QString& archiveFolder, const QString& source, int lockTimeoutMs,
                             const QString& moduleFolder = {});

QString RestoreSummaryText(const RestoreResult& result);

} // namespace kp::archive
