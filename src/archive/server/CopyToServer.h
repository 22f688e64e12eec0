#pragma once
// Copying this computer's archive into the server's: every call with its
// note, its tags and protection, its card's details and its archiving time,
// and its recording (sent
// only when the server does not have those bytes yet). A call the server has
// already is left alone, so a second run adds nothing and an interrupted one
// resumes where it stopped. The local archive is only read.

#include "platform/Progress.h"

#include <QString>

namespace kp::archive {

class ServerCallStore;

struct CopyResult {
    enum class Outcome {
        Done,
        Cancelled,  // stopped between two batches; what was copied stays (error says so)
        Failed,     // error says why
        NotAllowed, // Failed because the role may not archive (or protect, when calls are)
    };
    Outcome outcome = Outcome::Done;
    int calls = 0; // in the local archive
    int added = 0; // new on the server
    int alreadyThere = 0;
    int recordingsSent = 0;
    QString error;
};

// `progress` (may be null) gets the calls done as steps after each batch;
// its cancel stops the copy between two batches (what was copied stays).
CopyResult CopyToServer(const QString& archiveFolder, ServerCallStore& server, Progress* progress = nullptr);

} // namespace kp::archive
