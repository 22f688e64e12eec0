#include "calllog/CallList.h"

#include "calllog/CallLogFile.h"
#include "platform/Resources.h"

#include <algorithm>
#include <cstring>

namespace {

// Appends `value` with at least `width` digits, zero-padded ("%0*d").
void appendNumber(QChar*& out, int value, int width)
{
    char digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (n < width)
        digits[n++] = '0';
    while (n > 0)
        *out++ = QLatin1Char(digits[--n]);
}

int compareCallerIds(const CallRecord& a, const CallRecord& b)
{
    // Digit values 0..9 order exactly as the characters '0'..'9' do.
    const QByteArrayView da = a.callerDigits();
    const QByteArrayView db = b.callerDigits();
    const auto n = static_cast<std::size_t>(std::min(da.size(), db.size()));
    if (const int c = std::memcmp(da.data(), db.data(), n))
        return c;
    return da.size() < db.size() ? -1 : (da.size() > db.size() ? 1 : 0);
}

// The path as the recorder's own separator sees it: '/' reads as '\'.
inline unsigned char filenameKeyByte(char c)
{
    return c == '/' ? static_cast<unsigned char>('\\') : static_cast<unsigned char>(c);
}

int compareFilenames(const CallRecord& a, const CallRecord& b)
{
    const QByteArrayView na = a.storedFileName();
    const QByteArrayView nb = b.storedFileName();
    const qsizetype n = std::min(na.size(), nb.size());
    for (qsizetype i = 0; i < n; ++i) {
        if (na[i] == nb[i])
            continue;
        const unsigned char ca = filenameKeyByte(na[i]);
        const unsigned char cb = filenameKeyByte(nb[i]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return na.size() < nb.size() ? -1 : (na.size() > nb.size() ? 1 : 0);
}

template<typename Key> void sortByKey(CallRecords& v, bool descending, Key key)
{
    if (descending)
        std::sort(v.begin(), v.end(), [&](const CallRecord& a, const CallRecord& b) { return key(b) < key(a); });
    else
        std::sort(v.begin(), v.end(), [&](const CallRecord& a, const CallRecord& b) { return key(a) < key(b); });
}

template<typename Compare> void sortByCompare(CallRecords& v, bool descending, Compare compare)
{
    if (descending)
        std::sort(v.begin(), v.end(), [&](const CallRecord& a, const CallRecord& b) { return compare(b, a) < 0; });
    else
        std::sort(v.begin(), v.end(), [&](const CallRecord& a, const CallRecord& b) { return compare(a, b) < 0; });
}

} // namespace

bool CCallList::Load(const QString& path)
{
    CallRecords records;
    QString error;
    CallLogFile::FileIdentity identity;
    if (!CallLogFile::Read(path, &records, &error, &identity)) {
        m_lastError = error;
        return false;
    }
    m_records.swap(records);
    m_loadedPath = path;
    m_loadedIdentity = identity;
    m_lastError.clear();
    Sort(ColDateTime, true);
    return true;
}

void CCallList::Sort(int column, bool descending)
{
    if (column < 0 || column >= ColumnCount)
        return;
    m_sortColumn = column;
    m_sortDescending = descending;
    auto& v = m_records;
    switch (column) {
    case ColDir:
        sortByKey(v, descending, [](const CallRecord& r) { return r.callType(); });
        break;
    case ColRec:
        sortByKey(v, descending, [](const CallRecord& r) { return r.recordedByte(); });
        break;
    case ColImp:
        sortByKey(v, descending, [](const CallRecord& r) { return r.importantByte(); });
        break;
    case ColDateTime:
        sortByKey(v, descending, [](const CallRecord& r) { return r.dateTimeKey(); });
        break;
    case ColCallerId:
        sortByCompare(v, descending, compareCallerIds);
        break;
    case ColCallDuration:
        sortByKey(v, descending, [](const CallRecord& r) { return r.callDurationSeconds(); });
        break;
    case ColRecDuration:
        sortByKey(v, descending, [](const CallRecord& r) { return r.recDurationSeconds(); });
        break;
    case ColFilename:
        sortByCompare(v, descending, compareFilenames);
        break;
    }
}

std::vector<std::uint32_t> CCallList::SortedOrder(const CallRecords& records, int column, bool descending)
{
    std::vector<std::uint32_t> order(records.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<std::uint32_t>(i);
    // Numeric keys are sorted as (key, position) pairs, side by side in
    // memory; texts through their records.
    auto byKey = [&](auto key) {
        std::vector<std::pair<std::int64_t, std::uint32_t>> keyed(records.size());
        for (std::size_t i = 0; i < records.size(); ++i)
            keyed[i] = {descending ? -std::int64_t(key(records[i])) : std::int64_t(key(records[i])), order[i]};
        std::sort(keyed.begin(), keyed.end());
        for (std::size_t i = 0; i < keyed.size(); ++i)
            order[i] = keyed[i].second;
    };
    auto byCompare = [&](auto compare) {
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            const int c = compare(records[a], records[b]);
            return descending ? c > 0 : c < 0;
        });
    };
    switch (column) {
    case ColDir:
        byKey([](const CallRecord& r) { return r.callType(); });
        break;
    case ColRec:
        byKey([](const CallRecord& r) { return r.recordedByte(); });
        break;
    case ColImp:
        byKey([](const CallRecord& r) { return r.importantByte(); });
        break;
    case ColDateTime:
        byKey([](const CallRecord& r) { return r.dateTimeKey(); });
        break;
    case ColCallerId:
        byCompare(compareCallerIds);
        break;
    case ColCallDuration:
        byKey([](const CallRecord& r) { return r.callDurationSeconds(); });
        break;
    case ColRecDuration:
        byKey([](const CallRecord& r) { return r.recDurationSeconds(); });
        break;
    case ColFilename:
        byCompare(compareFilenames);
        break;
    default:
        break;
    }
    return order;
}

QString CCallList::RecordingPath(int row) const
{
    if (row < 0 || row >= Count())
        return {};
    return Record(row).recordingPath();
}

QString CCallList::DateTimeText(const CallRecord& r)
{
    QString s(22, Qt::Uninitialized);
    QChar* const begin = s.data();
    QChar* out = begin;
    appendNumber(out, r.year(), 4);
    *out++ = u'/';
    appendNumber(out, r.month(), 2);
    *out++ = u'/';
    appendNumber(out, r.day(), 2);
    *out++ = u' ';
    appendNumber(out, r.hour(), 2);
    *out++ = u':';
    appendNumber(out, r.minute(), 2);
    s.truncate(out - begin);
    return s;
}

QString CCallList::DurationText(int hours, int minutes, int seconds)
{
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

CallCell CCallList::Cell(int row, int column) const
{
    if (row < 0 || row >= Count())
        return {};
    return CellOf(Record(row), column);
}

Qt::Alignment CCallList::ColumnAlignment(int column)
{
    const Qt::Alignment horizontal = (column == ColRec || column == ColFilename) ? Qt::AlignHCenter : Qt::AlignLeft;
    return horizontal | Qt::AlignVCenter;
}

CallCell CCallList::CellOf(const CallRecord& r, int column)
{
    CallCell cell;
    switch (column) {
    case ColDir:
        switch (r.callType()) {
        case CallRecord::Incoming:
            cell.picture = PicIncoming;
            cell.tooltip = kp::LoadResString(kp::ids::IDS_INCOMING_CALL);
            break;
        case CallRecord::Unanswered:
            cell.picture = PicUnanswered;
            cell.tooltip = kp::LoadResString(kp::ids::IDS_UNANSWERED_CALL);
            break;
        case CallRecord::Outgoing:
            cell.picture = PicOutgoing;
            cell.tooltip = kp::LoadResString(kp::ids::IDS_OUTGOING_CALL);
            break;
        case CallRecord::Memo:
            cell.picture = PicMemo;
            cell.tooltip = kp::LoadResString(kp::ids::IDS_MEMO);
            break;
        default:
            cell.picture = PicBlank;
            break;
        }
        return cell;
    case ColRec:
        cell.picture = r.recorded() ? PicRecorded : PicBlank;
        if (r.recorded())
            cell.tooltip = kp::LoadResString(kp::ids::IDS_RECORDED);
        return cell;
    case ColImp:
        cell.picture = r.important() ? PicImportant : PicBlank;
        if (r.important())
            cell.tooltip = kp::LoadResString(kp::ids::IDS_IMPORTANT);
        return cell;
    case ColDateTime:
        cell.text = DateTimeText(r);
        break;
    case ColCallerId:
        cell.text = r.callerNumber();
        break;
    case ColCallDuration:
        cell.text = DurationText(r.callHours(), r.callMinutes(), r.callSeconds());
        break;
    case ColRecDuration:
        cell.text = DurationText(r.recHours(), r.recMinutes(), r.recSeconds());
        break;
    case ColFilename:
        cell.text = r.fileNameText();
        break;
    default:
        return cell;
    }
    cell.tooltip = cell.text;
    return cell;
}

void CCallList::Mark(int row)
{
    if (row >= 0 && row < Count())
        m_records[static_cast<std::size_t>(row)].setMarked(true);
}

void CCallList::MarkAll()
{
    for (CallRecord& r : m_records)
        r.setMarked(true);
}

void CCallList::ClearMarks()
{
    for (CallRecord& r : m_records)
        r.setMarked(false);
}

void CCallList::RemoveMarked()
{
    std::erase_if(m_records, [](const CallRecord& r) { return r.marked(); });
}

void CCallList::Clear()
{
    CallRecords().swap(m_records);
    m_loadedPath.clear();
    m_loadedIdentity = {};
}
