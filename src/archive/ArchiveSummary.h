#pragma once
// What an archiving run did, and how the user is told.

#include <QString>

namespace kp::archive {

struct ArchiveSummary {
    enum class Outcome {
        Done,
        Cancelled,  // stopped between two calls; the calls before stay archived
        Busy,       // another writer held the archive for longer than allowed
        Failed,     // the archive could not be written (error says why)
        NotAllowed, // Failed because the user's server role may not archive
        TooNew,     // a newer program made the archive: it is not added to
    };
    Outcome outcome = Outcome::Done;
    int total = 0; // calls asked for
    int added = 0; // new in the archive
    int alreadyArchived = 0;
    int recordingsMissing = 0; // recorded calls archived without their recording: not found or unreadable
    int recordingsUnsafe = 0;  // ...or with a path that could reach outside the card
    int orphansSwept = 0;      // files of killed runs removed at the start
    // Stored recordings found missing or damaged (or calls archived before
    // without theirs) that the card's copy brought back.
    int recordingsRepaired = 0;
    QString archiveFolder;
    QString error;
    // The backup after the run (ArchiveRequest::backupFolder) failed: why.
    QString backupFolder;
    QString backupError;
};

// "Archived N new calls, M were already archived; K recordings missing on the
// card", with a line before it for a run that did not finish; K counts the
// unsafe recordings too. Busy and TooNew get their own message.
QString SummaryText(const ArchiveSummary& summary);

} // namespace kp::archive
