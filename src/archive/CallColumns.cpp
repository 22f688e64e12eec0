/*
 * Turns the header's column lists into SQL text and bound values, so that statement and values
 * share one order. The select lists keep the order ReadPlace and SeenPlace count in. An insert
 * pairs InsertCallsSql's marks with one WrittenValues array per call, bound row after row.
 */
#include "archive/CoreOnly.h"

#include "archive/CallColumns.h"

#include <QStringList>

namespace kp::archive {
namespace {

QString Latin1(std::string_view text)
{
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

QVariant Text(const QString& text)
{
    return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text);
}

} // namespace

QString ReadCallColumnsSql()
{
    QStringList columns;
    for (const ReadColumn& column : kReadCallColumns) {
        // A plain column such as "id" stays bare; a subquery needs the alias to give its result
        // column a name.
        columns << (column.name == column.expression
                        ? Latin1(column.name)
                        : Latin1(column.expression) + QStringLiteral(" AS ") + Latin1(column.name));
    }
    return columns.join(QStringLiteral(", "));
}

QString SeenCallColumnsSql()
{
    QStringList names;
    for (const std::string_view name : kSeenCallColumns)
        names << Latin1(name);
    return names.join(QStringLiteral(", "));
}

// `rows` must be at least 1, as VALUES with no row is not valid SQL. Two rows make 30 marks, so
// the database's limit on bound parameters caps `rows`.
QString InsertCallsSql(int rows)
{
    QStringList names;
    QStringList marks;
    for (const std::string_view name : kWrittenCallColumns) {
        names << Latin1(name);
        marks << QStringLiteral("?");
    }
    const QString row = QLatin1Char('(') + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
    QStringList all;
    for (int i = 0; i < rows; ++i)
        all << row;
    return QStringLiteral("INSERT INTO calls (") + names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES ") +
        all.join(QStringLiteral(", ")) + QStringLiteral(" ON CONFLICT DO NOTHING");
}

std::array<QVariant, kWrittenCallColumnCount> WrittenValues(const ArchivedCall& call, qint64 runId)
{
    // A listed column without an assignment below still compiles, but its invalid QVariant is
    // bound as NULL.
    std::array<QVariant, kWrittenCallColumnCount> values;
    values[WrittenPlace("call_type")] = call.callType;
    values[WrittenPlace("recorded")] = call.recorded;
    values[WrittenPlace("important")] = call.important;
    values[WrittenPlace("call_time")] = Text(call.callTime);
    values[WrittenPlace("call_time_key")] = call.callTimeKey;
    values[WrittenPlace("caller_id")] = Text(call.callerId);
    values[WrittenPlace("call_duration")] = call.callDuration;
    values[WrittenPlace("rec_duration")] = call.recDuration;
    values[WrittenPlace("file_name")] = Text(call.fileName);
    values[WrittenPlace("recording_sha256")] = Text(call.recordingSha256);
    values[WrittenPlace("recording_size")] = call.recordingSize;
    values[WrittenPlace("recording_mtime_ns")] = call.recordingMtimeNs;
    values[WrittenPlace("run_id")] = runId;
    values[WrittenPlace("note")] = Text(call.note);
    // Folded here from the same note, so the two columns cannot disagree on insert.
    values[WrittenPlace("note_folded")] = Text(FoldForSearch(call.note));
    return values;
}

} // namespace kp::archive
