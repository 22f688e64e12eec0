/*
 * Checks how one 128-byte call record is decoded, and how a log made of such records is read and
 * rewritten. The decode tests build a record from raw bytes and compare the accessors with
 * expected values. The file tests share a temporary folder, put bytes there without going through
 * the code under test, then call Read and Write and compare the records or the bytes on disk. They
 * pin two rules: reading drops empty slots and a partial last record, and a rewrite either
 * replaces the log whole or leaves the old one as it was.
 */
#include "calllog/CallLogFile.h"
#include "calllog/CallLogFixtures.h"
#include "support/FileSizeLimit.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using kptest::Bytes;
using kptest::Make;
using kptest::ReadRaw;
using kptest::WriteRaw;

namespace {

struct DecodeCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    std::vector<std::pair<int, int>> bytes; // offset, value written over a base record
    QByteArray fileName;                    // stored name; null: keep the base one
    const char* callerNumber;
    const char16_t* recordingPath;
    const char16_t* fileNameText;
};

class Decode : public ::testing::TestWithParam<DecodeCase> { };

TEST_P(Decode, RecordDecodesAsExpected)
{
    const DecodeCase& c = GetParam();
    // All zero to begin with, so number bytes a case does not set read as digit 0:
    // length_66_fills_area gives 65 zeros and then the 9 it patched in.
    QByteArray raw(CallRecord::Size, '\0');
    raw[CallRecord::OffUsed] = 1;
    const QByteArray base = "2013/05/rec001.wav";
    // Null and empty differ here: {} keeps the base name, while QByteArray("") leaves the name
    // field all zero and tests an empty name.
    const QByteArray name = c.fileName.isNull() ? base : c.fileName;
    for (qsizetype i = 0; i < name.size() && i < CallRecord::FileNameCapacity; ++i)
        raw[CallRecord::OffFileName + i] = name[i];
    for (auto [offset, value] : c.bytes)
        raw[offset] = static_cast<char>(value);

    const CallRecord r = CallRecord::FromBytes(raw);
    EXPECT_EQ(r.callerNumber(), QString::fromLatin1(c.callerNumber));
    // Must match the decoded number, not the stored length byte: digit_12_empties stores 3 but has
    // to report 0.
    EXPECT_EQ(r.callerNumberLength(), static_cast<int>(qstrlen(c.callerNumber)));
    EXPECT_EQ(r.recordingPath(), QString::fromUtf16(c.recordingPath));
    EXPECT_EQ(r.fileNameText(), QString::fromUtf16(c.fileNameText));
    EXPECT_EQ(r.storedBytes(), QByteArrayView(raw)) << "stored bytes must stay verbatim";
}

constexpr int L = CallRecord::OffCallerIdLength;
constexpr int D = CallRecord::OffCallerId;

