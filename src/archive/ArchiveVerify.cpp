/*
 * Checks an archive by reading it: first the database's own integrity check, then each distinct
 * recording that the calls name. A recording is stored under the SHA-256 of its bytes, so hashing
 * the file and comparing with its name shows damage without any other record. Problems are
 * collected and reported as they are found, and the check goes on past them wherever there is
 * still something to compare. The database is opened read-only. Progress counts bytes when the
 * data is read and recordings when it is not, and a cancel ends the check with its own outcome.
 */
#include "archive/CoreOnly.h"

#include "archive/ArchiveVerify.h"

#include "archive/ArchiveDatabase.h"
#include "archive/ArchiveFolder.h"
#include "archive/DatabaseErrors.h"
#include "archive/RecordingStore.h"
#include "archive/Sha256.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kp::archive {
namespace {

// What the check needs of a recording after the rows are read: a call to name in a message, and
// the size the file should have.
struct Named {
    qint64 id = 0; // the first call naming it
    QString callTime;
    qint64 size = 0;
};

QString ErrnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

// Returns 64 lower-case hex digits, or an empty string with the reason in *error, which must not
// be null. An empty file still has a digest, so an empty result means failure only. `read` is told
// the size of each block and stops the hashing by returning false.
QString HashStoredFile(const QString& path, QString* error, const std::function<bool(qint64)>& read)
{
    // O_NOFOLLOW makes open fail with ELOOP when the path's last part is a symbolic link, so the
    // bytes hashed are never those of a link's target.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        *error = errno == ELOOP ? QStringLiteral("is a link") : ErrnoText(errno);
        return {};
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    std::vector<char> buffer(std::size_t(256) << 10);
    Sha256 digest;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        // A signal that arrives before any byte is read is no error: the same read is tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *error = ErrnoText(errno);
            ::close(fd);
            return {};
        }
        if (got == 0)
            break;
        digest.Add(buffer.data(), std::size_t(got));
        if (read && !read(got)) {
            *error = QStringLiteral("cancelled");
            ::close(fd);
            return {};
        }
    }
    ::close(fd);
    return QString::fromLatin1(digest.Result().toHex());
}

