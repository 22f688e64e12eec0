/*
 * Gives each archiving run one row and hands out its id. IdOf answers from its hash when it can;
 * otherwise it tries to insert the run and then selects it by the same three texts, which works
 * whether or not the insert added a row.
 */
#include "archive/CoreOnly.h"

#include "archive/ArchiveRuns.h"

#include "archive/DatabaseErrors.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace kp::archive {
namespace {

// Qt binds a null string as SQL NULL, which equals nothing, so the select in IdOf could not find
// such a row again.
QVariant Text(const QString& text)
{
    return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text);
}

} // namespace

qint64 ArchiveRuns::IdOf(const QString& cardLabel, const QString& cardRoot, const QString& archivedAt, QString* error,
                         QSqlError* failure)
{
    // A separator no label, path or time holds.
    const QString key = cardLabel + QChar(0) + cardRoot + QChar(0) + archivedAt;
    if (const auto known = m_ids.constFind(key); known != m_ids.cend())
        return *known;
    // Another desk of a shared archive may add the same run meanwhile: the
    // unique key makes it one row either way.
    QSqlQuery add(m_db);
    add.prepare(QStringLiteral("INSERT INTO archive_runs (card_label, card_root, archived_at) VALUES (?, ?, ?) "
                               "ON CONFLICT DO NOTHING"));
    add.addBindValue(Text(cardLabel));
    add.addBindValue(Text(cardRoot));
    add.addBindValue(Text(archivedAt));
    QSqlQuery find(m_db);
    find.prepare(QStringLiteral("SELECT id FROM archive_runs WHERE archived_at = ? AND card_root = ? AND "
                                "card_label = ?"));
    find.addBindValue(Text(archivedAt));
    find.addBindValue(Text(cardRoot));
    find.addBindValue(Text(cardLabel));
    if (!add.exec() || !find.exec() || !find.next()) {
        // Both errors are invalid when the statements ran but no row was found; the fixed text
        // then stands in.
        const QSqlError why = add.lastError().isValid() ? add.lastError() : find.lastError();
        if (failure)
            *failure = why;
        if (error)
            *error = why.isValid() ? DatabaseErrorText(why) : QStringLiteral("the archiving run is missing");
        return -1;
    }
    const qint64 id = find.value(0).toLongLong();
    // Only an id that was found is remembered, so a failed run is tried again on the next call.
    m_ids.insert(key, id);
    return id;
}

} // namespace kp::archive
