#pragma once
// Small builders for call log fixtures shared by the call log tests.

#include "calllog/CallRecord.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <vector>

namespace kptest {

struct Call {
    int type = CallRecord::Incoming;
    int year = 2013, month = 5, day = 2, hour = 9, minute = 7;
    const char* number = "0123";
    const char* file = "2013/05/rec001.wav";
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

inline QByteArray Bytes(const std::vector<CallRecord>& records)
{
    QByteArray out;
    for (const CallRecord& r : records)
        out.append(r.storedBytes());
    return out;
}

inline bool WriteRaw(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline QByteArray ReadRaw(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace kptest
