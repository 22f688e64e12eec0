#pragma once
// How a call is shown, wherever it is kept (a card's record, an archived
// call): each list column's text, picture and tooltip, from the call's
// decoded fields. The Call Log list, the Archive list and the CSV writers all
// show calls through CallCellOf; the lists' orders are the same fields'
// (CCallList::Sort in place, the archive in SQL over the stored fields).

#include <QString>

#include <concepts>

// One cell of the list: a picture of the page's image list (-1: none, for
// columns 3..7; 0 is the blank picture), a text and a tooltip.
struct CallCell {
    int picture = -1;
    QString text;
    QString tooltip;
};

namespace kp {

// The list's columns, in order.
enum CallColumn : int {
    CallColDir = 0,
    CallColRec = 1,
    CallColImp = 2,
    CallColDateTime = 3,
    CallColCallerId = 4,
    CallColCallDuration = 5,
    CallColRecDuration = 6,
    CallColFilename = 7,
};
inline constexpr int kCallColumnCount = 8;

// Picture numbers, the places in the pages' image list.
enum CallPicture : int {
    CallPicBlank = 0,
    CallPicIncoming = 1,
    CallPicOutgoing = 2,
    CallPicMemo = 3,
    CallPicRecorded = 4,
    CallPicImportant = 5,
    CallPicUnanswered = 6,
};

// A column's alignment, for its heading and its cells: Rec and Filename
// centred, the others left-aligned.
Qt::Alignment CallColumnAlignment(int column);

// "2013/05/02 09:07": the stored fields, zero-padded.
QString CallDateTimeText(int year, int month, int day, int hour, int minute);
// "01:02:03": each stored field zero-padded to two digits.
QString CallDurationText(int hours, int minutes, int seconds);

// The cells of the picture columns, and of a text column (its tooltip is its
// text).
CallCell CallDirectionCell(int callType);
CallCell CallRecordedCell(bool recorded);
CallCell CallImportantCell(bool important);
CallCell CallTextCell(QString text);

// What a call offers to be shown; each text is made only when its column is
// asked for.
template<typename Call>
concept ShownCall = requires(const Call& call)
{
    {
        call.callType()
        } -> std::convertible_to<int>;
    {
        call.recorded()
        } -> std::convertible_to<bool>;
    {
        call.important()
        } -> std::convertible_to<bool>;
    {
        call.dateTimeText()
        } -> std::convertible_to<QString>;
    {
        call.callerNumber()
        } -> std::convertible_to<QString>;
    {
        call.callDurationText()
        } -> std::convertible_to<QString>;
    {
        call.recDurationText()
        } -> std::convertible_to<QString>;
    {
        call.fileNameText()
        } -> std::convertible_to<QString>;
};

// The cell of `call` in `column` (0..7); an empty cell for another column.
template<ShownCall Call> CallCell CallCellOf(const Call& call, int column)
{
    switch (column) {
    case CallColDir:
        return CallDirectionCell(call.callType());
    case CallColRec:
        return CallRecordedCell(call.recorded());
    case CallColImp:
        return CallImportantCell(call.important());
    case CallColDateTime:
        return CallTextCell(call.dateTimeText());
    case CallColCallerId:
        return CallTextCell(call.callerNumber());
    case CallColCallDuration:
        return CallTextCell(call.callDurationText());
    case CallColRecDuration:
        return CallTextCell(call.recDurationText());
    case CallColFilename:
        return CallTextCell(call.fileNameText());
    default:
        return {};
    }
}

} // namespace kp