// Digits are stored one per byte as values, so 0, 7, 1 with length 3 read as "071". One bad value
// inside the length empties the whole number instead of cutting it there, but beyond the length it
// does not count. The area holds 66 digits, and a greater length gives an empty number rather than
// a clamped one.
INSTANTIATE_TEST_SUITE_P(
    CallRecord, Decode,
    ::testing::Values(
        DecodeCase{
            "digits_071", {{L, 3}, {D, 0}, {D + 1, 7}, {D + 2, 1}}, {}, "071", u"2013/05/rec001.wav", u"rec001.wav"},
        DecodeCase{"digit_12_empties",
                   {{L, 3}, {D, 0}, {D + 1, 12}, {D + 2, 1}},
                   {},
                   "",
                   u"2013/05/rec001.wav",
                   u"rec001.wav"},
        DecodeCase{"digit_ff_empties", {{L, 2}, {D, 0xFF}, {D + 1, 1}}, {}, "", u"2013/05/rec001.wav", u"rec001.wav"},
        DecodeCase{"bad_digit_past_length_ignored",
                   {{L, 1}, {D, 5}, {D + 1, 0xFF}},
                   {},
                   "5",
                   u"2013/05/rec001.wav",
                   u"rec001.wav"},
        DecodeCase{"length_0", {{L, 0}, {D, 4}}, {}, "", u"2013/05/rec001.wav", u"rec001.wav"},
        DecodeCase{"length_66_fills_area",
                   {{L, 66}, {D + 65, 9}},
                   {},
                   "000000000000000000000000000000000000000000000000000000000000000009",
                   u"2013/05/rec001.wav",
                   u"rec001.wav"},
        // Past the caller-ID area the duration bytes follow; small values
        // there look like digits but must never be taken for them.
        DecodeCase{"length_67_never_reads_durations",
                   {{L, 67}, {CallRecord::OffCallHours, 1}},
                   {},
                   "",
                   u"2013/05/rec001.wav",
                   u"rec001.wav"},
        DecodeCase{"length_255", {{L, 255}}, {}, "", u"2013/05/rec001.wav", u"rec001.wav"},
        DecodeCase{"backslashes_become_slashes",
                   {},
                   QByteArray("2013\\05\\rec001.wav"),
                   "",
                   u"2013/05/rec001.wav",
                   u"rec001.wav"},
        DecodeCase{"no_folder", {}, QByteArray("memo.wav"), "", u"memo.wav", u"memo.wav"},
        DecodeCase{"trailing_separator", {}, QByteArray("2013/"), "", u"2013/", u""},
        DecodeCase{"empty_name", {}, QByteArray(""), "", u"", u""},
        DecodeCase{"windows_1252",
                   {},
                   QByteArray("d\x80z/\xE9t\xE9.wav"),
                   "",
                   u"d\u20ACz/\u00E9t\u00E9.wav",
                   u"\u00E9t\u00E9.wav"},
        DecodeCase{"name_of_45_bytes_without_nul",
                   {},
                   QByteArray(45, 'a'),
                   "",
                   u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
                   u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
        DecodeCase{"dotdot_is_decoded_not_judged", {}, QByteArray("../../etc/x"), "", u"../../etc/x", u"x"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CallRecord, DateAndDurationFields)
{
    QByteArray raw(CallRecord::Size, '\0');
    raw[0] = 1;
    // Five adjacent bytes: year, month, day, hour, minute. The year counts from 2000, so 13 reads
    // as 2013.
    const char fields[] = {13, 5, 2, 9, 7};
    for (int i = 0; i < 5; ++i)
        raw[CallRecord::OffYear + i] = fields[i];
    raw[CallRecord::OffCallHours] = 1;
    raw[CallRecord::OffCallMinutes] = 2;
    raw[CallRecord::OffCallSeconds] = 3;
    // Read through a signed char, 200 would be -56 and the duration negative.
    raw[CallRecord::OffRecHours] = static_cast<char>(200);
    const CallRecord r = CallRecord::FromBytes(raw);
    EXPECT_EQ(r.year(), 2013);
    EXPECT_EQ(r.month(), 5);
    EXPECT_EQ(r.day(), 2);
    EXPECT_EQ(r.hour(), 9);
    EXPECT_EQ(r.minute(), 7);
    EXPECT_EQ(r.callDurationSeconds(), 3723);
    EXPECT_EQ(r.recDurationSeconds(), 200 * 3600) << "bytes are unsigned";
}

// GoogleTest builds a new fixture for each test, so a test starts with an empty folder of its own,
// removed when the fixture goes.
class CallLogFileTest : public ::testing::Test {
protected:
    QString path(const QString& name = QStringLiteral("CallLog.dat")) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

TEST_F(CallLogFileTest, ReadSkipsEmptySlotsAndTrailingBytes)
{
    const CallRecord a = Make({.number = "1"});
    const CallRecord b = Make({.number = "2"});
    // 300 bytes: two records and 44 bytes of a third.
    QByteArray bytes = Bytes({a, b});
    // Nonzero filler, so this tail cannot be dropped as an empty slot; it must go because it is
    // short of 128 bytes.
    bytes.append(QByteArray(44, '\x01'));
    ASSERT_TRUE(WriteRaw(path(), bytes));
    std::vector<CallRecord> records;
    ASSERT_TRUE(CallLogFile::Read(path(), &records));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].callerNumber(), "1");
    EXPECT_EQ(records[1].callerNumber(), "2");

    // A record whose used byte is 0 is not a call, whatever else it holds.
    CallRecord empty = Make({.number = "3"});
    empty.setUsed(false);
    ASSERT_TRUE(WriteRaw(path(), Bytes({empty, a, empty, empty, b, empty})));
    // The vector still holds the two records of the first read. Expecting 2 again, not 4, shows
    // that Read replaces the contents.
    ASSERT_TRUE(CallLogFile::Read(path(), &records));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].storedBytes(), a.storedBytes());
    EXPECT_EQ(records[1].storedBytes(), b.storedBytes());
}

