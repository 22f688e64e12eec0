#include "archive/CoreOnly.h"

#include "archive/RecordingStore.h"

#include "archive/Sha256.h"
#include "platform/Failure.h"
#include "platform/SafePath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace kp::archive {
namespace {

// Pieces that stay in the processor's cache: with 1 MiB pieces a copy into
// the page cache took eight times as long.
constexpr std::size_t kChunk = std::size_t(128) << 10;
constexpr char kTemporaryPrefix[] = ".incoming-";
// Copies made ahead of the hashing thread, each with its file open.
constexpr std::size_t kQueuedCopies = 4;

QString ErrnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= std::size_t(written);
    }
    return true;
}

} // namespace

RecordingStore::RecordingStore(QString folder) : m_folder(WithTrailingSlash(std::move(folder))) { }

RecordingStore::~RecordingStore()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_hasher.joinable())
        m_hasher.join();
}

bool RecordingStore::Prepare(QString* error)
{
    if (!QDir().mkpath(m_folder) || !QFileInfo(m_folder).isDir())
        return Fail(error, QStringLiteral("%1: the folder cannot be made").arg(m_folder));
    return true;
}

bool RecordingStore::IsStoredName(QStringView name)
{
    if (name.size() != 64)
        return false;
    for (const QChar c : name) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

bool RecordingStore::Contains(const QString& sha256) const
{
    const std::lock_guard lock(m_mutex);
    return m_present.contains(sha256);
}

bool RecordingStore::LooksWhole(const QString& sha256, qint64 size) const
{
    struct stat info { };
    return IsStoredName(sha256) && ::lstat(QFile::encodeName(PathOf(sha256)).constData(), &info) == 0 &&
        S_ISREG(info.st_mode) && qint64(info.st_size) == size;
}

int RecordingStore::Sweep(const QSet<QString>& referenced)
{
    const std::lock_guard lock(m_mutex);
    m_present.clear();
    m_new.clear();
    m_repaired.clear();
    int removed = 0;
    const QByteArray folder = QFile::encodeName(m_folder);
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.constData()), ::closedir);
    if (!dir)
        return 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        const QString name = QFile::decodeName(entry->d_name);
        const bool temporary = name.startsWith(QLatin1String(kTemporaryPrefix));
        if (temporary || (IsStoredName(name) && !referenced.contains(name))) {
            if (::unlinkat(::dirfd(dir.get()), entry->d_name, 0) == 0)
                ++removed;
        } else if (IsStoredName(name)) {
            m_present.insert(name);
        }
    }
    return removed;
}

RecordingStore::ImportResult RecordingStore::Begin(int sourceFd, std::shared_ptr<Naming>* naming, qint64* size,
                                                   QString* error)
{
    {
        const std::lock_guard lock(m_mutex);
        if (!m_failure.isEmpty()) {
            Fail(error, m_failure);
            return ImportResult::StoreFailed;
        }
    }
    QByteArray temporary = QFile::encodeName(m_folder) + kTemporaryPrefix + "XXXXXX";
    const int out = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (out < 0) {
        Fail(error, QStringLiteral("%1: %2").arg(m_folder, ErrnoText(errno)));
        return ImportResult::StoreFailed;
    }
    auto abandon = [&](ImportResult result, int errorNumber) {
        ::close(out);
        ::unlink(temporary.constData());
        Fail(error, ErrnoText(errorNumber));
        return result;
    };

    // The kernel copies (no pass through this process: several times less
    // work than reading and writing). When the kernel cannot or a copy
    // fails, the rest goes by reading and writing, which also says whether
    // the card or the store failed.
    qint64 total = 0;
    for (;;) {
        const ssize_t sent = ::sendfile(out, sourceFd, nullptr, std::size_t(1) << 30);
        if (sent > 0) {
            total += sent;
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent == 0)
            break;
        m_buffer.resize(kChunk);
        for (;;) {
            const ssize_t got = ::read(sourceFd, m_buffer.data(), m_buffer.size());
            if (got < 0) {
                if (errno == EINTR || errno == EAGAIN)
                    continue;
                return abandon(ImportResult::SourceFailed, errno);
            }
            if (got == 0)
                break;
            if (!WriteAll(out, m_buffer.data(), std::size_t(got)))
                return abandon(ImportResult::StoreFailed, errno);
            total += got;
        }
        break;
    }
    // Start writing it out now; the batch's flush waits for the rest.
    ::sync_file_range(out, 0, 0, SYNC_FILE_RANGE_WRITE);

    *naming = std::make_shared<Naming>();
    *size = total;
    {
        std::unique_lock lock(m_mutex);
        if (!m_hasher.joinable())
            m_hasher = std::thread(&RecordingStore::HashJobs, this);
        // A few copies ahead of the hashing at most: each holds a descriptor.
        m_changed.wait(lock, [this] { return m_jobs.size() < kQueuedCopies; });
        m_jobs.push_back({std::move(temporary), out, *naming});
    }
    m_changed.notify_all();
    return ImportResult::Stored;
}

