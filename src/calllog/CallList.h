#pragma once
// The calls of the call log last loaded, in the order the Call Log page shows
// them: row i of the list is element i here. Sorting happens in place on the
// contiguous array; cell pictures and texts are produced when asked for, never
// ahead.

#include "calllog/CallLogFile.h"
#include "calllog/CallRecord.h"

#include <QString>

#include <cstdint>
#include <vector>

// One cell of the list: a picture of the page's image list (-1: none, for
// columns 3..7; 0 is the blank picture), a text and a tooltip.
struct CallCell {
    int picture = -1;
    QString text;
    QString tooltip;
};

class CCallList {
public:
    static constexpr int ColumnCount = 8;
    enum Column : int {
        ColDir = 0,
        ColRec = 1,
        ColImp = 2,
        ColDateTime = 3,
        ColCallerId = 4,
        ColCallDuration = 5,
        ColRecDuration = 6,
        ColFilename = 7,
    };
    // Picture numbers, the places in the page's image list.
    enum Picture : int {
        PicBlank = 0,
        PicIncoming = 1,
        PicOutgoing = 2,
        PicMemo = 3,
        PicRecorded = 4,
        PicImportant = 5,
        PicUnanswered = 6,
    };

    // Reads the log at `path`. On success the records are replaced, the
    // loaded path set and the list ordered by Date/Time, newest first. On
    // failure nothing changes and LastError() tells why.
    bool Load(const QString& path);
    QString LastError() const { return m_lastError; }

    // Orders by the key of `column` (0..7); equal keys in no defined order.
    void Sort(int column, bool descending);
    // The positions of `records` in the order of `column` (0..7; another
    // number: as they are), equal keys in the records' order: for lists too
    // big to move whole records around (a sort of indices moves 4 bytes,
    // not 136).
    static std::vector<std::uint32_t> SortedOrder(const CallRecords& records, int column, bool descending);

    int Count() const { return static_cast<int>(m_records.size()); }
    const CallRecord& Record(int row) const { return m_records[static_cast<std::size_t>(row)]; }
    const CallRecords& Records() const { return m_records; }
    // Recording path relative to the log's folder, '/' separators.
    QString RecordingPath(int row) const;
    // Computed on every call; an out-of-range row or column gives an empty cell.
    CallCell Cell(int row, int column) const;
    // The cell of `record` in `column`, for calls kept elsewhere (the archive).
    static CallCell CellOf(const CallRecord& record, int column);

    void Mark(int row);
    void MarkAll();
    void ClearMarks();
    // Drops the marked records, keeping the order of the rest.
    void RemoveMarked();
    // Forgets the calls and the log they came from (the card went away), so
    // that nothing is written back to it.
    void Clear();

    QString LoadedPath() const { return m_loadedPath; }
    // The file at the loaded path as it was read (or last rewritten by us):
    // a write goes back only to that same file.
    const CallLogFile::FileIdentity& LoadedIdentity() const { return m_loadedIdentity; }
    void SetLoadedIdentity(const CallLogFile::FileIdentity& identity) { m_loadedIdentity = identity; }
    int SortColumn() const { return m_sortColumn; }
    bool SortDescending() const { return m_sortDescending; }

    // A column's alignment, for its heading and its cells: Rec and Filename
    // centred, the others left-aligned.
    static Qt::Alignment ColumnAlignment(int column);

    // The text shown in a cell of column 3 and of columns 5 and 6.
    static QString DateTimeText(const CallRecord& r);
    static QString DurationText(int hours, int minutes, int seconds);

private:
    CallRecords m_records;
    QString m_loadedPath;
    CallLogFile::FileIdentity m_loadedIdentity;
    QString m_lastError;
    int m_sortColumn = ColDateTime;
    bool m_sortDescending = true;
};
