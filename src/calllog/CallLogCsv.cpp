/*
 * Turns a call record into one CSV line by writing bytes straight into a buffer the caller
 * provides. The constructor prepares the repeated texts as UTF-8 and works out the longest
 * possible line from them. Write then fills in the fields from left to right, each helper
 * returning the position after its last byte. The helpers do not check for room, so the bound in
 * m_maxLine must be kept in step with any change to the line's format.
 */
#include "calllog/CallLogCsv.h"

#include "calllog/CallPresentation.h"
#include "platform/AnsiCodePage.h"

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
    // A quote inside the field is doubled: the three bytes a"b become the six bytes "a""b". The
    // worst case, nothing but quotes, takes 2 * n + 2 bytes, the figure the constructor reckons
    // with.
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
    // Digits are collected lowest first and written out backwards; 7 at width 4 is stored as 7, 0,
    // 0, 0 and comes out as 0007. The do loop gives zero its one digit. The value must not be
    // negative, nor the width above the 12 places here.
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
    // The picture columns say what their picture means.
    for (int type = 0; type < int(m_direction.size()); ++type)
        m_direction[std::size_t(type)] = CallDirectionCell(type).tooltip.toUtf8();
    for (const bool state : {false, true}) {
        m_recorded[state] = CallRecordedCell(state).tooltip.toUtf8();
        m_important[state] = CallImportantCell(state).tooltip.toUtf8();
    }
    // Each byte can be converted by itself because the code page has one byte per character.
    for (int byte = 0; byte < 256; ++byte) {
        const char c = char(byte);
        m_ansi[std::size_t(byte)] = FromAnsi(QByteArrayView(&c, 1)).toUtf8();
    }
    // Every field quoted with each byte doubled, at its longest.
    const auto quoted = [](qsizetype bytes) { return 2 * bytes + 2; };
    qsizetype direction = 0;
    for (const QByteArray& text : m_direction)
        direction = std::max(direction, text.size());
    // The first 16 is a date and time such as "2013/05/07 09:03"; 11 is a duration with three
    // digits in each part. The file name counts twice, once bare and once with its path. The last
    // 16 holds eight commas and the LF, leaving 7 bytes for wider date parts.
    m_maxLine = quoted(direction) + quoted(std::max(m_recorded[0].size(), m_recorded[1].size())) +
        quoted(std::max(m_important[0].size(), m_important[1].size())) + 16 + CallRecord::CallerIdCapacity + 2 * 11 +
        2 * quoted(CallRecord::FileNameCapacity * 3) + 16;
}

void CallLogCsvWriter::Append(const CallRecord& record, QByteArray& out) const
{
    const qsizetype start = out.size();
    // Room for the longest line is added first, then the array is cut back to where Write stopped;
    // bytes already in `out` are kept.
    out.resize(start + m_maxLine);
    out.truncate(Write(record, out.data() + start) - out.constData());
}

char* CallLogCsvWriter::Write(const CallRecord& r, char* out) const
{
    // The mask keeps the index within the 256 prepared texts.
    out = PutField(out, m_direction[std::size_t(r.callType() & 0xff)]);
    *out++ = ',';
    out = PutField(out, m_recorded[r.recorded()]);
    *out++ = ',';
    out = PutField(out, m_important[r.important()]);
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
    // The stored digits are values 0 to 9, not characters; a call without a number leaves the
    // field empty.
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
    // Ends up just past the last separator of either kind: 8 for "2013\05\rec001.wav", 0 without a
    // separator, and the full length, so an empty name, when the path ends in one.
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
    // The buffer can be reused because PutField has already copied the bare name out of it.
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
