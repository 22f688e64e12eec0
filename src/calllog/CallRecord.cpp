/*
 * Decodes and builds the 128-byte record. The stored bytes are the only source; the caller
 * number's length, the file name's length and the time key are derived from them by decode(), and
 * the text methods rely on those lengths without checking again. A setter that touches bytes
 * decode() reads must therefore call it afterwards. The time key comes from calendar arithmetic
 * that needs no time zone or library call.
 */
#include "calllog/CallRecord.h"

#include "platform/AnsiCodePage.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace kp {
namespace {

// Days from 1970-01-01 to the first of the given month of the proleptic
// Gregorian calendar (month 1..12).
std::int64_t DaysFromCivil(std::int64_t y, int m)
{
    // Years are counted from March, so that a leap day falls at the end of its year; January and
    // February belong to the year before.
    y -= m <= 2 ? 1 : 0;
    // Rounds down for negative years too, which keeps the year within its 400-year era at 0..399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = (m + 9) % 12;
    // Month lengths from March on follow this formula: April (mp 1) gives 155 / 5 = 31, the days
    // of March.
    const std::int64_t doy = (153 * mp + 2) / 5; // day 1 of the month
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era has 146097 days, and 719468 is the day number of 1970-01-01 counted from 0000-03-01,
    // so January 1970 yields 0.
    return era * 146097 + doe - 719468;
}

} // namespace

std::int32_t CallTimeKey(int year, int month, int day, int hour, int minute)
{
    // Months beyond December roll into the next year, month 0 is December of
    // the year before; days, hours and minutes then simply add up, so day 0
    // is the last day of the month before.
    std::int64_t y = year;
    std::int64_t m0 = static_cast<std::int64_t>(month) - 1;
    // Division truncates toward zero, so negative months need their own rounding: month 0 has m0 =
    // -1, giving -(12 / 12) = -1 year, and the next line makes m0 11, December. Month 13 gives one
    // year more and m0 = 0.
    y += m0 >= 0 ? m0 / 12 : -((11 - m0) / 12);
    m0 -= (y - year) * 12;
    const std::int64_t days = DaysFromCivil(y, static_cast<int>(m0) + 1) + (static_cast<std::int64_t>(day) - 1);
    const std::int64_t t = ((days * 24 + hour) * 60 + minute) * 60;
    // The sum is kept in 64 bits so that this test sees the true value before it is narrowed.
    if (t < 0 || t > std::numeric_limits<std::int32_t>::max())
        return -1;
    return static_cast<std::int32_t>(t);
}

} // namespace kp

CallRecord::CallRecord()
{
    decode();
}

CallRecord CallRecord::FromBytes(QByteArrayView bytes)
{
    CallRecord r;
    // The new record is all zeros, so a shorter input leaves the rest zero.
    std::memcpy(r.m_bytes.data(), bytes.data(), static_cast<std::size_t>(std::min<qsizetype>(bytes.size(), Size)));
    r.decode();
    return r;
}

void CallRecord::decode()
{
    // Caller number. A length past the caller-ID area would read the duration
    // bytes as digits; such a number is taken as empty.
    const int len = m_bytes[OffCallerIdLength];
    // Stays 0 unless the length and all digits pass, so a bad number is empty rather than cut
    // short.
    m_callerLen = 0;
    if (len <= CallerIdCapacity) {
        bool ok = true;
        for (int i = 0; i < len; ++i) {
            // Read as signed, a byte of 128 or more is negative and fails the range test.
            const auto digit = static_cast<std::int8_t>(m_bytes[static_cast<std::size_t>(OffCallerId + i)]);
            if (digit < 0 || digit > 9) {
                ok = false;
                break;
            }
        }
        if (ok)
            m_callerLen = static_cast<std::uint8_t>(len);
    }

    // A name that fills all 45 bytes has no NUL; the search stops at the end of the record and the
    // full capacity is its length.
    const auto* name = m_bytes.data() + OffFileName;
    const void* nul = std::memchr(name, 0, FileNameCapacity);
    m_nameLen = static_cast<std::uint8_t>(nul ? static_cast<const std::uint8_t*>(nul) - name : FileNameCapacity);

    m_timeKey = kp::CallTimeKey(year(), month(), day(), hour(), minute());
}

