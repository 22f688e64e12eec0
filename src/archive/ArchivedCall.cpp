#include "archive/CoreOnly.h"

#include "archive/ArchivedCall.h"

#include "calllog/CallList.h"
#include "platform/AnsiCodePage.h"

#include <QRegularExpression>

#include <algorithm>

namespace kp::archive {
namespace {

void SetDuration(CallRecord& record, bool call, int seconds)
{
    const int hours = std::min(seconds / 3600, 255);
    const int minutes = std::min((seconds - hours * 3600) / 60, 255);
    const int rest = std::min(seconds - hours * 3600 - minutes * 60, 255);
    if (call)
        record.setCallDuration(hours, minutes, rest);
    else
        record.setRecDuration(hours, minutes, rest);
}

} // namespace

ArchivedCall FromRecord(const CallRecord& record)
{
    ArchivedCall call;
    call.callType = record.callType();
    call.recorded = record.recordedByte();
    call.important = record.importantByte();
    call.callTime = CCallList::DateTimeText(record);
    call.callTimeKey = record.dateTimeKey();
    call.callerId = record.callerNumber();
    call.callDuration = record.callDurationSeconds();
    call.recDuration = record.recDurationSeconds();
    call.fileName = record.recordingPath();
    return call;
}

CallRecord ToRecord(const ArchivedCall& call)
{
    CallRecord record;
    record.setUsed(true);
    record.setCallType(call.callType);
    record.setByte(CallRecord::OffRecorded, static_cast<std::uint8_t>(call.recorded));
    record.setByte(CallRecord::OffImportant, static_cast<std::uint8_t>(call.important));
    static const QRegularExpression time(QStringLiteral("^(\\d+)/(\\d+)/(\\d+) (\\d+):(\\d+)$"));
    if (const QRegularExpressionMatch m = time.match(call.callTime); m.hasMatch())
        record.setDateTime(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt(),
                           m.captured(5).toInt());
    record.setCallerNumber(call.callerId.toLatin1());
    SetDuration(record, true, call.callDuration);
    SetDuration(record, false, call.recDuration);
    record.setStoredFileName(kp::toAnsi(call.fileName));
    return record;
}

QString FoldForSearch(const QString& text)
{
    // Accents go with the decomposition's marks, so that "cafe" finds
    // "Café"; compatibility forms become their plain letters. Qt folds one
    // character to one; the full folding of the sharp s is two, so that
    // "STRASSE" finds "Straße".
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString bare;
    bare.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            bare += c;
    }
    QString folded = bare.toCaseFolded();
    folded.replace(QChar(0x00DF), QLatin1String("ss"));
    return folded.normalized(QString::NormalizationForm_C);
}

} // namespace kp::archive
