#pragma once
// The calls of the call log last loaded, in the order the Call Log page shows
// them: row i of the list is element i here. Sorting happens in place on the
// contiguous array; cell pictures and texts are produced when asked for, never
// ahead.

#include "calllog/CallLogFile.h"
#include "calllog/CallPresentation.h"
#include "calllog/CallRecord.h"

#include <QString>

#include <cstdint>
#include <vector>

class CCallList {
public:
    // The columns and pictures of the calls' presentation (CallPresentation.h).
    static constexpr int ColumnCount = kp::kCallColumnCount;
    enum Column : int {
        ColDir = kp::CallColDir,
        ColRec = kp::CallColRec,
        ColImp = kp::CallColImp,
        ColDateTime = kp::CallColDateTime,
        ColCallerId = kp::CallColCallerId,
        ColCallDuration = kp::CallColCallDuration,
        ColRecDuration = kp::CallColRecDuration,
        ColFilename = kp::CallColFilename,
    };
    enum Picture : int {
        PicBlank = kp::CallPicBlank,
        PicIncoming = kp::CallPicIncoming,
        PicOutgoing = kp::CallPicOutgoing,
        PicMemo = kp::CallPicMemo,
        PicRecorded = kp::CallPicRecorded,
        PicImportant = kp::CallPicImportant,
        PicUnanswered = kp::CallPicUnanswered,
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
    // The cell of a card's record in `column` (kp::CallCellOf).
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

    // A column's alignment, for its heading and its cells.
    static Qt::Alignment ColumnAlignment(int column) { return kp::CallColumnAlignment(column); }

    // The text shown in a cell of column 3 for a card's record.
    static QString DateTimeText(const CallRecord& r);

private:
    CallRecords m_records;
    QString m_loadedPath;
    CallLogFile::FileIdentity m_loadedIdentity;
    QString m_lastError;
    int m_sortColumn = ColDateTime;
    bool m_sortDescending = true;
};
