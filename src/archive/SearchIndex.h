#pragma once
// The substring index behind the archive's search. The local archive keeps
// the trigrams of every call's caller id and folded note in an FTS5 table
// (trigram tokenizer, no stored text, no positions), filled by triggers in
// the same transaction as the calls' rows, so it can never lag behind them.
// A search term of three characters or more asks the index for the calls
// that hold all of its trigrams; the exact substring test (ArchiveFilter)
// then runs on those candidates alone. Shorter terms have no trigram and are
// tested on the rows as they are read in the list's order.

#include <QString>
#include <QStringList>

class QSqlDatabase;

namespace kp::archive {

// The index's table, for the SQL of the filter.
inline constexpr char kSearchIndexTable[] = "calls_search";

// The fewest characters (code points) the index can look up.
inline constexpr int kTrigram = 3;

// Makes the index, fills it from the calls there are and adds the triggers
// that keep it in step (a step of the schema's migrations).
bool CreateSearchIndex(QSqlDatabase& db, QString* error);

// The index's query for a row that contains one of `needles` (already
// folded): for each needle, all its trigrams. Empty when a needle is shorter
// than kTrigram, since then the index cannot answer.
QString TrigramQuery(const QStringList& needles);

// The code points of `text`, as the index counts characters.
int CodePoints(const QString& text);

} // namespace kp::archive