QString CallRecord::callerNumber() const
{
    QString s(m_callerLen, Qt::Uninitialized);
    QChar* out = s.data();
    for (int i = 0; i < m_callerLen; ++i)
        out[i] = QChar(u'0' + m_bytes[static_cast<std::size_t>(OffCallerId + i)]);
    return s;
}

QString CallRecord::recordingPath() const
{
    QString path = kp::FromAnsi(storedFileName());
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}

QString CallRecord::fileNameText() const
{
    // Separators are sought in the raw bytes, which works because Windows-1252 uses one byte per
    // character. "A/B\c.wav" gives "c.wav"; a name ending in a separator gives an empty text.
    const QByteArrayView name = storedFileName();
    qsizetype start = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (name[i] == '/' || name[i] == '\\')
            start = i + 1;
    }
    return kp::FromAnsi(name.sliced(start));
}

void CallRecord::setByte(int offset, std::uint8_t value)
{
    if (offset < 0 || offset >= Size)
        return;
    m_bytes[static_cast<std::size_t>(offset)] = value;
    decode();
}

void CallRecord::setDateTime(int year, int month, int day, int hour, int minute)
{
    // One byte holds the offset from 2000: 2013 is stored as 13.
    m_bytes[OffYear] = static_cast<std::uint8_t>(year - 2000);
    m_bytes[OffMonth] = static_cast<std::uint8_t>(month);
    m_bytes[OffDay] = static_cast<std::uint8_t>(day);
    m_bytes[OffHour] = static_cast<std::uint8_t>(hour);
    m_bytes[OffMinute] = static_cast<std::uint8_t>(minute);
    decode();
}

void CallRecord::setCallerNumber(QByteArrayView digits)
{
    const auto n = std::min<qsizetype>(digits.size(), CallerIdCapacity);
    // Clearing the whole area first keeps digits of a longer earlier number from staying in the
    // stored bytes.
    std::memset(m_bytes.data() + OffCallerId, 0, CallerIdCapacity);
    for (qsizetype i = 0; i < n; ++i)
        m_bytes[static_cast<std::size_t>(OffCallerId + i)] = static_cast<std::uint8_t>(digits[i] - '0');
    m_bytes[OffCallerIdLength] = static_cast<std::uint8_t>(n);
    decode();
}

void CallRecord::setCallDuration(int hours, int minutes, int seconds)
{
    // No decode() is needed here or for the recording's duration: it reads none of these bytes.
    m_bytes[OffCallHours] = static_cast<std::uint8_t>(hours);
    m_bytes[OffCallMinutes] = static_cast<std::uint8_t>(minutes);
    m_bytes[OffCallSeconds] = static_cast<std::uint8_t>(seconds);
}

void CallRecord::setRecDuration(int hours, int minutes, int seconds)
{
    m_bytes[OffRecHours] = static_cast<std::uint8_t>(hours);
    m_bytes[OffRecMinutes] = static_cast<std::uint8_t>(minutes);
    m_bytes[OffRecSeconds] = static_cast<std::uint8_t>(seconds);
}

void CallRecord::setStoredFileName(QByteArrayView name)
{
    const auto n = std::min<qsizetype>(name.size(), FileNameCapacity);
    // The zeros left after a shorter name also serve as its NUL.
    std::memset(m_bytes.data() + OffFileName, 0, FileNameCapacity);
    if (n > 0) // an empty view may have no data at all
        std::memcpy(m_bytes.data() + OffFileName, name.data(), static_cast<std::size_t>(n));
    decode();
}
