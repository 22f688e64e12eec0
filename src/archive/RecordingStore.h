#pragma once
// The archive's recordings: one file per content, named by the SHA-256 of its
// bytes, in one folder. A recording is copied to a temporary file (".incoming-"
// and six characters) while its hash is computed, then renamed to its hash;
// so a file under a hash name is always whole. The files renamed since the
// last Sync are made durable together (one syncfs) before the rows that name
// them are committed: a kill or a power loss can leave files that no row
// names, never a row without its file, and the sweep at the next writer's
// start removes those files.
//
// All of this is the writer's: call it only while holding the WriterLock.

#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

namespace kp::archive {

// A recording on the card, opened for reading through the path guard.
class SourceRecording {
public:
    enum class State {
        Open,
        Missing, // not there, or not readable
        Unsafe,  // the path could reach outside the card, or is not a plain file
    };

    // Opens `relativePath` below `root`: never through a symbolic link, only a
    // regular file, never blocking on a device or a pipe.
    SourceRecording(const QString& root, const QString& relativePath);
    ~SourceRecording();
    SourceRecording(const SourceRecording&) = delete;
    SourceRecording& operator=(const SourceRecording&) = delete;

    State state() const { return m_state; }
    int fd() const { return m_fd; }
    qint64 size() const { return m_size; }
    qint64 mtimeNs() const { return m_mtimeNs; }

private:
    State m_state = State::Missing;
    int m_fd = -1;
    qint64 m_size = 0;
    qint64 m_mtimeNs = 0;
};

class RecordingStore {
public:
    // `folder`: the recordings folder of the archive.
    explicit RecordingStore(QString folder);
    ~RecordingStore();
    RecordingStore(const RecordingStore&) = delete;
    RecordingStore& operator=(const RecordingStore&) = delete;

    // Creates the folder when missing.
    bool Prepare(QString* error);

    QString PathOf(const QString& sha256) const { return m_folder + sha256; }
    // 64 lower-case hexadecimal digits.
    static bool IsStoredName(QStringView name);

    // Removes the temporaries of killed writers and every stored file that
    // `referenced` does not name; learns which recordings are stored. Returns
    // the number of files removed.
    int Sweep(const QSet<QString>& referenced);
    bool Contains(const QString& sha256) const { return m_present.contains(sha256); }

    enum class ImportResult {
        Stored,       // *sha256 and *size say what; stored now or before
        SourceFailed, // reading the recording failed; nothing stored
        StoreFailed,  // writing the store failed (full, read-only); nothing stored
    };
    // Copies the open file `sourceFd` into the store (unless the same bytes
    // are stored already), hashing on the way.
    ImportResult Import(int sourceFd, QString* sha256, qint64* size, QString* error);

    // Makes the files stored since the last Sync durable.
    bool Sync(QString* error);
    // Removes the files stored since the last Sync (their rows were not
    // committed).
    void DiscardUnsynced();

private:
    QString m_folder;
    QSet<QString> m_present;
    QStringList m_unsynced;
    std::vector<char> m_buffer;
};

} // namespace kp::archive
