/*
 * Writes and reads zips through libzip. The writer adds the text and the files to an archive under
 * a temporary name, but the files' contents are only read inside zip_close, which is also where
 * progress, cancel and read errors turn up. The finished file is synced and renamed over the
 * destination. The reader opens one zip for its lifetime and passes both ways of reading through
 * Stream, which enforces the size limit. Two exported C functions create these objects for the
 * loader.
 */
#include "archive/ZipWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kp::archive {
namespace {

QString ZipError(zip_t* zip)
{
    return QString::fromLocal8Bit(zip_strerror(zip));
}

bool SyncPath(const QString& path, bool folder)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// The process's umask, read without changing it (umask() would, for a moment,
// for every thread).
mode_t CurrentUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(mask & 0777);
            }
        }
    }
    return 022;
}

// A stored recording as a zip source, opened when libzip reads it (so that a
// zip of many recordings holds one open at a time), never through a link:
// what goes into the zip is the stored file itself.
class NoFollowFile {
public:
    explicit NoFollowFile(QByteArray path) : m_path(std::move(path)) { zip_error_init(&m_error); }
    ~NoFollowFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        zip_error_fini(&m_error);
    }

    // libzip drives the file through these commands. A failing one stores its reason in m_error
    // and returns -1; libzip then asks for it with ZIP_SOURCE_ERROR.
    zip_int64_t Handle(void* data, zip_uint64_t length, zip_source_cmd_t command)
    {
        switch (command) {
        case ZIP_SOURCE_OPEN: {
            // A link as the last part of the path makes open fail. The type is checked on the
            // opened descriptor, so it holds for the very file that is read.
            m_fd = ::open(m_path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            struct stat info { };
            if (m_fd < 0 || ::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode))
                return Failed(m_fd < 0 ? errno : EINVAL);
            return 0;
        }
        case ZIP_SOURCE_READ: {
            for (;;) {
                const ssize_t got = ::read(m_fd, data, std::size_t(length));
                if (got >= 0)
                    return got;
                if (errno != EINTR)
                    return Failed(errno);
            }
        }
        case ZIP_SOURCE_CLOSE:
            if (m_fd >= 0)
                ::close(m_fd);
            m_fd = -1;
            return 0;
        case ZIP_SOURCE_STAT: {
            // This works from the path, as libzip may ask before the file is open; lstat keeps a
            // link from being followed here too.
            struct stat info { };
            if (::lstat(m_path.constData(), &info) != 0 || !S_ISREG(info.st_mode))
                return Failed(errno != 0 ? errno : EINVAL);
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            st->size = zip_uint64_t(info.st_size);
            st->mtime = info.st_mtime;
            st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&m_error, data, length);
        case ZIP_SOURCE_FREE:
            // libzip sends this once when it is done with the source, so the object must come from
            // new and must not be touched afterwards.
            delete this;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            zip_error_set(&m_error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }

private:
    zip_int64_t Failed(int errorNumber)
    {
        zip_error_set(&m_error, ZIP_ER_OPEN, errorNumber);
        return -1;
    }

    QByteArray m_path;
    int m_fd = -1;
    zip_error_t m_error;
};

zip_source_t* NoFollowSource(zip_t* zip, const QString& path)
{
    auto* file = new NoFollowFile(QFile::encodeName(path));
    zip_source_t* source = zip_source_function(
        zip,
        [](void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
            return static_cast<NoFollowFile*>(state)->Handle(data, length, command);
        },
        file);
    // No source means no ZIP_SOURCE_FREE will come, so the object is deleted here; after success
    // it belongs to libzip.
    if (!source)
        delete file;
    return source;
}

// Shared by the two callbacks in Write: the progress callback sets `cancelled`, the cancel
// callback reports it. It must outlive zip_close, which calls them.
struct CallbackState {
    Progress* progress = nullptr;
    bool cancelled = false;
};

class LibzipWriter : public ZipWriter {
public:
    ZipWriteResult Write(const ZipWriteRequest& request) override;
};

ZipWriteResult LibzipWriter::Write(const ZipWriteRequest& request)
{
    ZipWriteResult result;
    auto fail = [&result](const QString& error) {
        result.outcome = ExportResult::Outcome::Failed;
        result.error = error;
        return result;
    };
    const QByteArray& csv = request.text;

    // The zip is made under a temporary name beside the destination (libzip
    // itself writes to a temporary beside that and renames it on close).
    const QFileInfo destination(request.zipPath);
    // The same folder means the same file system, which rename needs to replace the destination in
    // one step. An early return leaves the removal of this file to QTemporaryFile's destructor.
    QTemporaryFile temporary(
        destination.absoluteDir().filePath(destination.fileName() + QStringLiteral(".kpsave-XXXXXX")));
    if (!temporary.open())
        return fail(temporary.errorString());
    const QString temporaryPath = temporary.fileName();
    temporary.close();
    // A zip to hand on gets the mode of any new file of the user's, not the
    // temporary file's private 0600 (libzip keeps the mode of the file).
    ::chmod(QFile::encodeName(temporaryPath).constData(), 0666 & ~CurrentUmask());

    int zipError = 0;
    zip_t* zip = zip_open(QFile::encodeName(temporaryPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &zipError);
    if (!zip) {
        zip_error_t details;
        zip_error_init_with_code(&details, zipError);
        const QString text = QString::fromLocal8Bit(zip_error_strerror(&details));
        zip_error_fini(&details);
        return fail(text);
    }
    auto discard = [&](const QString& why) {
        zip_discard(zip);
        return fail(why);
    };

    // The last argument 0 leaves the bytes with the caller and libzip does not copy them:
    // request.text must stay unchanged until zip_close.
    zip_source_t* csvSource = zip_source_buffer(zip, csv.constData(), zip_uint64_t(csv.size()), 0);
    if (!csvSource)
        return discard(ZipError(zip));
    if (zip_file_add(zip, request.textName.toUtf8().constData(), csvSource, ZIP_FL_ENC_UTF_8) < 0) {
        // A source passes to the archive only when adding succeeds; after a failure it is still
        // ours to free.
        zip_source_free(csvSource);
        return discard(ZipError(zip));
    }
    // Recordings unpack with the mode of any new file of the user's, not the
    // store's private 0600.
    const zip_uint32_t unixMode = zip_uint32_t(S_IFREG | (0666 & ~CurrentUmask()));
    for (const auto& [inZip, stored] : request.files) {
        zip_source_t* source = NoFollowSource(zip, stored);
        if (!source)
            return discard(ZipError(zip));
        const zip_int64_t index = zip_file_add(zip, inZip.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            return discard(ZipError(zip));
        }
        // Recordings hardly shrink; stored as they are, they go at disk speed.
        zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_STORE, 0);
        zip_file_set_external_attributes(zip, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, unixMode << 16);
    }

    CallbackState state{request.progress, false};
    if (state.progress) {
        // Called after about each hundredth of the work, with `done` from 0 to 1, so the position
        // runs from 0 to 100.
        zip_register_progress_callback_with_state(
            zip, 0.01,
            [](zip_t*, double done, void* data) {
                auto* s = static_cast<CallbackState*>(data);
                s->progress->SetPos(int(done * 100));
                s->progress->PumpPendingMessages();
                if (s->progress->IsCancelled())
                    s->cancelled = true;
            },
            nullptr, &state);
        zip_register_cancel_callback_with_state(
            zip, [](zip_t*, void* data) { return static_cast<CallbackState*>(data)->cancelled ? 1 : 0; }, nullptr,
            &state);
    }
    if (zip_close(zip) != 0) {
        // A failed zip_close leaves the archive open, so it is discarded, after its error text is
        // taken. A cancel also ends here and is told from a failure by the flag.
        const QString why = ZipError(zip);
        zip_discard(zip);
        QFile::remove(temporaryPath);
        if (state.cancelled) {
            result.outcome = ExportResult::Outcome::Cancelled;
            return result;
        }
        return fail(why);
    }
    // A cancel noticed in the last progress call may come after libzip's last check; the zip is
    // then complete but still thrown away.
    if (state.cancelled) {
        QFile::remove(temporaryPath);
        result.outcome = ExportResult::Outcome::Cancelled;
        return result;
    }
    // The content must be on disk before the name points to it, or a crash could leave the
    // destination incomplete.
    if (!SyncPath(temporaryPath, false) ||
        ::rename(QFile::encodeName(temporaryPath).constData(),
                 QFile::encodeName(destination.absoluteFilePath()).constData()) != 0) {
        const QString why = QString::fromLocal8Bit(strerror(errno));
        QFile::remove(temporaryPath);
        return fail(why);
    }
    SyncPath(destination.absolutePath(), true);
    return result;
}

class LibzipSource : public ZipSource {
public:
    ~LibzipSource() override
    {
        if (m_zip)
            zip_discard(m_zip);
    }

    bool Open(const QString& zipPath, QString* error) override
    {
        int code = 0;
        // Names, ReadText and CopyTo need a successful Open first, and one object serves one zip.
        m_zip = zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY, &code);
        if (!m_zip) {
            zip_error_t details;
            zip_error_init_with_code(&details, code);
            *error = QStringLiteral("%1: %2").arg(zipPath, QString::fromLocal8Bit(zip_error_strerror(&details)));
            zip_error_fini(&details);
        }
        return m_zip != nullptr;
    }

    QStringList Names() const override
    {
        QStringList names;
        const zip_int64_t count = zip_get_num_entries(m_zip, 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            if (const char* name = zip_get_name(m_zip, zip_uint64_t(i), ZIP_FL_ENC_GUESS))
                names << QString::fromUtf8(name);
        }
        return names;
    }

    bool ReadText(const QString& name, qint64 limit, QByteArray* text, QString* error) override
    {
        text->clear();
        return Stream(name, limit, error, [text](const char* data, qint64 size) {
            text->append(data, size);
            return true;
        });
    }

    bool CopyTo(const QString& name, int fd, qint64 limit, QString* error) override
    {
        return Stream(name, limit, error, [fd](const char* data, qint64 size) {
            // write may take fewer bytes than offered, so the rest is offered again. The
            // descriptor stays open, and a failed copy leaves in it what was written.
            while (size > 0) {
                const ssize_t written = ::write(fd, data, std::size_t(size));
                if (written < 0 && errno == EINTR)
                    continue;
                if (written < 0)
                    return false;
                data += written;
                size -= written;
            }
            return true;
        });
    }

private:
    template<typename Sink> bool Stream(const QString& name, qint64 limit, QString* error, Sink sink)
    {
        zip_file_t* file = zip_fopen(m_zip, name.toUtf8().constData(), ZIP_FL_ENC_UTF_8);
        if (!file) {
            *error = QStringLiteral("%1: %2").arg(name, ZipError(m_zip));
            return false;
        }
        std::vector<char> buffer(std::size_t(128) << 10);
        qint64 total = 0;
        bool ok = true;
        for (;;) {
            const zip_int64_t got = zip_fread(file, buffer.data(), buffer.size());
            if (got < 0) {
                *error = QStringLiteral("%1: %2").arg(name, QString::fromLocal8Bit(zip_file_strerror(file)));
                ok = false;
                break;
            }
            if (got == 0)
                break;
            total += got;
            // The limit counts bytes really unpacked, not the size the zip states, and is checked
            // before the sink gets them. With a limit of 200000 a first block of 131072 passes and
            // a second full one fails at 262144.
            if (total > limit) {
                *error = QStringLiteral("%1: larger than %2 bytes").arg(name).arg(limit);
                ok = false;
                break;
            }
            // A sink that returns false must leave errno set, as the message is made from it.
            if (!sink(buffer.data(), qint64(got))) {
                *error = QStringLiteral("%1: %2").arg(name, QString::fromLocal8Bit(std::strerror(errno)));
                ok = false;
                break;
            }
        }
        zip_fclose(file);
        return ok;
    }

    zip_t* m_zip = nullptr;
};

} // namespace
} // namespace kp::archive

// The name must match kCreateZipWriterSymbol; C linkage keeps it unmangled so it can be looked up.
// The caller owns the object.
extern "C" __attribute__((visibility("default"))) kp::archive::ZipWriter* kp_create_zip_writer()
{
    return new kp::archive::LibzipWriter;
}

extern "C" __attribute__((visibility("default"))) kp::archive::ZipSource* kp_create_zip_source()
{
    return new kp::archive::LibzipSource;
}
