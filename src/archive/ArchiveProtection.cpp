/*
 * Sets, clears and looks up the protection mark of calls, working through the ids in chunks.
 * SetProtected wraps all its chunks in one transaction, so the mark changes for the whole list or
 * for none of it; ProtectedAmong only reads.
 */
#include "archive/CoreOnly.h"

#include "archive/ArchiveProtection.h"

#include "archive/ArchiveDatabase.h"
#include "archive/ArchiveTags.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace kp::archive {
namespace {

// Bounds the values bound in one statement, which SQLite limits: 1200 ids make statements of 500,
// 500 and 200.
constexpr qsizetype kChunk = 500;

} // namespace

int SetProtected(QSqlDatabase& db, const QList<qint64>& callIds, bool on, const QString& reason, QString* error)
{
    WriteTransaction transaction(db);
    if (!transaction.Begin(error))
        return -1;
    int found = 0;
    for (qsizetype start = 0; start < callIds.size(); start += kChunk) {
        const QList<qint64> chunk = callIds.mid(start, kChunk);
        QSqlQuery query(db);
        query.prepare(QStringLiteral("UPDATE calls SET protected = ?, protect_reason = ? WHERE id IN (") +
                      BindMarks(chunk.size()) + QLatin1Char(')'));
        // The values are bound by position: mark, reason, then the ids. With `on` false the reason
        // is emptied, whatever was passed.
        query.addBindValue(on ? 1 : 0);
        // Never a null text: Qt binds that as NULL.
        query.addBindValue(on && !reason.trimmed().isEmpty() ? reason.trimmed() : QStringLiteral(""));
        for (const qint64 id : chunk)
            query.addBindValue(id);
        if (!query.exec()) {
            if (error)
                *error = query.lastError().text();
            // Leaves without reaching Commit, so the chunks already updated are not committed
            // either.
            return -1;
        }
        // Counts the rows matched, including calls that already had this mark; ids that are gone
        // add nothing.
        found += query.numRowsAffected();
    }
    if (!transaction.Commit(error))
        return -1;
    return found;
}

QList<ProtectedCall> ProtectedAmong(QSqlDatabase& db, const QList<qint64>& callIds, QString* error)
{
    QList<ProtectedCall> found;
    for (qsizetype start = 0; start < callIds.size(); start += kChunk) {
        const QList<qint64> chunk = callIds.mid(start, kChunk);
        QSqlQuery query(db);
        query.setForwardOnly(true);
        query.prepare(QStringLiteral("SELECT id, protect_reason FROM calls WHERE protected <> 0 AND id IN (") +
                      BindMarks(chunk.size()) + QStringLiteral(") ORDER BY id"));
        for (const qint64 id : chunk)
            query.addBindValue(id);
        if (!query.exec()) {
            if (error)
                *error = query.lastError().text();
            return {};
        }
        while (query.next())
            found.append({query.value(0).toLongLong(), query.value(1).toString()});
    }
    return found;
}

} // namespace kp::archive
