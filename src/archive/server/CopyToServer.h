#pragma once
// Copying this computer's archive into the server's: every call with its
// note, its tags and protection, its card's details and its archiving time,
// and its recording (sent
// only when the server does not have those bytes yet). A call the server has
// already is left alone, so a second run adds nothing and an interrupted one
// resumes where it stopped. The local archive is only read.

#include <QString>

#include <functional>

namespace kp::archive {

class ServerCallStore;

struct CopyResult {
    bool ok = true;
    bool notAllowed = false; // the role may not archive (or protect, when calls are)
    int calls = 0;           // in the local archive
    int added = 0;           // new on the server
    int alreadyThere = 0;
    int recordingsSent = 0;
    QString error;
};

// `progress` gets the calls done and their number; returning false stops
// between two batches (what was copied stays).
CopyResult CopyToServer(const QString& archiveFolder, ServerCallStore& server,
                        const std::function<bool(int done, int total)>& progress = {});

} // namespace kp::archive