TEST_F(CallLogFileTest, FilesWithoutCallsAreNotFailures)
{
    for (const QByteArray& content : {QByteArray(), QByteArray(127, '\x01'), QByteArray(128 * 3, '\0')}) {
        ASSERT_TRUE(WriteRaw(path(), content));
        // Starts with one record, so an empty result proves that Read cleared it.
        std::vector<CallRecord> records{Make({})};
        QString error;
        EXPECT_TRUE(CallLogFile::Read(path(), &records, &error)) << content.size();
        EXPECT_TRUE(records.empty()) << content.size();
    }
}

TEST_F(CallLogFileTest, UnreadableFileFailsWithAReasonAndLeavesTheOutputAlone)
{
    std::vector<CallRecord> records{Make({.number = "42"})};
    // A missing file, a folder, and a device whose data never ends: reading the last one to its
    // end would never return.
    for (const QString& p : {path(QStringLiteral("missing.dat")), dir.path(), QStringLiteral("/dev/zero")}) {
        QString error;
        EXPECT_FALSE(CallLogFile::Read(p, &records, &error)) << p.toStdString();
        EXPECT_FALSE(error.isEmpty()) << p.toStdString();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].callerNumber(), "42");
    }
}

TEST_F(CallLogFileTest, WriteBackAfterLoadIsByteIdentical)
{
    // Three calls among empty slots, with bytes the program does not
    // interpret, odd separators and an unknown call type.
    std::vector<CallRecord> calls = {Make({.number = "071"}), Make({.type = 7, .file = "a\\b/c.wav"}),
                                     Make({.number = ""})};
    calls[0].setByte(CallRecord::OffReserved, 0xA5);
    // A used byte need not be 1 to mark a call, and 0xFE must come back as it is.
    calls[1].setByte(CallRecord::OffUsed, 0xFE);
    calls[2].setByte(CallRecord::OffFileName + 44, 'x');
    calls[2].setByte(127, 0x7F);
    CallRecord slot;
    slot.setByte(5, 13); // empty slot with leftover data
    ASSERT_TRUE(WriteRaw(path(), Bytes({slot, calls[0], slot, calls[1], calls[2], slot}) + QByteArray(10, 'z')));

    std::vector<CallRecord> records;
    ASSERT_TRUE(CallLogFile::Read(path(), &records));
    ASSERT_EQ(records.size(), 3u);
    const auto permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(path(), permissions));
    ASSERT_TRUE(CallLogFile::Write(path(), records));
    // QFile also reports what the current user may do; the mask leaves those bits out and keeps
    // owner, group and others.
    EXPECT_EQ(QFile::permissions(path()) & 0x7077, permissions) << "the rewrite keeps the file's permissions";
    const QByteArray written = ReadRaw(path());
    // Three records of 128 bytes: of the 778 bytes laid out above, the three empty slots and the
    // 10 trailing bytes are not written back.
    EXPECT_EQ(written.size(), 384);
    EXPECT_EQ(written, Bytes(calls));

    ASSERT_TRUE(CallLogFile::Write(path(), {}));
    EXPECT_EQ(QFileInfo(path()).size(), 0);
    // Hidden files are listed too, so a leftover with a leading dot would show.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"CallLog.dat"})
        << "no temporary file may remain";
}

TEST_F(CallLogFileTest, LargeLogRoundTrip)
{
    // Big enough for the arrays to leave the ordinary heap (several MiB) and
    // for the reader to cross many chunk boundaries, with a partial record at
    // the end.
    std::vector<CallRecord> calls;
    for (int i = 0; i < 40000; ++i) {
        CallRecord r = Make({.minute = i % 60, .number = i % 7 ? "555" : ""});
        // Stamps the last byte of each call with i modulo 256, so misplaced records show up; the
        // last call carries 39999 % 256 = 63.
        r.setByte(127, static_cast<std::uint8_t>(i));
        calls.push_back(r);
        if (i % 1000 == 0)
            calls.push_back(CallRecord());
    }
    ASSERT_TRUE(WriteRaw(path(), Bytes(calls) + "tail"));
    CallRecords records;
    ASSERT_TRUE(CallLogFile::Read(path(), &records));
    ASSERT_EQ(records.size(), 40000u);
    EXPECT_EQ(records[39999].byteAt(127), static_cast<std::uint8_t>(39999));
    ASSERT_TRUE(CallLogFile::Write(path(QStringLiteral("copy.dat")), records));
    std::erase_if(calls, [](const CallRecord& r) { return !r.used(); });
    EXPECT_EQ(ReadRaw(path(QStringLiteral("copy.dat"))), Bytes(calls));
    records.erase(records.begin(), records.begin() + 39000); // back below the large-block size
    EXPECT_EQ(records.size(), 1000u);
    records.shrink_to_fit();
    EXPECT_EQ(records.back().byteAt(127), static_cast<std::uint8_t>(39999));
}

