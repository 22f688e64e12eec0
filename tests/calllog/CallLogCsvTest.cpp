// The byte-wise CSV of a card's calls (kovparlex-calls' listing) gives the
// very lines of the list's CSV (CsvLine), and the order of indices the list's
// order, for awkward records.
#include "calllog/CallLogCsv.h"

#include "archive/CallsCsv.h"
#include "calllog/CallList.h"
#include "calllog/CallLogFile.h"
#include "support/CallRecords.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Each record stresses something the CSV or the sort could get wrong: empty number and file,
// commas and quotes, line breaks, bytes above 0x7F, mixed separators, the years 2000 and 2255.
std::vector<CallRecord> AwkwardRecords()
{
    using kptest::Make;
    std::vector<CallRecord> records = {
        Make({.type = 2,
              .year = 2024,
              .month = 3,
              .day = 5,
              .number = "02071234567",
              .file = "2024\\03\\rec001.wav",
              .important = true}),
        Make({.type = 3,
              .year = 2000,
              .month = 1,
              .day = 1,
              .hour = 0,
              .minute = 0,
              .number = "",
              .file = "",
              .recorded = false}),
        Make({.type = 4,
              .year = 2255,
              .month = 12,
              .day = 31,
              .hour = 23,
              .minute = 59,
              .number = "5550142",
              .file = "a,b/\"quoted\".wav",
              .callH = 12}),
        Make({.type = 5, .number = "1", .file = "caf\xe9 \x80\x81.wav", .important = true}),
        Make({.type = 0, .number = "99", .file = "line\nbreak\rname.wav"}),
        Make({.type = 7,
              .year = 2030,
              .month = 6,
              .day = 15,
              .number = "1234567890123456789012345678901234567890123456789012345678901234567",
              .file = "no/sep\\mixed/x.wav",
              .recorded = false}),
        // Hours, minutes and seconds as stored, however large.
        Make({.callH = 255, .callM = 255, .callS = 255, .recH = 99, .recM = 0, .recS = 7}),
    };
    // A digit out of range: no number at all.
    records.back().setByte(CallRecord::OffCallerId + 2, 11);
    return records;
}

TEST(CallLogCsv, TheByteWiseLinesAreTheListsLinesInTheListsOrder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("CallLog.dat"));
    const std::vector<CallRecord> records = AwkwardRecords();
    // The records go through a file so that the list, and later the plain array, are both filled
    // from the same stored bytes.
    ASSERT_TRUE(CallLogFile::Write(path, records));
    CCallList list;
    ASSERT_TRUE(list.Load(path));
    const kp::CallLogCsvWriter writer;
    // Writer and list are asked about the same row, so this check holds whatever order Load left
    // the records in.
    for (int row = 0; row < list.Count(); ++row) {
        // Declared inside the loop: Append gets the buffer by reference, and each row must be
        // compared on its own output.
        QByteArray line;
        writer.Append(list.Record(row), line);
        EXPECT_EQ(line, kp::CsvLine(list, row)) << "row " << row;
    }

    // A second read, kept in file order. Sorting the list below does not touch it, so the indices
    // of SortedOrder stay valid for it throughout.
    CallRecords read;
    ASSERT_TRUE(CallLogFile::Read(path, &read));
    for (int column = 0; column < CCallList::ColumnCount; ++column) {
        for (const bool descending : {false, true}) {
            list.Sort(column, descending);
            const std::vector<std::uint32_t> order = CCallList::SortedOrder(read, column, descending);
            // Fatal on a mismatch, because a shorter order would be indexed past its end in the
            // loop below.
            ASSERT_EQ(int(order.size()), list.Count());
            // Equal keys may come in either order: the column's cells agree.
            for (int row = 0; row < list.Count(); ++row) {
                const CallCell expected = CCallList::CellOf(list.Record(row), column);
                // The order holds indices into the array, not rows: with an order of {2, 0, 1},
                // row 0 of the list is compared with read[2].
                const CallCell got = CCallList::CellOf(read[order[std::size_t(row)]], column);
                EXPECT_EQ(got.text, expected.text) << "column " << column << " row " << row;
                EXPECT_EQ(got.tooltip, expected.tooltip) << "column " << column << " row " << row;
            }
        }
    }
}

} // namespace