bool RecordingStore::Settle(QString* error)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_jobs.empty() && !m_hashing; });
    if (m_failure.isEmpty())
        return true;
    if (error)
        *error = m_failure;
    return false;
}

void RecordingStore::HashJobs()
{
    std::vector<char> buffer(kChunk);
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        if (m_jobs.empty())
            return; // stopping, and nothing left
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        m_hashing = true;
        lock.unlock();
        m_changed.notify_all(); // room for the next copy
        Name(job, buffer);
        lock.lock();
        m_hashing = false;
        m_changed.notify_all();
    }
}

// Reads the copy back for its hash, so that the name always tells the bytes
// stored, and renames it to that name.
void RecordingStore::Name(Job& job, std::vector<char>& buffer)
{
    auto fail = [&](int errorNumber) {
        if (job.fd >= 0)
            ::close(job.fd);
        ::unlink(job.temporary.constData());
        const std::lock_guard lock(m_mutex);
        if (m_failure.isEmpty())
            m_failure = ErrnoText(errorNumber);
    };
    Sha256 digest;
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(job.fd, buffer.data(), buffer.size(), at);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
            return;
        }
        if (got == 0)
            break;
        digest.Add(buffer.data(), std::size_t(got));
        at += got;
    }
    const int fd = std::exchange(job.fd, -1);
    if (::close(fd) != 0) {
        fail(errno);
        return;
    }

    const QString name = QString::fromLatin1(digest.Result().toHex());
    const std::lock_guard lock(m_mutex);
    if (m_present.contains(name)) {
        // The same bytes are stored already, or should be: the copy just read
        // back is good, the stored one may not be (disk damage, a link put in
        // its place). Put in its place, it never costs the good bytes.
        if (::rename(job.temporary.constData(), QFile::encodeName(PathOf(name)).constData()) == 0)
            m_repaired.append(name);
        else
            ::unlink(job.temporary.constData());
    } else {
        if (::rename(job.temporary.constData(), QFile::encodeName(PathOf(name)).constData()) != 0) {
            const int renameError = errno;
            ::unlink(job.temporary.constData());
            if (m_failure.isEmpty())
                m_failure = ErrnoText(renameError);
            return;
        }
        m_present.insert(name);
        m_new.append(name);
    }
    job.naming->sha256 = name;
}

QStringList RecordingStore::TakeNewFiles()
{
    const std::lock_guard lock(m_mutex);
    return std::exchange(m_new, {});
}

QStringList RecordingStore::TakeRepairedFiles()
{
    const std::lock_guard lock(m_mutex);
    return std::exchange(m_repaired, {});
}

void RecordingStore::Discard(const QStringList& names)
{
    const std::lock_guard lock(m_mutex);
    for (const QString& name : names) {
        ::unlink(QFile::encodeName(PathOf(name)).constData());
        m_present.remove(name);
    }
}

QString RecordingStore::SyncFileSystem(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return ErrnoText(errno);
    // One flush for a batch's files and their names: a sync of each file
    // made the disk flush its cache once per file, which took several times
    // as long. It also waits for other programs' writes to the same file
    // system, once a batch.
    const bool synced = ::syncfs(fd) == 0;
    const int syncError = errno;
    ::close(fd);
    return synced ? QString() : ErrnoText(syncError);
}

} // namespace kp::archive
