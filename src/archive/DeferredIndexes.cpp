/*
 * Takes the indexes off the calls table before a large import and puts them back afterwards.
 * DeferIndexes moves each definition into deferred_indexes and drops the index; RestoreIndexes
 * runs those definitions and empties that table. The only state between the two is in the
 * database, so the restore can come from another connection or a later run. Each does its schema
 * changes inside one WriteTransaction.
 */
#include "archive/CoreOnly.h"

#include "archive/DeferredIndexes.h"

#include "archive/ArchiveDatabase.h"
#include "platform/Failure.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <utility>
#include <vector>

namespace kp::archive {
bool WorthDeferringIndexes(qint64 newCalls, qint64 archivedCalls)
{
    // With 4000 calls archived, 10000 new ones qualify (8000 needed); with 6000 they do not (12000
    // needed). A negative archived count gives false.
    return newCalls >= kDeferIndexesFrom && archivedCalls >= 0 && newCalls >= 2 * archivedCalls;
}

bool DeferIndexes(QSqlDatabase& db, QString* error)
{
    WriteTransaction transaction(db);
    if (!transaction.Begin(error))
        return false;
    QSqlQuery list(db);
    list.setForwardOnly(true);
    // The identity's index has no text of its own (its constraint makes it).
    if (!list.exec(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = 'calls' "
                                  "AND sql IS NOT NULL ORDER BY name")))
        return Fail(error, list.lastError().text());
    std::vector<std::pair<QString, QString>> indexes;
    // Everything is read and the query finished before the first DROP: SQLite refuses to drop an
    // index while a SELECT is still running on the connection.
    while (list.next())
        indexes.emplace_back(list.value(0).toString(), list.value(1).toString());
    list.finish();
    QSqlQuery keep(db);
    keep.prepare(QStringLiteral("INSERT INTO deferred_indexes (name, definition) VALUES (?, ?)"));
    for (const auto& [name, definition] : indexes) {
        keep.addBindValue(name);
        keep.addBindValue(definition);
        if (!keep.exec())
            return Fail(error, keep.lastError().text());
        QSqlQuery drop(db);
        // The name comes from the database's own catalogue, quoted.
        if (!drop.exec(QStringLiteral("DROP INDEX \"%1\"").arg(QString(name).replace(QLatin1Char('"'), "\"\""))))
            return Fail(error, drop.lastError().text());
    }
    return transaction.Commit(error);
}

bool RestoreIndexes(QSqlDatabase& db, QString* error)
{
    QSqlQuery list(db);
    list.setForwardOnly(true);
    if (!list.exec(QStringLiteral("SELECT definition FROM deferred_indexes ORDER BY name")))
        return Fail(error, list.lastError().text());
    QStringList definitions;
    while (list.next())
        definitions << list.value(0).toString();
    list.finish();
    if (definitions.isEmpty())
        return true;
    // SQLite sorts an index's keys on helper threads when allowed to.
    QSqlQuery(db).exec(QStringLiteral("PRAGMA threads=4"));
    WriteTransaction transaction(db);
    if (!transaction.Begin(error))
        return false;
    for (const QString& definition : definitions) {
        QSqlQuery make(db);
        if (!make.exec(definition))
            return Fail(error, make.lastError().text());
    }
    // Emptied in the transaction that makes the indexes: a row left behind would make the next
    // restore create an index whose name is taken, which SQLite refuses.
    QSqlQuery done(db);
    if (!done.exec(QStringLiteral("DELETE FROM deferred_indexes")))
        return Fail(error, done.lastError().text());
    return transaction.Commit(error);
}

} // namespace kp::archive