VerifyResult VerifyArchive(const QString& archiveFolder, bool data, const VerifyReport& report, Progress* progress)
{
    VerifyResult result;
    // Each problem sets the outcome to Damaged at once, so no later step has to work it out from
    // the list.
    auto problem = [&](const QString& text) {
        result.problems << text;
        result.outcome = VerifyResult::Outcome::Damaged;
        if (report)
            report(text);
    };
    const QString databasePath = DatabasePath(archiveFolder);
    // Failed is kept for a folder with neither a database nor recordings. Recordings without a
    // database go on to the opening below, and its failure is reported as damage.
    if (!QFileInfo(databasePath).isFile() && CountStoredRecordings(RecordingsFolder(archiveFolder)) == 0) {
        result.outcome = VerifyResult::Outcome::Failed;
        result.error = QStringLiteral("there is no archive in %1").arg(QDir::toNativeSeparators(archiveFolder));
        return result;
    }
    ArchiveDatabase db;
    QString error;
    // Without the database there are no rows to say which recordings belong here, so the check
    // ends with this one problem.
    if (!db.Open(databasePath, ArchiveDatabase::Mode::ReadOnly, &error)) {
        problem(QStringLiteral("database: %1").arg(error));
        return result;
    }
    result.schemaVersion = db.SchemaVersion();
    if (result.schemaVersion < 1)
        problem(QStringLiteral("database: it holds no calls table (schema version %1)").arg(result.schemaVersion));

    QSqlQuery check(db.Connection());
    check.setForwardOnly(true);
    if (!check.exec(QStringLiteral("PRAGMA integrity_check"))) {
        problem(QStringLiteral("database: %1").arg(DatabaseErrorText(check.lastError())));
    } else {
        while (check.next()) {
            // integrity_check gives the single row "ok" for a sound database, otherwise a row for
            // each thing it found.
            if (const QString line = check.value(0).toString(); line != QLatin1String("ok"))
                problem(QStringLiteral("database: %1").arg(line));
        }
        // next() returns false both at the end and on an error, so a read that broke off has to be
        // asked for separately, or it would pass as complete.
        if (RowsFailed(check, &error))
            problem(QStringLiteral("database: %1").arg(error));
    }
    check.finish();

    // Every stored recording the rows name, once.
    QHash<QString, Named> named;
    // The hash finds a recording already seen; this list keeps them in the order of their first
    // call, which the hash does not, so problems are reported in call order.
    std::vector<QString> order;
    QSqlQuery rows(db.Connection());
    rows.setForwardOnly(true);
    // The query is skipped when there is no calls table: that was already reported, and its error
    // would only say the same again.
    if (result.schemaVersion >= 1 &&
        !rows.exec(QStringLiteral("SELECT id, call_time, recording_sha256, recording_size FROM calls ORDER BY id"))) {
        problem(QStringLiteral("database: %1").arg(DatabaseErrorText(rows.lastError())));
    } else if (result.schemaVersion >= 1) {
        while (rows.next()) {
            ++result.calls;
            const QString sha256 = rows.value(2).toString();
            // Calls without a recording still count as calls. When three calls share a recording
            // it is checked once, against the size in the row with the lowest id.
            if (sha256.isEmpty() || named.contains(sha256))
                continue;
            named.insert(sha256, {rows.value(0).toLongLong(), rows.value(1).toString(), rows.value(3).toLongLong()});
            order.push_back(sha256);
        }
        if (RowsFailed(rows, &error))
            problem(QStringLiteral("database: the calls cannot all be read: %1").arg(error));
    }
    rows.finish();

    qint64 total = 0;
    // For recordings of 1,000 and 3,000 bytes the total is 4,000 when their data is read, and 2
    // when it is not.
    for (const QString& sha256 : order)
        total += data ? named[sha256].size : 1;
    qint64 done = 0;
    // Reports the work done; false once the check is cancelled.
    auto advance = [progress, &total](qint64 work) {
        if (!progress)
            return true;
        progress->SetSteps(work, total);
        return !progress->IsCancelled();
    };
    const QString folder = RecordingsFolder(archiveFolder);
    for (const QString& sha256 : order) {
        const Named& call = named[sha256];
        const QString who = QStringLiteral("call %1 (%2)").arg(call.id).arg(call.callTime);
        ++result.recordings;
        // The name comes from a database that may itself be damaged, so its form is checked before
        // it becomes part of a path.
        if (!RecordingStore::IsStoredName(sha256)) {
            problem(QStringLiteral("%1: its recording's name %2 is not a stored recording's name").arg(who, sha256));
            continue;
        }
        const QString path = folder + sha256;
        struct stat info { };
        // lstat describes a link itself rather than its target, so a link in place of a recording
        // is reported as not a plain file.
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
            problem(QStringLiteral("%1: its recording %2 is missing").arg(who, path));
        } else if (!S_ISREG(info.st_mode)) {
            // The cheap tests come first: a file of the wrong kind or size is already a problem,
            // so its bytes are not read.
            problem(QStringLiteral("%1: its recording %2 is not a plain file").arg(who, path));
        } else if (qint64(info.st_size) != call.size) {
            problem(QStringLiteral("%1: its recording %2 is damaged (%3 bytes, %4 expected)")
                        .arg(who, path)
                        .arg(info.st_size)
                        .arg(call.size));
        } else if (data) {
            bool cancelled = false;
            const QString hash = HashStoredFile(path, &error, [&](qint64 got) {
                done += got;
                cancelled = !advance(done);
                return !cancelled;
            });
            // Must come before the test for an empty hash: a cancelled read also returns an empty
            // string and would be reported as an unreadable recording.
            if (cancelled) {
                result.outcome = VerifyResult::Outcome::Cancelled;
                return result;
            }
            if (hash.isEmpty())
                problem(QStringLiteral("%1: its recording %2 cannot be read: %3").arg(who, path, error));
            else if (hash != sha256)
                problem(QStringLiteral("%1: its recording %2 is damaged (its bytes no longer match its name; "
                                       "kovparlex-archive add CARD --repair brings the card's copy back)")
                            .arg(who, path));
            // The callback has already added this file's bytes to `done`; going on to the code
            // below would count a file of 1,000 bytes as 2,000.
            continue;
        }
        // A recording that failed a test above was not read, but its expected size is still added,
        // so the progress moves on by the share it has in the total.
        if (data)
            done += call.size;
        else
            ++done;
        if (!advance(done)) {
            result.outcome = VerifyResult::Outcome::Cancelled;
            return result;
        }
    }
    return result;
}

// `data` only chooses the words, so it has to be the value the check was run with. The recordings
// counted include those found missing or damaged.
QString VerifySummaryText(const VerifyResult& result, const QString& archiveFolder, bool data)
{
    const QString folder = QDir::toNativeSeparators(archiveFolder);
    const QString checked = QStringLiteral("%1 calls, %2 recordings checked%3")
                                .arg(result.calls)
                                .arg(result.recordings)
                                .arg(data ? QStringLiteral(" (every byte read)") : QString());
    switch (result.outcome) {
    case VerifyResult::Outcome::Whole:
        return QStringLiteral("The archive in %1 is whole: %2.").arg(folder, checked);
    case VerifyResult::Outcome::Damaged:
        return QStringLiteral("The archive in %1 is damaged: %2 problem(s) found; %3.")
            .arg(folder)
            .arg(result.problems.size())
            .arg(checked);
    // Gives no counts, as they would cover only the part done before the cancel.
    case VerifyResult::Outcome::Cancelled:
        return QStringLiteral("The check of the archive in %1 was cancelled.").arg(folder);
    case VerifyResult::Outcome::Failed:
        return result.error;
    }
    return result.error;
}

} // namespace kp::archive
