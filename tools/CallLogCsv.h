#pragma once
// kovparlex-calls' listing of a big call log: the same lines as CsvLine
// (archive/CallsCsv.h), written as bytes straight from each record's stored
// fields, without a QString per cell: the texts that repeat (the pictures'
// meanings, the code page's characters) are made once.

#include "calllog/CallRecord.h"

#include <QByteArray>

#include <array>

namespace kp {

class CallLogCsvWriter {
public:
    CallLogCsvWriter();

    // The longest line Write makes (the resource texts count).
    qsizetype MaxLine() const { return m_maxLine; }

    // Appends the line of `record` (ending in LF) to `out`.
    void Append(const CallRecord& record, QByteArray& out) const;
    // Writes the line of `record` at `out`, which has room for MaxLine()
    // bytes; returns the end of what was written.
    char* Write(const CallRecord& record, char* out) const;

private:
    // UTF-8 of the Dir tooltips by call type (0..5), and of Rec and Imp.
    std::array<QByteArray, 6> m_direction;
    QByteArray m_recorded;
    QByteArray m_important;
    // UTF-8 of each Windows-1252 byte.
    std::array<QByteArray, 256> m_ansi;
    qsizetype m_maxLine = 0;
};

} // namespace kp