TEST_F(CallLogFileTest, FailedWriteLeavesTheOldFileWhole)
{
    const QByteArray old = Bytes({Make({.number = "1"}), Make({.number = "2"})});
    std::vector<CallRecord> replacement(10, Make({.number = "9"}));

    // The log's folder was replaced by a file: the rewrite cannot happen, and
    // the log, now elsewhere, is untouched.
    const QString card = path(QStringLiteral("card"));
    ASSERT_TRUE(QDir().mkpath(card));
    ASSERT_TRUE(WriteRaw(card + "/CallLog.dat", old));
    ASSERT_TRUE(QDir().rename(card, path(QStringLiteral("moved"))));
    // A regular file now stands where the path needs a folder, so nothing can be opened or created
    // beneath it.
    ASSERT_TRUE(WriteRaw(card, "not a folder"));
    QString error;
    EXPECT_FALSE(CallLogFile::Write(card + "/CallLog.dat", replacement, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(ReadRaw(path(QStringLiteral("moved/CallLog.dat"))), old);
    EXPECT_EQ(ReadRaw(card), "not a folder");

    // Write must fail here too, and not create the missing folder on the way.
    EXPECT_FALSE(CallLogFile::Write(path(QStringLiteral("missing/CallLog.dat")), replacement));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("missing"))));
}

TEST_F(CallLogFileTest, WriteFailingMidwayLeavesTheOldFileWhole)
{
    // The file size limit makes the write fail after some bytes went out, as
    // a full card would; the old, smaller log must survive unchanged.
    const QByteArray old = Bytes({Make({.number = "1"}), Make({.number = "2"})});
    ASSERT_TRUE(WriteRaw(path(), old));
    // 2000 records are 256000 bytes, far over the limit of 1000 set below, while the old log is
    // 256 bytes.
    std::vector<CallRecord> replacement(2000, Make({.number = "9"}));

    QString error;
    bool written = true;
    {
        const FileSizeLimit limit(1000);
        ASSERT_TRUE(limit.Active());
        written = CallLogFile::Write(path(), replacement, &error);
    }

    EXPECT_FALSE(written);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(ReadRaw(path()), old);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"CallLog.dat"})
        << "no temporary file may remain";
}

TEST_F(CallLogFileTest, ARewriteKilledHalfwayLeavesNothingThatOutlivesTheNextOne)
{
    // A rewrite killed between naming its temporary file and renaming it
    // (here by the file size limit's signal, like a kill from outside): the
    // log stays whole, and the full-size leftover goes with the next rewrite,
    // before it could fill a small card.
    const QByteArray old = Bytes({Make({.number = "1"}), Make({.number = "2"})});
    ASSERT_TRUE(WriteRaw(path(), old));
    const std::vector<CallRecord> replacement(2000, Make({.number = "9"}));
    // The signal kills the process it hits, so the rewrite runs in a child and the parent, whose
    // limits stay as they were, inspects the folder.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        // Below the 256000 bytes of the replacement, so the limit strikes in the middle of the
        // write.
        const rlimit limited{100000, 100000};
        ::setrlimit(RLIMIT_FSIZE, &limited);
        // An ignored signal stays ignored across fork, and the write would then fail with EFBIG
        // instead of killing the child.
        std::signal(SIGXFSZ, SIG_DFL);
        // If this returns, _exit(0) ends the child normally and the parent's WIFSIGNALED check
        // fails. _exit also skips destructors, so the child does not remove the shared temporary
        // folder.
        CallLogFile::Write(path(), replacement);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the rewrite was not killed";
    EXPECT_EQ(ReadRaw(path()), old);
    ASSERT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "the killed rewrite left its file";

    ASSERT_TRUE(CallLogFile::Write(path(), replacement));
    EXPECT_EQ(ReadRaw(path()), Bytes(replacement));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"CallLog.dat"});
}

} // namespace
