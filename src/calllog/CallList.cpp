/*
 * Holds the calls of one log in memory and puts them in column order, either by moving the records
 * themselves (Sort) or by ordering only their positions (SortedOrder). Both use integer keys for
 * most columns and share two comparers for caller numbers and file names. Load fills records, path
 * and file identity together, and Clear drops them together, so the three describe the same file.
 * For display, CellOf wraps one record in ShownRecord, from which the presentation takes what the
 * column needs. Marks are kept in the records and therefore travel with them when Sort reorders
 * the rows.
 */
#include "calllog/CallList.h"

#include "calllog/CallLogFile.h"

#include <algorithm>
#include <cstring>

namespace {

// A card's record as the presentation reads it: each field decoded when its
// column is asked for.
struct ShownRecord {
    // A reference, not a copy: the record must outlive this wrapper, so use it only as a
    // short-lived temporary, as CellOf does.
    const CallRecord& r;
    int callType() const { return r.callType(); }
    bool recorded() const { return r.recorded(); }
    bool important() const { return r.important(); }
    QString dateTimeText() const { return CCallList::DateTimeText(r); }
    QString callerNumber() const { return r.callerNumber(); }
    QString callDurationText() const { return kp::CallDurationText(r.callHours(), r.callMinutes(), r.callSeconds()); }
    QString recDurationText() const { return kp::CallDurationText(r.recHours(), r.recMinutes(), r.recSeconds()); }
    QString fileNameText() const { return r.fileNameText(); }
};

// Orders caller numbers as text, not by numeric value: 1,0 comes before 9 because the first digit
// decides. When one number is the beginning of the other, the shorter comes first, so 12 precedes
// 123 and an empty number precedes both.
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
    // The casts to unsigned make bytes from 0x80 up sort after ASCII; where plain char is signed
    // they would come out negative and sort first.
    return c == '/' ? static_cast<unsigned char>('\\') : static_cast<unsigned char>(c);
}

int compareFilenames(const CallRecord& a, const CallRecord& b)
{
    const QByteArrayView na = a.storedFileName();
    const QByteArrayView nb = b.storedFileName();
    const qsizetype n = std::min(na.size(), nb.size());
    for (qsizetype i = 0; i < n; ++i) {
        // Identical bytes need no mapping. Differing bytes may still be the same separator, as in
        // "a/b" and "a\b", and then the loop goes on to the next position.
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
    // Descending swaps the two arguments instead of negating the result: a negated "less" would be
    // true for equal keys, which std::sort does not allow.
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
    // Everything is read into locals and the members are touched only after success; that is how a
    // failed load keeps the old list together with its path and identity.
    if (!CallLogFile::Read(path, &records, &error, &identity)) {
        m_lastError = error;
        return false;
    }
    m_records.swap(records);
    m_loadedPath = path;
    m_loadedIdentity = identity;
    m_lastError.clear();
    // Also resets the remembered column and direction, whatever order was in use before the load.
    Sort(ColDateTime, true);
    return true;
}

void CCallList::Sort(int column, bool descending)
{
    // Checked before the two members are set, so a refused column leaves both the order and the
    // remembered sort state alone.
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
        // Negating the key gives descending order while ties still fall back to ascending
        // position. Keys 5, 9, 5 descending become (-5,0), (-9,1), (-5,2), which sort to positions
        // 1, 0, 2. Widening to 64 bits comes before the negation, so a 32-bit key cannot overflow
        // or wrap.
        for (std::size_t i = 0; i < records.size(); ++i)
            keyed[i] = {descending ? -std::int64_t(key(records[i])) : std::int64_t(key(records[i])), order[i]};
        std::sort(keyed.begin(), keyed.end());
        for (std::size_t i = 0; i < keyed.size(); ++i)
            order[i] = keyed[i].second;
    };
    auto byCompare = [&](auto compare) {
        // The sort is stable and descending tests c > 0 rather than reversing the finished order,
        // which would also turn equal texts around.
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
    // Record() indexes without a check, so the row has to be tested here first.
    if (row < 0 || row >= Count())
        return {};
    return Record(row).recordingPath();
}

QString CCallList::DateTimeText(const CallRecord& r)
{
    return kp::CallDateTimeText(r.year(), r.month(), r.day(), r.hour(), r.minute());
}

CallCell CCallList::Cell(int row, int column) const
{
    if (row < 0 || row >= Count())
        return {};
    return CellOf(Record(row), column);
}

CallCell CCallList::CellOf(const CallRecord& r, int column)
{
    return kp::CallCellOf(ShownRecord{r}, column);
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
    // Later rows move up: with row 1 of four marked, old row 2 becomes row 1. Row numbers taken
    // before this call are no longer valid after it.
    std::erase_if(m_records, [](const CallRecord& r) { return r.marked(); });
}

void CCallList::Clear()
{
    // Swapping with an empty temporary gives the memory back, where clear() would keep the
    // capacity. The sort column, direction and last error stay as they were.
    CallRecords().swap(m_records);
    m_loadedPath.clear();
    m_loadedIdentity = {};
}
