#include "archive/CoreOnly.h"

#include "archive/SearchIndex.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <set>

namespace kp::archive {
namespace {

// The text a call is found by: its caller id and its folded note, apart by a
// blank, which no search term holds (terms are split at blanks).
QString Body(const char* row)
{
    return QStringLiteral("%1.caller_id || ' ' || %1.note_folded").arg(QLatin1String(row));
}

// An FTS5 string: double quotes around, a quote inside doubled.
QString Quoted(const QString& text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

int CodePoints(const QString& text)
{
    int count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!(text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()))
            ++count;
    }
    return count;
}

QString TrigramQuery(const QStringList& needles)
{
    QStringList alternatives;
    for (const QString& needle : needles) {
        const QList<uint> points = needle.toUcs4();
        if (points.size() < kTrigram)
            return {};
        std::set<QString> trigrams; // each once: the index is asked fewer times
        for (qsizetype i = 0; i + kTrigram <= points.size(); ++i)
            trigrams.insert(QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData() + i), kTrigram));
        QStringList all;
        for (const QString& trigram : trigrams)
            all << Quoted(trigram);
        alternatives << QLatin1Char('(') + all.join(QStringLiteral(" AND ")) + QLatin1Char(')');
    }
    return alternatives.size() == 1 ? alternatives.first()
                                    : QLatin1Char('(') + alternatives.join(QStringLiteral(" OR ")) + QLatin1Char(')');
}

bool CreateSearchIndex(QSqlDatabase& db, QString* error)
{
    const QString table = QLatin1String(kSearchIndexTable);
    // No copy of the text (content=''), no positions and no sizes (only
    // "which calls hold these trigrams" is asked): a fifth of the size of
    // the full form. The text is folded by the program already, hence
    // case-sensitive.
    const QStringList statements = {
        QStringLiteral("CREATE VIRTUAL TABLE %1 USING fts5(body, content='', detail=none, columnsize=0, "
                       "tokenize='trigram case_sensitive 1')")
            .arg(table),
        QStringLiteral("INSERT INTO %1 (rowid, body) SELECT id, %2 FROM calls").arg(table, Body("calls")),
        QStringLiteral("CREATE TRIGGER %1_insert AFTER INSERT ON calls BEGIN "
                       "INSERT INTO %1 (rowid, body) VALUES (new.id, %2); END")
            .arg(table, Body("new")),
        // A row without stored text is removed by giving back the text it
        // was indexed with: the old row's.
        QStringLiteral("CREATE TRIGGER %1_delete AFTER DELETE ON calls BEGIN "
                       "INSERT INTO %1 (%1, rowid, body) VALUES ('delete', old.id, %2); END")
            .arg(table, Body("old")),
        QStringLiteral("CREATE TRIGGER %1_update AFTER UPDATE OF caller_id, note_folded ON calls BEGIN "
                       "INSERT INTO %1 (%1, rowid, body) VALUES ('delete', old.id, %2); "
                       "INSERT INTO %1 (rowid, body) VALUES (new.id, %3); END")
            .arg(table, Body("old"), Body("new")),
    };
    for (const QString& statement : statements) {
        QSqlQuery query(db);
        if (!query.exec(statement)) {
            if (error)
                *error = query.lastError().text();
            return false;
        }
    }
    return true;
}

} // namespace kp::archive
