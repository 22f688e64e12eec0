#pragma once
// The shared archive's recordings: each once by the SHA-256 of its bytes, in
// chunks of kChunkBytes, written and read a chunk at a time through libpq's
// binary parameters and results (Qt's driver would send a bytea as text, at
// many times its size), so that no recording is ever whole in memory.
//
// A recording's row and all its chunks go in in one transaction: a recording
// on the server is always whole, and two desks storing the same one at once
// store it once (the second waits for the first and finds it there).

#include <QIODevice>
#include <QString>

#include <memory>

namespace kp::archive {

class ServerConnection;

class ServerRecordings {
public:
    static constexpr int kChunkBytes = 1 << 20;

    explicit ServerRecordings(ServerConnection& connection) : m_connection(connection) { }

    enum class Stored {
        Added,        // new on the server
        Known,        // the same bytes were there already
        SourceFailed, // the file could not be read, or changed while read
        NotAllowed,   // this role may not store recordings
        Failed,       // the server failed (*error says why)
    };
    // Hashes the open file `fd` from its start, then stores its bytes unless
    // the server has them. Must not run inside a transaction of the caller.
    Stored Store(int fd, QString* sha256, qint64* size, QString* error);
    // The same for a file whose hash is known (the local archive's, named by
    // it): nothing is read when the server has it; else the bytes are
    // checked against the name while they are sent.
    Stored StoreNamed(int fd, const QString& sha256, QString* error);

    // Call `callId`'s recording, read chunk by chunk as `purpose` ("play" or
    // "export", which the server's audit trail records). Null with *error
    // when the call has no recording or it cannot be read.
    std::unique_ptr<QIODevice> Open(qint64 callId, const QString& purpose, QString* error);

private:
    ServerConnection& m_connection;
};

} // namespace kp::archive
