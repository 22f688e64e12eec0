#pragma once
// The presentation's CSV lines of a card's calls (CallPresentation.h, as
// CsvLine in archive/CallsCsv.h writes them), as bytes straight from each
// record's stored fields, for listing a big call log (kovparlex-calls): no
// QString per cell. The texts that repeat (the pictures' meanings from the
// presentation, the code page's characters) are made once; a test holds the
// lines to CsvLine's, byte for byte.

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
    // UTF-8 of the picture columns' texts: Dir by the stored type byte, Rec
    // and Imp by their state.
    std::array<QByteArray, 256> m_direction;
    std::array<QByteArray, 2> m_recorded;
    std::array<QByteArray, 2> m_important;
    // UTF-8 of each Windows-1252 byte.
    std::array<QByteArray, 256> m_ansi;
    qsizetype m_maxLine = 0;
};

} // namespace kp
