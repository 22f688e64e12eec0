#pragma once
// The call list as CSV for spreadsheets and scripts: one header line, then
// one line per call in the list's order, fields quoted as RFC 4180 asks.

#include <QByteArray>
#include <QString>

class CCallList;
class CallRecord;

namespace kp::archive {
struct ArchivedCall;
}

namespace kp {

// Quotes a field when it holds a comma, a double quote, CR or LF; quotes
// inside are doubled. A field that begins with = + - @, a tab or CR gets a
// single quote before it, so that no spreadsheet reads it as a formula.
QString CsvField(const QString& text);

QByteArray CsvHeaderLine();
// Row `row` of `list` as one UTF-8 line ending in LF.
QByteArray CsvLine(const CCallList& list, int row);

// The archive's listing: the same columns, then the note and the stored
// recording (its absolute path for the command line, its name inside an
// exported zip; empty when the call has none).
inline constexpr char kArchivedRecordingColumn[] = "Archived Recording";
QByteArray ArchiveCsvHeaderLine(const QByteArray& recordingColumn = kArchivedRecordingColumn);
QByteArray ArchiveCsvLine(const archive::ArchivedCall& call, const QString& storedRecording);

// Maps a column name (dir, rec, imp, datetime, callerid, callduration,
// recduration, filename) to its number 0..7, or -1.
int CsvColumnByName(const QString& name);

} // namespace kp
