#pragma once
// The one builder of call records for every test: a call described field by
// field (designated initialisers name what a test cares about), made into the
// 128-byte record the recorder writes.

#include "calllog/CallRecord.h"

#include <QByteArray>

#include <vector>

namespace kptest {

struct Call {
    int type = CallRecord::Incoming;
    int year = 2013, month = 5, day = 2, hour = 9, minute = 7;
    QByteArray number = "0123";             // digits as characters
    QByteArray file = "2013/05/rec001.wav"; // as stored, any separators
    bool recorded = true;
    bool important = false;
    int callH = 0, callM = 1, callS = 2;
    int recH = 0, recM = 1, recS = 0;
};

inline CallRecord Make(const Call& c)
{
    CallRecord r;
    r.setUsed(true);
    r.setCallType(c.type);
    r.setRecorded(c.recorded);
    r.setImportant(c.important);
    r.setDateTime(c.year, c.month, c.day, c.hour, c.minute);
    r.setCallerNumber(c.number);
    r.setCallDuration(c.callH, c.callM, c.callS);
    r.setRecDuration(c.recH, c.recM, c.recS);
    r.setStoredFileName(c.file);
    return r;
}

// Call `n` of a card: every n differs in date and time, caller and
// durations, so that each is a call of its own. Without a file name it has
// no recording.
inline CallRecord MakeCall(int n, const QByteArray& fileName = QByteArray(), bool recorded = true)
{
    const bool hasFile = !fileName.isEmpty();
    return Make({.type = 2 + n % 4,
                 .year = 2020 + n % 6,
                 .month = 1 + n % 12,
                 .day = 1 + n % 28,
                 .hour = n % 24,
                 .minute = n % 60,
                 .number = QByteArray::number(7000000 + n),
                 .file = fileName,
                 .recorded = hasFile && recorded,
                 .important = n % 5 == 0,
                 .callH = 0,
                 .callM = n % 60,
                 .callS = (n * 7) % 60,
                 .recH = 0,
                 .recM = hasFile ? n % 50 : 0,
                 .recS = hasFile ? (n * 3) % 60 : 0});
}

// The records as the file holds them, one after the other.
inline QByteArray Bytes(const std::vector<CallRecord>& records)
{
    QByteArray out;
    for (const CallRecord& r : records)
        out.append(r.storedBytes());
    return out;
}

} // namespace kptest
