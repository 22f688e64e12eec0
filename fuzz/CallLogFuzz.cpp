// Fuzz target: a CallLog.dat from a card, read into the call list model,
// sorted by every column both ways, every cell of every row formatted, and
// written back.
//
// Checks, besides the sanitizers' own: the reader keeps exactly the slots in
// use, in file order; every sort is a permutation in the column's order;
// cells outside the list are empty; a rewrite gives back exactly the bytes
// of the records kept, and Delete's mark-and-remove keeps the others in order.

#include "FuzzSupport.h"

#include "calllog/CallList.h"
#include "calllog/CallLogFile.h"

#include <algorithm>
#include <functional>

namespace {

QByteArray UsedSlots(const QByteArray& file)
{
    QByteArray used;
    for (qsizetype at = 0; at + CallRecord::Size <= file.size(); at += CallRecord::Size) {
        if (file[at + CallRecord::OffUsed] != 0)
            used.append(file.mid(at, CallRecord::Size));
    }
    return used;
}

QByteArray StoredBytes(const CCallList& list)
{
    QByteArray out;
    for (int row = 0; row < list.Count(); ++row)
        out.append(list.Record(row).storedBytes());
    return out;
}

QByteArray SortedSlots(QByteArray bytes)
{
    std::vector<QByteArray> records;
    for (qsizetype at = 0; at < bytes.size(); at += CallRecord::Size)
        records.push_back(bytes.mid(at, CallRecord::Size));
    std::sort(records.begin(), records.end());
    QByteArray out;
    for (const QByteArray& s : records)
        out.append(s);
    return out;
}

// The order each column promises, written from the column's description
// rather than from the model's comparators: -1, 0 or 1.
int CompareByColumn(const CallRecord& a, const CallRecord& b, int column)
{
    auto cmp = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    auto filenameKey = [](const CallRecord& r) {
        QByteArray name = r.storedFileName().toByteArray();
        name.replace('/', '\\');
        return name;
    };
    switch (column) {
    case CCallList::ColDir:
        return cmp(a.callType(), b.callType());
    case CCallList::ColRec:
        return cmp(a.byteAt(CallRecord::OffRecorded), b.byteAt(CallRecord::OffRecorded));
    case CCallList::ColImp:
        return cmp(a.byteAt(CallRecord::OffImportant), b.byteAt(CallRecord::OffImportant));
    case CCallList::ColDateTime:
        return cmp(a.dateTimeKey(), b.dateTimeKey());
    case CCallList::ColCallerId:
        return cmp(a.callerNumber(), b.callerNumber());
    case CCallList::ColCallDuration:
        return cmp(a.callDurationSeconds(), b.callDurationSeconds());
    case CCallList::ColRecDuration:
        return cmp(a.recDurationSeconds(), b.recDurationSeconds());
    case CCallList::ColFilename:
        return cmp(filenameKey(a), filenameKey(b));
    }
    return 0;
}

void CheckCells(const CCallList& list)
{
    for (int row = -1; row <= list.Count(); ++row) {
        for (int column = -1; column <= CCallList::ColumnCount; ++column) {
            const CallCell cell = list.Cell(row, column);
            const bool inside = row >= 0 && row < list.Count() && column >= 0 && column < CCallList::ColumnCount;
            if (!inside) {
                KP_FUZZ_CHECK(cell.text.isEmpty() && cell.tooltip.isEmpty());
                continue;
            }
            KP_FUZZ_CHECK(cell.picture >= -1 && cell.picture <= CCallList::PicUnanswered);
            KP_FUZZ_CHECK((column <= CCallList::ColImp) == (cell.picture >= 0));
            if (column > CCallList::ColImp)
                KP_FUZZ_CHECK(cell.text == cell.tooltip);
        }
        if (row >= 0 && row < list.Count())
            (void)list.RecordingPath(row);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input = kpfuzz::Bytes(data, size);
    const QString folder = kpfuzz::ScratchFolder();
    const QString logPath = folder + QStringLiteral("/CallLog.dat");
    kpfuzz::WriteFile(logPath, input);

    const QByteArray used = UsedSlots(input);
    CallRecords read;
    KP_FUZZ_CHECK(CallLogFile::Read(logPath, &read));
    KP_FUZZ_CHECK(static_cast<qsizetype>(read.size()) * CallRecord::Size == used.size());
    QByteArray readBytes;
    for (const CallRecord& r : read)
        readBytes.append(r.storedBytes());
    KP_FUZZ_CHECK(readBytes == used); // file order, verbatim

    CCallList list;
    KP_FUZZ_CHECK(list.Load(logPath));
    KP_FUZZ_CHECK(list.LoadedPath() == logPath);
    const QByteArray usedSorted = SortedSlots(used);
    for (int column = -1; column <= CCallList::ColumnCount; ++column) {
        for (const bool descending : {false, true}) {
            list.Sort(column, descending);
            KP_FUZZ_CHECK(SortedSlots(StoredBytes(list)) == usedSorted);
            if (column < 0 || column >= CCallList::ColumnCount)
                continue;
            KP_FUZZ_CHECK(list.SortColumn() == column && list.SortDescending() == descending);
            for (int row = 0; row + 1 < list.Count(); ++row) {
                const int order = CompareByColumn(list.Record(row), list.Record(row + 1), column);
                KP_FUZZ_CHECK(descending ? order >= 0 : order <= 0);
            }
            CheckCells(list);
        }
    }

    // Delete's path: every third row goes, the rest is written back in the
    // order shown, then read again.
    QByteArray kept;
    for (int row = 0; row < list.Count(); ++row) {
        if (row % 3 == 0)
            list.Mark(row);
        else
            kept.append(list.Record(row).storedBytes());
    }
    list.RemoveMarked();
    KP_FUZZ_CHECK(StoredBytes(list) == kept);
    KP_FUZZ_CHECK(CallLogFile::Write(list.LoadedPath(), list.Records()));
    KP_FUZZ_CHECK(kpfuzz::ReadFile(logPath) == kept);
    KP_FUZZ_CHECK(list.Load(logPath));
    KP_FUZZ_CHECK(SortedSlots(StoredBytes(list)) == SortedSlots(kept));
    list.MarkAll();
    list.RemoveMarked();
    KP_FUZZ_CHECK(list.Count() == 0);
    return 0;
}
