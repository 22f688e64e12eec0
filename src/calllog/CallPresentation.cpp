/*
 * Turns a call's decoded fields into list cells of picture, text and tooltip. Dates and durations
 * are written digit by digit through one shared helper into a string sized beforehand and then cut
 * to the length used. The picture cells take their tooltip from the string resources; text cells
 * repeat their text as tooltip.
 */
#include "calllog/CallPresentation.h"

#include "calllog/CallRecord.h"
#include "platform/Resources.h"

namespace kp {
namespace {

// Appends `value` with at least `width` digits, zero-padded ("%0*d").
void appendNumber(QChar*& out, int value, int width)
{
    // An int has at most ten decimal digits, so twelve places suffice for the widths used here, 2
    // and 4.
    char digits[12];
    int n = 0;
    // The digits come out lowest first; testing after the step gives value 0 its one digit.
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (n < width)
        digits[n++] = '0';
    // Reading the buffer backwards restores the order: 7 at width 2 is held as "7", "0" and
    // written as "07".
    while (n > 0)
        *out++ = QLatin1Char(digits[--n]);
}

CallCell pictureCell(int picture, int tooltip)
{
    CallCell cell;
    cell.picture = picture;
    cell.tooltip = LoadResString(tooltip);
    return cell;
}

} // namespace

Qt::Alignment CallColumnAlignment(int column)
{
    const Qt::Alignment horizontal =
        (column == CallColRec || column == CallColFilename) ? Qt::AlignHCenter : Qt::AlignLeft;
    return horizontal | Qt::AlignVCenter;
}

QString CallDateTimeText(int year, int month, int day, int hour, int minute)
{
    // Fields of one byte each have up to three digits, so a four-digit year, four such fields and
    // four separators need at most 20 characters.
    QString s(22, Qt::Uninitialized);
    QChar* const begin = s.data();
    QChar* out = begin;
    appendNumber(out, year, 4);
    *out++ = u'/';
    appendNumber(out, month, 2);
    *out++ = u'/';
    appendNumber(out, day, 2);
    *out++ = u' ';
    appendNumber(out, hour, 2);
    *out++ = u':';
    appendNumber(out, minute, 2);
    s.truncate(out - begin);
    return s;
}

QString CallDurationText(int hours, int minutes, int seconds)
{
    // Room for three ints of any length and the two colons.
    QString s(3 * 11 + 2, Qt::Uninitialized);
    QChar* const begin = s.data();
    QChar* out = begin;
    appendNumber(out, hours, 2);
    *out++ = u':';
    appendNumber(out, minutes, 2);
    *out++ = u':';
    appendNumber(out, seconds, 2);
    s.truncate(out - begin);
    return s;
}

CallCell CallDirectionCell(int callType)
{
    switch (callType) {
    case CallRecord::Incoming:
        return pictureCell(CallPicIncoming, ids::IDS_INCOMING_CALL);
    case CallRecord::Unanswered:
        return pictureCell(CallPicUnanswered, ids::IDS_UNANSWERED_CALL);
    case CallRecord::Outgoing:
        return pictureCell(CallPicOutgoing, ids::IDS_OUTGOING_CALL);
    case CallRecord::Memo:
        return pictureCell(CallPicMemo, ids::IDS_MEMO);
    default:
        // A type outside 2..5 shows the blank picture without a tooltip.
        return {CallPicBlank, {}, {}};
    }
}

CallCell CallRecordedCell(bool recorded)
{
    return recorded ? pictureCell(CallPicRecorded, ids::IDS_RECORDED) : CallCell{CallPicBlank, {}, {}};
}

CallCell CallImportantCell(bool important)
{
    return important ? pictureCell(CallPicImportant, ids::IDS_IMPORTANT) : CallCell{CallPicBlank, {}, {}};
}

CallCell CallTextCell(QString text)
{
    CallCell cell;
    // The tooltip must be taken before the text is moved away.
    cell.tooltip = text;
    cell.text = std::move(text);
    return cell;
}

} // namespace kp
