#pragma once
// The archive's recordings: one file per content, named by the SHA-256 of its
// bytes, in one folder. A recording is copied to a temporary file (".incoming-"
// and six characters), then a second thread reads the copy back for its hash
// (while the next recording is copied) and renames it to its hash; so a file
// under a hash name is always whole. The files stored by a batch of
// calls are flushed to disk (SyncFileSystem) before the rows that name them
// are committed: a kill or a power loss can leave files that no row names, never
// a row without its file, and the sweep at the next writer's start removes
// those files.
//
// All of this is the writer's: call it only while holding the WriterLock.

#include <QSet>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kp::archive {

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
    bool Contains(const QString& sha256) const;
    // The quick check of a stored recording on every run: a plain file (not
    // a link) of the size its row says. The full check reads its bytes
    // (verify --data).
    bool LooksWhole(const QString& sha256, qint64 size) const;

    // The name of a recording begun, once Settle has returned true.
    struct Naming {
        QString sha256;
    };
    enum class ImportResult {
        Stored,       // *size says how much; the name follows (Settle)
        SourceFailed, // reading the recording failed; nothing stored
        StoreFailed,  // writing the store failed (full, read-only); nothing stored
    };
    // Copies the open file `sourceFd` into a temporary file of the store and
    // hands it to the hashing thread, which names it by its hash (or drops
    // it when the same bytes are stored already).
    ImportResult Begin(int sourceFd, std::shared_ptr<Naming>* naming, qint64* size, QString* error);
    // Waits until every recording begun is named. False, with the reason,
    // when one could not be (the store failed): that one is not stored.
    bool Settle(QString* error);

    // The files stored since the last call: the ones a batch must flush, or
    // remove when its rows are not committed. Settle first.
    QStringList TakeNewFiles();
    void Discard(const QStringList& names);
    // The stored files replaced since the last call by a copy whose bytes
    // were just read back to their name: a damaged or truncated stored file
    // is repaired so. Rows name them already: flushed with the batch, never
    // discarded.
    QStringList TakeRepairedFiles();

    // Flushes the file system that holds `folder` to disk, as `sync -f`
    // does: every file written and renamed before is durable when it
    // returns (the database's files too). Empty text on success, else the
    // reason. Safe on any thread.
    static QString SyncFileSystem(const QString& folder);
    QString Folder() const { return m_folder; }

private:
    struct Job {
        QByteArray temporary;
        int fd = -1;
        std::shared_ptr<Naming> naming;
    };
    void HashJobs();
    void Name(Job& job, std::vector<char>& buffer);

    QString m_folder;
    std::vector<char> m_buffer;

    // Shared with the hashing thread.
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    QSet<QString> m_present;
    QStringList m_new;
    QStringList m_repaired;
    std::deque<Job> m_jobs;
    bool m_hashing = false; // a job taken, not yet named
    bool m_stopping = false;
    QString m_failure; // the first job that could not be named
    std::thread m_hasher;
};

} // namespace kp::archive
