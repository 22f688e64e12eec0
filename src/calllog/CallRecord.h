#pragma once
// One call of the recorder's CallLog.dat: the 128 bytes as the recorder wrote
// them, kept verbatim so that a rewrite gives back exactly what was read, and
// the few values decoded from them.

#include "calllog/LargeBlockAllocator.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

class CallRecord {
public:
    static constexpr int Size = 128;
    static constexpr int CallerIdCapacity = 66;
    static constexpr int FileNameCapacity = 45;

    // Byte offsets inside the record.
    enum Offset : int {
        OffUsed = 0,
        OffCallType = 1,
        OffRecorded = 2,
        OffImportant = 3,
        OffReserved = 4, // not interpreted; written back as stored
        OffYear = 5,
        OffMonth = 6,
        OffDay = 7,
        OffHour = 8,
        OffMinute = 9,
        OffCallerIdLength = 10,
        OffCallerId = 11,
        OffCallHours = 77,
        OffCallMinutes = 78,
        OffCallSeconds = 79,
        OffRecHours = 80,
        OffRecMinutes = 81,
        OffRecSeconds = 82,
        OffFileName = 83,
    };

    enum CallType : int { Incoming = 2, Unanswered = 3, Outgoing = 4, Memo = 5 };

    // An all-zero record (an empty slot).
    CallRecord();
    // Takes the first 128 bytes of `bytes` (padded with zeros if shorter).
    static CallRecord FromBytes(QByteArrayView bytes);

    // The stored bytes, unchanged.
    const std::array<std::uint8_t, Size>& bytes() const { return m_bytes; }
    QByteArrayView storedBytes() const { return {reinterpret_cast<const char*>(m_bytes.data()), Size}; }
    std::uint8_t byteAt(int offset) const { return m_bytes[static_cast<std::size_t>(offset)]; }

    bool used() const { return m_bytes[OffUsed] != 0; }
    int callType() const { return m_bytes[OffCallType]; }
    bool recorded() const { return m_bytes[OffRecorded] != 0; }
    int recordedByte() const { return m_bytes[OffRecorded]; }
    bool important() const { return m_bytes[OffImportant] != 0; }
    int importantByte() const { return m_bytes[OffImportant]; }

    // Date and time as stored: year() is 2000 + the stored byte. The record
    // holds no seconds.
    int year() const { return 2000 + m_bytes[OffYear]; }
    int month() const { return m_bytes[OffMonth]; }
    int day() const { return m_bytes[OffDay]; }
    int hour() const { return m_bytes[OffHour]; }
    int minute() const { return m_bytes[OffMinute]; }
    // Seconds since 1970-01-01 00:00 UTC, out-of-range fields carried over
    // into the next unit; -1 when the result does not fit a signed 32-bit
    // value (after 2038-01-19 03:14:07).
    std::int32_t dateTimeKey() const { return m_timeKey; }

    int callHours() const { return m_bytes[OffCallHours]; }
    int callMinutes() const { return m_bytes[OffCallMinutes]; }
    int callSeconds() const { return m_bytes[OffCallSeconds]; }
    int callDurationSeconds() const { return callHours() * 3600 + callMinutes() * 60 + callSeconds(); }
    int recHours() const { return m_bytes[OffRecHours]; }
    int recMinutes() const { return m_bytes[OffRecMinutes]; }
    int recSeconds() const { return m_bytes[OffRecSeconds]; }
    int recDurationSeconds() const { return recHours() * 3600 + recMinutes() * 60 + recSeconds(); }

    // Caller number: one character '0'..'9' per stored digit, or empty when
    // any digit is out of range or the length runs past the caller-ID area.
    QString callerNumber() const;
    int callerNumberLength() const { return m_callerLen; }
    // The digit values (0..9) of the caller number, without a copy.
    QByteArrayView callerDigits() const
    {
        return {reinterpret_cast<const char*>(m_bytes.data() + OffCallerId), m_callerLen};
    }

    // The stored file name bytes up to their NUL (at most 45 bytes).
    QByteArrayView storedFileName() const
    {
        return {reinterpret_cast<const char*>(m_bytes.data() + OffFileName), m_nameLen};
    }
    // Recording path relative to the log's folder, Windows-1252 decoded,
    // with '/' separators ('/' and '\' in the stored name both separate).
    QString recordingPath() const;
    // The part of the recording path after its last separator.
    QString fileNameText() const;

    // Deletion mark, false after loading; not part of the stored bytes.
    bool marked() const { return m_marked; }
    void setMarked(bool marked) { m_marked = marked; }

    // Builders, for tools and tests that make call logs. Each writes the
    // stored bytes and refreshes the decoded values.
    void setByte(int offset, std::uint8_t value);
    void setUsed(bool used) { setByte(OffUsed, used ? 1 : 0); }
    void setCallType(int type) { setByte(OffCallType, static_cast<std::uint8_t>(type)); }
    void setRecorded(bool recorded) { setByte(OffRecorded, recorded ? 1 : 0); }
    void setImportant(bool important) { setByte(OffImportant, important ? 1 : 0); }
    // `year` is the full year (2000..2255).
    void setDateTime(int year, int month, int day, int hour, int minute);
    // Digits as characters '0'..'9' (at most 66); stored as digit values.
    void setCallerNumber(QByteArrayView digits);
    void setCallDuration(int hours, int minutes, int seconds);
    void setRecDuration(int hours, int minutes, int seconds);
    // Raw file name bytes (at most 45; longer names are cut).
    void setStoredFileName(QByteArrayView name);

private:
    void decode();

    std::array<std::uint8_t, Size> m_bytes{};
    std::int32_t m_timeKey = 0;
    std::uint8_t m_callerLen = 0;
    std::uint8_t m_nameLen = 0;
    bool m_marked = false;
};

// The records of a call log in one contiguous array.
using CallRecords = std::vector<CallRecord, kp::LargeBlockAllocator<CallRecord>>;

namespace kp {

// The calendar conversion behind the Date/Time order: seconds since
// 1970-01-01 00:00 UTC with carry-over of out-of-range fields, -1 when the
// result does not fit a signed 32-bit value. `month` is 1-based.
std::int32_t CallTimeKey(int year, int month, int day, int hour, int minute);

} // namespace kp
