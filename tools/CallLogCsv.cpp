/*
 * Turns call records into CSV lines as raw bytes. The constructor does the slow work once: it
 * converts the resource texts and the 256 single-byte characters to UTF-8 and derives the longest
 * possible line. Append enlarges the buffer by that bound, lets Write fill it and cuts off the
 * rest. The helpers take the output position and return the advanced one without checking for
 * room, so they all rely on the bound being large enough.
 */
#include "CallLogCsv.h"

#include "archive/CallsCsv.h"
#include "platform/AnsiCodePage.h"
#include "platform/Resources.h"

#include <algorithm>
#include <cstring>

namespace kp {
namespace {

// The field's bytes, quoted as CsvField quotes.
char* PutField(char* out, QByteArrayView field)
{
    bool quote = false;
    for (const char c : field) {
        if (c == ',' || c == '"' || c == '\r' || c == '\n') {
            quote = true;
            break;
        }
    }
    if (!quote) {
        if (!field.isEmpty()) // an empty field may have no data at all
            std::memcpy(out, field.data(), std::size_t(field.size()));
        return out + field.size();
    }
    *out++ = '"';
    // Only quotes are doubled: a"b (3 bytes) becomes "a""b" (6 bytes). A field made of nothing but
    // quotes grows from n to 2n + 2 bytes, the worst case the constructor allows for.
    for (const char c : field) {
        if (c == '"')
            *out++ = '"';
        *out++ = c;
    }
    *out++ = '"';
    return out;
}

// At least `width` digits ("%0*d"); two-digit values, the common case,
// straight.
char* PutNumber(char* out, int value, int width)
{
    if (width == 2 && value >= 0 && value < 100) {
        *out++ = char('0' + value / 10);
        *out++ = char('0' + value % 10);
        return out;
    }
    // Digits are collected lowest first and then copied out backwards: 2026 is stored as 6, 2, 0,
    // 2. A 32-bit int has at most ten digits, so twelve places suffice as long as `width` is no
    // more than 12.
    char digits[12];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (n < width)
        digits[n++] = '0';
    while (n > 0)
        *out++ = digits[--n];
    return out;
}

char* PutDuration(char* out, int hours, int minutes, int seconds)
{
    out = PutNumber(out, hours, 2);
    *out++ = ':';
    out = PutNumber(out, minutes, 2);
    *out++ = ':';
    return PutNumber(out, seconds, 2);
}

} // namespace

CallLogCsvWriter::CallLogCsvWriter()
{
    m_direction[CallRecord::Incoming] = LoadResString(ids::IDS_INCOMING_CALL).toUtf8();
    m_direction[CallRecord::Unanswered] = LoadResString(ids::IDS_UNANSWERED_CALL).toUtf8();
    m_direction[CallRecord::Outgoing] = LoadResString(ids::IDS_OUTGOING_CALL).toUtf8();
    m_direction[CallRecord::Memo] = LoadResString(ids::IDS_MEMO).toUtf8();
    m_recorded = LoadResString(ids::IDS_RECORDED).toUtf8();
    m_important = LoadResString(ids::IDS_IMPORTANT).toUtf8();
    for (int byte = 0; byte < 256; ++byte) {
        const char c = char(byte);
        m_ansi[std::size_t(byte)] = fromAnsi(QByteArrayView(&c, 1)).toUtf8();
    }
    // Every field quoted with each byte doubled, at its longest.
    const auto quoted = [](qsizetype bytes) { return 2 * bytes + 2; };
    // A line carries one direction text, so only the longest counts.
    qsizetype direction = 0;
    for (const QByteArray& text : m_direction)
        direction = std::max(direction, text.size());
    // The first 16 is the date and time (2026/12/03 14:22), the last covers eight commas and the
    // line feed. The path is counted twice because its last part is also a field of its own. A
    // field added to Write must be added here too.
    m_maxLine = quoted(direction) + quoted(m_recorded.size()) + quoted(m_important.size()) + 16 +
        CallRecord::CallerIdCapacity + 2 * 11 + 2 * quoted(CallRecord::FileNameCapacity * 3) + 16;
}

void CallLogCsvWriter::Append(const CallRecord& record, QByteArray& out) const
{
    // Kept as an offset because resize may move the bytes; Write's end pointer minus the new
    // beginning is then the total length to keep.
    const qsizetype start = out.size();
    out.resize(start + m_maxLine);
    out.truncate(Write(record, out.data() + start) - out.constData());
}

char* CallLogCsvWriter::Write(const CallRecord& r, char* out) const
{
    static const QByteArray none;
    const int type = r.callType();
    // A type outside the table, such as 7, gives an empty field instead of reading past the array.
    out = PutField(out, type >= 0 && type < int(m_direction.size()) ? m_direction[std::size_t(type)] : none);
    *out++ = ',';
    out = PutField(out, r.recorded() ? m_recorded : none);
    *out++ = ',';
    out = PutField(out, r.important() ? m_important : none);
    *out++ = ',';
    out = PutNumber(out, r.year(), 4);
    *out++ = '/';
    out = PutNumber(out, r.month(), 2);
    *out++ = '/';
    out = PutNumber(out, r.day(), 2);
    *out++ = ' ';
    out = PutNumber(out, r.hour(), 2);
    *out++ = ':';
    out = PutNumber(out, r.minute(), 2);
    *out++ = ',';
    // Each element is a number, not a character: 5 becomes '5'.
    for (const char digit : r.callerDigits())
        *out++ = char('0' + digit);
    *out++ = ',';
    out = PutDuration(out, r.callHours(), r.callMinutes(), r.callSeconds());
    *out++ = ',';
    out = PutDuration(out, r.recHours(), r.recMinutes(), r.recSeconds());
    *out++ = ',';
    // The file name after its last separator, then the whole path with '/'
    // (at most 45 stored bytes, 3 bytes of UTF-8 each).
    const QByteArrayView name = r.storedFileName();
    // For 2026/12/rec001.wav this ends at 8, the index of the 'r'. Without a separator it stays 0
    // and the whole name is used; after a trailing separator the field is empty.
    qsizetype start = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (name[i] == '/' || name[i] == '\\')
            start = i + 1;
    }
    char text[CallRecord::FileNameCapacity * 3];
    char* end = text;
    for (const char c : name.sliced(start)) {
        const QByteArray& utf8 = m_ansi[std::size_t(static_cast<unsigned char>(c))];
        end = std::copy(utf8.cbegin(), utf8.cend(), end);
    }
    out = PutField(out, QByteArrayView(text, end - text));
    *out++ = ',';
    // The buffer can be reused because PutField has already copied the first text out.
    end = text;
    for (const char c : name) {
        const QByteArray& utf8 = m_ansi[std::size_t(static_cast<unsigned char>(c == '\\' ? '/' : c))];
        end = std::copy(utf8.cbegin(), utf8.cend(), end);
    }
    out = PutField(out, QByteArrayView(text, end - text));
    *out++ = '\n';
    return out;
}

} // namespace kp
