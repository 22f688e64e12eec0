#include "archive/CoreOnly.h"

#include "archive/CallsCsv.h"

#include "archive/ArchivedCall.h"
#include "calllog/CallList.h"

#include <array>

namespace kp {

QString CsvField(const QString& text)
{
    // A spreadsheet takes a cell that begins so for a formula: a note
    // "=cmd|..." would run. A leading quote keeps it text.
    const bool formula = !text.isEmpty() && QStringView(u"=+-@\t\r").contains(text.front());
    const QString cell = formula ? QLatin1Char('\'') + text : text;
    bool needsQuotes = false;
    for (const QChar c : cell) {
        if (c == u',' || c == u'"' || c == u'\r' || c == u'\n') {
            needsQuotes = true;
            break;
        }
    }
    if (!needsQuotes)
        return cell;
    QString quoted = cell;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

namespace {

// The eight columns of a call (`cellOf(column)`) and the recording's path on
// the card, without a line end.
template<typename CellOfColumn> QString CallFields(const CellOfColumn& cellOf, const QString& recordingPath)
{
    QString line;
    line.reserve(128);
    for (int column = 0; column < kCallColumnCount; ++column) {
        const CallCell cell = cellOf(column);
        // The picture columns say what their picture means.
        line += CsvField(column <= CallColImp ? cell.tooltip : cell.text);
        line += QLatin1Char(',');
    }
    line += CsvField(recordingPath);
    return line;
}

} // namespace

QByteArray CsvHeaderLine()
{
    return "Dir,Rec,Imp,Date/Time,Caller Id,Call Duration,Rec Duration,Filename,Recording\n";
}

QByteArray CsvLine(const CCallList& list, int row)
{
    const CallRecord& record = list.Record(row);
    const auto cellOf = [&record](int column) { return CCallList::CellOf(record, column); };
    return (CallFields(cellOf, list.RecordingPath(row)) + QLatin1Char('\n')).toUtf8();
}

QByteArray ArchiveCsvHeaderLine(const QByteArray& recordingColumn)
{
    QByteArray header = CsvHeaderLine();
    header.chop(1);
    return header + ",Note," + recordingColumn + '\n';
}

QByteArray ArchiveCsvLine(const archive::ArchivedCall& call, const QString& storedRecording)
{
    const auto cellOf = [&call](int column) { return archive::CellOf(call, column); };
    return (CallFields(cellOf, call.fileName) + QLatin1Char(',') + CsvField(call.note) + QLatin1Char(',') +
            CsvField(storedRecording) + QLatin1Char('\n'))
        .toUtf8();
}

int CsvColumnByName(const QString& name)
{
    static const std::array<const char*, CCallList::ColumnCount> names = {
        "dir", "rec", "imp", "datetime", "callerid", "callduration", "recduration", "filename"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (name == QLatin1String(names[i]))
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace kp
