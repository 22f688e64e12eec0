#pragma once
// Reading the archive: the calls' ids in the order of a list column, and the
// calls themselves fetched by id, a page at a time. The order by a column is
// the Call Log page's order by that column, computed by the database on an
// indexed column. Also the one write that touches no recording: a call's
// note.

#include "archive/ArchiveDatabase.h"
#include "archive/ArchivedCall.h"
#include "archive/ArchiveFilter.h"

#include <QDate>
#include <QList>
#include <QSqlQuery>
#include <QString>

#include <vector>

namespace kp::archive {

// The list's columns (CCallList's 0..7) and the archive's own.
enum ArchiveColumn : int {
    ArchiveColNote = 8,
    ArchiveColProtected = 9, // the lock picture
    ArchiveColTags = 10,     // coloured chips
    ArchiveColumnCount = 11,
};

// "ORDER BY ..." for `column` (0..10; another number orders by Date/Time).
// Calls with equal keys follow their archiving order. `filtered`: the rows
// are sorted after the filter, not read in the order of the key's index.
QString OrderByClause(int column, bool descending, bool filtered = false, const SqlDialect& dialect = LocalDialect());
// The value the list orders `column` by (SQL over the calls table).
QString SortKeyExpression(int column);

// The columns of an ArchivedCall (CallColumns.h's kReadCallColumns), which
// ReadArchivedCall reads by their names (both stores read calls alike).
extern const QString kArchivedCallColumns;
QString ArchivedCallColumns();
ArchivedCall ReadArchivedCall(const QSqlQuery& query);

class ArchiveReader {
public:
    // Opens the archive in `archiveFolder` (DefaultArchiveFolder() when
    // empty). False with *error when there is none or it cannot be read.
    bool Open(const QString& archiveFolder = QString(), QString* error = nullptr);
    void Close() { m_db.Close(); }
    ArchiveDatabase& Database() { return m_db; }
    QString ArchiveFolder() const { return m_folder; }

    int Count(QString* error = nullptr);
    // The day of the newest call by Date/Time; a null date when there is none.
    QDate NewestCallDay(QString* error = nullptr);
    // Every call's id, ordered by `column`.
    QList<qint64> OrderedIds(int column, bool descending, QString* error = nullptr);
    // The ids of the calls that pass `filter`, ordered by `column`.
    QList<qint64> OrderedIds(const ArchiveFilter& filter, int column, bool descending, QString* error = nullptr);
    // The calls with `ids`, in the order given; ids that are gone are left
    // out.
    std::vector<ArchivedCall> Fetch(const QList<qint64>& ids, QString* error = nullptr);

    // The stored recording of `call`: an absolute path, or empty when the
    // call has none.
    QString RecordingPath(const ArchivedCall& call) const;

private:
    QString m_folder;
    ArchiveDatabase m_db;
};

// Sets the note of call `id` (with its folded form for the search), as
// typed: no length limit but the database's. False with *error when the call
// is gone, the archive is read-only, the note holds an unpaired surrogate, or
// the write failed; another writer's lock is waited for kNoteAttempts times
// kNoteBusyWaitMs at most.
inline constexpr int kNoteBusyWaitMs = 250;
inline constexpr int kNoteAttempts = 3;
bool SetNote(ArchiveDatabase& db, qint64 id, const QString& note, QString* error = nullptr);
// A UTF-16 surrogate without its partner.
bool HasUnpairedSurrogate(QStringView text);

} // namespace kp::archive
