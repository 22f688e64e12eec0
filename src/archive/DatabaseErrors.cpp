/*
 * Sorts database errors into damaged, full, busy and the rest, and words them for the user. The
 * sorting goes by SQLite's result code and, beside it, by phrases in the error's text, so an error
 * without a usable code can still be recognised. RowsFailed and DatabaseErrorText build on these
 * tests, while LooksFull works from text already worded and from the file system's free space.
 */
#include "archive/CoreOnly.h"

#include "archive/DatabaseErrors.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

#include <cerrno>
#include <cstring>
#include <sys/statvfs.h>

namespace kp::archive {
namespace {

// SQLite's primary result codes (the driver reports the step's code).
enum : int {
    kBusy = 5,
    kLocked = 6,
    kReadOnly = 8,
    kIoError = 10,
    kCorrupt = 11,
    kFull = 13,
    kCannotOpen = 14,
    kNotADatabase = 26,
};

int PrimaryCode(const QSqlError& error)
{
    bool ok = false;
    // SQLite's extended codes keep the primary one in the low byte: 522 & 0xFF is 10, kIoError. A
    // code that is empty or no number gives -1, which matches none of the constants.
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? code & 0xFF : -1;
}

} // namespace

bool RowsFailed(const QSqlQuery& query, QString* error)
{
    // Meaningful only once next() has returned false: rows that simply ran out leave no error on
    // the query.
    if (query.lastError().type() == QSqlError::NoError)
        return false;
    if (error)
        *error = DatabaseErrorText(query.lastError());
    return true;
}

bool IsBusyError(const QSqlError& error)
{
    const int code = PrimaryCode(error);
    return code == kBusy || code == kLocked || error.databaseText().contains(QLatin1String("database is locked"));
}

bool IsFullError(const QSqlError& error)
{
    return PrimaryCode(error) == kFull || error.databaseText().contains(QLatin1String("database or disk is full"));
}

bool IsDamageError(const QSqlError& error)
{
    const int code = PrimaryCode(error);
    const QString text = error.databaseText();
    return code == kCorrupt || code == kNotADatabase || text.contains(QLatin1String("malformed")) ||
        text.contains(QLatin1String("not a database"));
}

QString DatabaseErrorText(const QSqlError& error)
{
    QString reason = error.databaseText().trimmed();
    if (reason.isEmpty())
        reason = error.text().trimmed();
    // The three tests that also know an error by its text go before the switch, which sees the
    // code alone.
    if (IsDamageError(error))
        return QStringLiteral("the database is damaged (%1)").arg(reason);
    // The database's own wording is dropped here; LooksFull still knows the error, as it searches
    // for NoSpaceText too.
    if (IsFullError(error))
        return NoSpaceText();
    if (IsBusyError(error))
        return QStringLiteral("the archive is busy: another program is writing to it (%1)").arg(reason);
    switch (PrimaryCode(error)) {
    case kReadOnly:
        return QStringLiteral("the archive is read-only (%1)").arg(reason);
    case kIoError:
    case kCannotOpen:
        return QStringLiteral("the database file cannot be read or written (%1)").arg(reason);
    default:
        break;
    }
    // "no such table: calls" and the like: a part of the archive is gone.
    if (reason.startsWith(QLatin1String("no such table")) || reason.startsWith(QLatin1String("no such column")))
        return QStringLiteral("the database is damaged (%1)").arg(reason);
    return reason;
}

QString NoSpaceText()
{
    // strerror answers in the locale's language and encoding, so compare with this function's
    // result, not with a fixed English phrase.
    return QString::fromLocal8Bit(std::strerror(ENOSPC));
}

bool LooksFull(const QString& errorText, const QString& folder)
{
    if (errorText.contains(QLatin1String("database or disk is full")) || errorText.contains(NoSpaceText()))
        return true;
    // Less than a page or two of room: nothing more goes in.
    struct statvfs info { };
    // Counts the space open to unprivileged users: 3 free blocks of 4096 bytes are 12288, below
    // 16384, so full; 4 blocks are not. If statvfs fails, the answer is false.
    return ::statvfs(QFile::encodeName(folder).constData(), &info) == 0 &&
        qint64(info.f_bavail) * qint64(info.f_frsize) < 16 * 1024;
}

QString DamagedArchiveText(const QString& archiveFolder, const QString& what)
{
    // Both values go into one arg() call, so a %2 in the folder's name is not taken for a place to
    // fill.
    return QStringLiteral("The archive in %1 is damaged: %2. Nothing was deleted or changed. To get its calls "
                          "back, move the folder aside and restore a backup into a new archive "
                          "(kovparlex-archive restore SOURCE); kovparlex-archive --archive-dir FOLDER verify "
                          "checks a folder.")
        .arg(QDir::toNativeSeparators(archiveFolder), what);
}

} // namespace kp::archive
