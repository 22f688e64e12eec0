/*
 * Moves recordings between an open file and the server. Store reads the file once for its hash and
 * hands over to StoreNamed, which claims the hash as a row, sends the chunks, hashes them again
 * and commits only when both hashes agree. Open looks up a call's recording and returns a device
 * that fetches chunks as they are read. That device goes on using the same ServerConnection, so
 * the connection must outlive it.
 */
#include "archive/CoreOnly.h"

#include "archive/server/ServerRecordings.h"

#include "archive/server/LibPq.h"
#include "archive/server/ServerConnection.h"
#include "archive/Sha256.h"
#include "platform/Failure.h"

#include <QByteArray>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kp::archive {
namespace {

// Reads up to `size` bytes (less only at the end of the file); -1 on error.
qint64 ReadFull(int fd, char* buffer, qint64 size)
{
    // read() may return fewer bytes than asked before the end of the file; looping keeps every
    // chunk but the last full, and the reading device's position arithmetic depends on that.
    qint64 done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, buffer + done, std::size_t(size - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

// Parameters go as zero-terminated text, so a value must hold no zero byte. The pointers borrow
// from `text`, which lives until the call returns. The caller owns the result and wraps it in a
// PqResult.
PGresult* Exec(PGconn* connection, const char* sql, std::initializer_list<QByteArray> text)
{
    std::vector<const char*> values;
    for (const QByteArray& value : text)
        values.push_back(value.constData());
    return Pq()->execParams(connection, sql, int(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
}

// One recording, a chunk at a time: the chunk that holds the position is
// fetched when read, and only that one is kept.
class ServerRecordingDevice : public QIODevice {
public:
    ServerRecordingDevice(ServerConnection& connection, qint64 callId, QByteArray purpose, qint64 size, int chunkSize)
        : m_connection(connection)
        , m_callId(QByteArray::number(callId))
        , m_purpose(std::move(purpose))
        , m_size(size)
        , m_chunkSize(chunkSize)
    { }

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_size; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        qint64 done = 0;
        while (done < maxSize && pos() + done < m_size) {
            // With chunks of 1048576 bytes, position 1500000 lies in chunk 1 at offset 451424. A
            // read that crosses a chunk's end goes round again with the next chunk.
            const qint64 at = pos() + done;
            const int chunk = int(at / m_chunkSize);
            // Bytes already copied are returned first; the next read starts at the chunk that
            // failed, tries it again and reports -1 if it fails again.
            if (chunk != m_chunkIndex && !Fetch(chunk))
                return done > 0 ? done : -1;
            const qint64 offset = at - qint64(chunk) * m_chunkSize;
            const qint64 take = std::min(maxSize - done, qint64(m_chunk.size()) - offset);
            // A stored chunk shorter than the recording's size implies would otherwise leave the
            // loop turning without progress.
            if (take <= 0) {
                setErrorString(QStringLiteral("the recording on the server is shorter than its size"));
                return done > 0 ? done : -1;
            }
            memcpy(data + done, m_chunk.constData() + offset, std::size_t(take));
            done += take;
        }
        return done;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    bool Fetch(int chunk)
    {
        PGconn* connection = m_connection.Handle();
        if (!connection) {
            setErrorString(QStringLiteral("the connection to the server is gone"));
            return false;
        }
        const QByteArray seq = QByteArray::number(chunk);
        const char* values[] = {m_callId.constData(), seq.constData(), m_purpose.constData()};
        // The chunk as its bytes (binary result), not as hexadecimal text.
        const PqResult result(Pq()->execParams(connection, "SELECT kovparlex_read_chunk($1, $2, $3)", 3, nullptr,
                                               values, nullptr, nullptr, 1));
        // No row and a null value both count as a missing piece. The kept chunk and its index stay
        // as they were, so they still match after a failure.
        if (!result.Ok() || Pq()->ntuples(result.get()) != 1 || Pq()->getisnull(result.get(), 0, 0)) {
            setErrorString(result.Ok() ? QStringLiteral("a piece of the recording is missing on the server")
                                       : result.Error(connection));
            return false;
        }
        // The value belongs to the result and goes with it, so it is copied, by length because
        // audio bytes may be zero.
        m_chunk = QByteArray(Pq()->getvalue(result.get(), 0, 0), Pq()->getlength(result.get(), 0, 0));
        m_chunkIndex = chunk;
        return true;
    }

    ServerConnection& m_connection;
    QByteArray m_callId;
    QByteArray m_purpose;
    qint64 m_size;
    int m_chunkSize;
    // No chunk has index -1, so the first read fetches.
    int m_chunkIndex = -1;
    QByteArray m_chunk;
};

} // namespace

// The hash has to be known before anything is sent, since the row is claimed by it; hence two
// passes over a file that must be seekable. *sha256 and *size are set only once the first pass has
// reached the end.
ServerRecordings::Stored ServerRecordings::Store(int fd, QString* sha256, qint64* size, QString* error)
{
    std::vector<char> buffer(static_cast<std::size_t>(kChunkBytes));
    // First pass: the name.
    Sha256 hash;
    qint64 total = 0;
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return Stored::SourceFailed;
    for (;;) {
        const qint64 got = ReadFull(fd, buffer.data(), kChunkBytes);
        if (got < 0)
            return Stored::SourceFailed;
        hash.Add(buffer.data(), std::size_t(got));
        total += got;
        // A short read marks the end. A file of exactly two chunks takes a third read of 0 bytes,
        // and an empty file is hashed as no bytes.
        if (got < kChunkBytes)
            break;
    }
    *sha256 = QString::fromLatin1(hash.Result().toHex());
    *size = total;
    return StoreNamed(fd, *sha256, error);
}

ServerRecordings::Stored ServerRecordings::StoreNamed(int fd, const QString& sha256, QString* error)
{
    PGconn* connection = m_connection.Handle();
    if (!connection || !Pq()) {
        Fail(error, QStringLiteral("not connected to the server"));
        return Stored::Failed;
    }
    struct stat status { };
    if (::fstat(fd, &status) != 0)
        return Stored::SourceFailed;
    // This size goes into the row and bounds the sending loop, so bytes appended later are not
    // sent.
    const qint64 total = status.st_size;
    const QByteArray name = sha256.toLatin1();
    auto run = [&](const PqResult& result) {
        if (result.Ok())
            return true;
        Fail(error, result.Error(connection));
        return false;
    };
    // Each failure after BEGIN and before COMMIT must pass through here: it takes back the claimed
    // row and leaves the connection usable for the next transaction.
    auto rollback = [&] { PqResult(Pq()->exec(connection, "ROLLBACK")); };
    if (!run(PqResult(Pq()->exec(connection, "BEGIN"))))
        return Stored::Failed;
    // Waits for another desk storing the same bytes; then finds them.
    const PqResult claimed(Exec(connection,
                                "INSERT INTO recordings (sha256, size, chunk_size) VALUES ($1, $2, $3) "
                                "ON CONFLICT DO NOTHING RETURNING sha256",
                                {name, QByteArray::number(total), QByteArray::number(kChunkBytes)}));
    if (!claimed.Ok()) {
        // State and message are taken before the rollback, whose own command replaces libpq's
        // error message on the connection.
        const bool refused = claimed.State() == QLatin1String(kNotAllowedState);
        Fail(error, claimed.Error(connection));
        rollback();
        return refused ? Stored::NotAllowed : Stored::Failed;
    }
    // No row returned means the conflict clause skipped the insert: the hash is there already, and
    // no byte of the file has been read here.
    if (Pq()->ntuples(claimed.get()) == 0) {
        rollback();
        return Stored::Known;
    }
    // The bytes, checked against the name on the way.
    std::vector<char> buffer(static_cast<std::size_t>(kChunkBytes));
    Sha256 again;
    // Store's hashing pass leaves the offset at the end of the file.
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        rollback();
        return Stored::SourceFailed;
    }
    qint64 sent = 0;
    // Runs at least once, so an empty file still gets chunk 0, with no bytes. A file of 2.5 MiB
    // goes as chunks 0 and 1 of 1 MiB and chunk 2 of half that.
    for (int seq = 0; sent < total || seq == 0; ++seq) {
        const qint64 got = ReadFull(fd, buffer.data(), std::min<qint64>(kChunkBytes, total - sent));
        // Nothing read before `total` is reached means the file was cut short meanwhile; only an
        // empty file may give 0 here.
        if (got < 0 || (got == 0 && total > 0)) {
            rollback();
            return Stored::SourceFailed;
        }
        again.Add(buffer.data(), std::size_t(got));
        const QByteArray number = QByteArray::number(seq);
        const char* values[] = {name.constData(), number.constData(), buffer.data()};
        // libpq ignores the lengths of text parameters; the binary one needs its count, as it has
        // no terminator.
        const int lengths[] = {0, 0, int(got)};
        const int formats[] = {0, 0, 1};
        const PqResult chunk(Pq()->execParams(connection,
                                              "INSERT INTO recording_chunks (sha256, seq, data) VALUES ($1, $2, $3)", 3,
                                              nullptr, values, lengths, formats, 0));
        if (!run(chunk)) {
            const bool refused = chunk.State() == QLatin1String(kNotAllowedState);
            rollback();
            return refused ? Stored::NotAllowed : Stored::Failed;
        }
        sent += got;
    }
    // toHex gives lower-case digits, so the name must be lower case too. The comparison comes
    // before COMMIT, so bytes that do not match their name never become visible to others.
    if (again.Result().toHex() != name) {
        rollback();
        Fail(error, QStringLiteral("the recording changed while it was read"));
        return Stored::SourceFailed;
    }
    if (!run(PqResult(Pq()->exec(connection, "COMMIT"))))
        return Stored::Failed;
    return Stored::Added;
}

std::unique_ptr<QIODevice> ServerRecordings::Open(qint64 callId, const QString& purpose, QString* error)
{
    PGconn* connection = m_connection.Handle();
    if (!connection || !Pq()) {
        Fail(error, QStringLiteral("not connected to the server"));
        return {};
    }
    const PqResult found(Exec(connection,
                              "SELECT r.size, r.chunk_size FROM calls c JOIN recordings r ON r.sha256 = "
                              "c.recording_sha256 WHERE c.id = $1 AND c.recording_sha256 <> ''",
                              {QByteArray::number(callId)}));
    if (!found.Ok()) {
        Fail(error, found.Error(connection));
        return {};
    }
    // An unknown call and a call without a recording end here alike.
    if (Pq()->ntuples(found.get()) != 1) {
        Fail(error, QStringLiteral("the call has no recording on the server"));
        return {};
    }
    const qint64 size = QByteArray(Pq()->getvalue(found.get(), 0, 0)).toLongLong();
    // The chunk size stored with the recording is used, not kChunkBytes, so recordings stored in
    // another size stay readable.
    const int chunkSize = QByteArray(Pq()->getvalue(found.get(), 0, 1)).toInt();
    auto device = std::make_unique<ServerRecordingDevice>(m_connection, callId, purpose.toUtf8(), size, chunkSize);
    // No chunk is fetched yet: a missing piece shows up as a failed read, not as a failure of
    // Open.
    device->open(QIODevice::ReadOnly);
    return device;
}

} // namespace kp::archive
