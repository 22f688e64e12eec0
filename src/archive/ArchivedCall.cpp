#include "archive/CoreOnly.h"

#include "archive/ArchivedCall.h"

#include "calllog/CallList.h"

#include <algorithm>

namespace kp::archive {
namespace {

// A duration as the card's three fields showed it: a card's field holds at
// most 255, so the hours and then the minutes beyond that stay in the next
// field down, as the recorder wrote them.
QString durationText(int seconds)
{
    const int hours = std::min(seconds / 3600, 255);
    const int minutes = std::min((seconds - hours * 3600) / 60, 255);
    const int rest = std::min(seconds - hours * 3600 - minutes * 60, 255);
    return CallDurationText(hours, minutes, rest);
}

// An archived call as the presentation reads it.
struct ShownArchivedCall {
    const ArchivedCall& c;
    int callType() const { return c.callType; }
    bool recorded() const { return c.recorded != 0; }
    bool important() const { return c.important != 0; }
    QString dateTimeText() const { return c.callTime; }
    QString callerNumber() const { return c.callerId; }
    QString callDurationText() const { return durationText(c.callDuration); }
    QString recDurationText() const { return durationText(c.recDuration); }
    // The part of the card's path after its last separator.
    QString fileNameText() const { return c.fileName.mid(c.fileName.lastIndexOf(QLatin1Char('/')) + 1); }
};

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

CallCell CellOf(const ArchivedCall& call, int column)
{
    return CallCellOf(ShownArchivedCall{call}, column);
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
