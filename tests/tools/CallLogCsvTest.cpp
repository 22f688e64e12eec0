// kovparlex-calls' byte-wise listing gives the very lines of the list's CSV
// (CsvLine), and its order of indices the list's order, for awkward records.
#include "CallLogCsv.h"

#include "archive/CallsCsv.h"
#include "calllog/CallList.h"
#include "calllog/CallLogFile.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Builds records that strain the CSV text: names with commas, quotes, line breaks, mixed
// separators and bytes outside ASCII, an empty and a very long number, and dates far apart.
// Several share one date and time, which gives the sort equal keys.
std::vector<CallRecord> AwkwardRecords()
{
    std::vector<CallRecord> records;
    const auto add = [&](int type, int year, int month, int day, int hour, int minute, const char* caller,
                         int callSeconds, const QByteArray& name) {
        CallRecord r;
        r.setUsed(true);
        r.setCallType(type);
        r.setDateTime(year, month, day, hour, minute);
        r.setCallerNumber(caller);
        // Splits the seconds into hours, minutes and seconds: 75 becomes 0, 1, 15 and 43200
        // becomes 12, 0, 0.
        r.setCallDuration(callSeconds / 3600, callSeconds / 60 % 60, callSeconds % 60);
        // The size is taken before the record is pushed, so it is the record's own index: those at
        // 0 and 3 are important.
        r.setImportant(records.size() % 3 == 0);
        // An empty name leaves the call without a recording, as for the second record.
        if (!name.isEmpty()) {
            r.setRecorded(true);
            r.setRecDuration(0, records.size() % 60, 7);
            r.setStoredFileName(name);
        }
        records.push_back(r);
    };
    add(2, 2024, 3, 5, 9, 7, "02071234567", 75, "2024\\03\\rec001.wav");
    add(3, 2000, 1, 1, 0, 0, "", 0, {});
    add(4, 2255, 12, 31, 23, 59, "5550142", 3600 * 12, "a,b/\"quoted\".wav");
    add(5, 2013, 5, 2, 9, 7, "1", 59, "caf\xe9 \x80\x81.wav");
    add(0, 2013, 5, 2, 9, 7, "99", 1, "line\nbreak\rname.wav");
    add(7, 2030, 6, 15, 12, 30, "1234567890123456789012345678901234567890123456789012345678901234567", 600,
        "no/sep\\mixed/x.wav");
    // Hours, minutes and seconds as stored, however large.
    CallRecord big = records.front();
    big.setCallDuration(255, 255, 255);
    big.setByte(CallRecord::OffCallerId + 2, 11); // a digit out of range: no number
    records.push_back(big);
    return records;
}

// The records go through a real file, so both writers are given what the log reader makes of them
// rather than the values set above.
TEST(CallLogCsv, TheByteWiseLinesAreTheListsLinesInTheListsOrder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("CallLog.dat"));
    const std::vector<CallRecord> records = AwkwardRecords();
    ASSERT_TRUE(CallLogFile::Write(path, records));
    CCallList list;
    ASSERT_TRUE(list.Load(path));
    const kp::CallLogCsvWriter writer;
    for (int row = 0; row < list.Count(); ++row) {
        // Append adds to what the array holds, so each row starts with a fresh one.
        QByteArray line;
        writer.Append(list.Record(row), line);
        EXPECT_EQ(line, kp::CsvLine(list, row)) << "row " << row;
    }

    // Read a second time, apart from the list: the list rearranges its rows when sorted, while
    // SortedOrder leaves the records alone and returns indices into them.
    CallRecords read;
    ASSERT_TRUE(CallLogFile::Read(path, &read));
    for (int column = 0; column < CCallList::ColumnCount; ++column) {
        for (const bool descending : {false, true}) {
            list.Sort(column, descending);
            const std::vector<std::uint32_t> order = CCallList::SortedOrder(read, column, descending);
            // Has to hold before the loop uses each row as an index into the order.
            ASSERT_EQ(int(order.size()), list.Count());
            // Equal keys may come in either order: the column's cells agree.
            for (int row = 0; row < list.Count(); ++row) {
                const CallCell expected = CCallList::CellOf(list.Record(row), column);
                // Two steps: the row picks an index from the order, and the index picks the
                // record. With an order of 2, 0, 1, row 0 shows the third record read.
                const CallCell got = CCallList::CellOf(read[order[std::size_t(row)]], column);
                EXPECT_EQ(got.text, expected.text) << "column " << column << " row " << row;
                EXPECT_EQ(got.tooltip, expected.tooltip) << "column " << column << " row " << row;
            }
        }
    }
}

} // namespace
