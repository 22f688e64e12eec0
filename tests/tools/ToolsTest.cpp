// The command-line tools, run as programs.
#include "calllog/CallList.h"
#include "calllog/CallLogFile.h"
#include "calllog/CallLogFixtures.h"
#include "support/RunProgram.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

using kptest::Make;
using kptest::WriteRaw;

namespace {

using ToolRun = kptest::ProgramRun;

// Uses RunProgram's own defaults for environment and working folder; a test that needs others
// calls RunProgram itself.
ToolRun Start(const QString& program, const QStringList& args)
{
    return kptest::RunProgram(program, args);
}

ToolRun Calls(const QStringList& args)
{
    return Start(QStringLiteral(KP_CALLS_TOOL), args);
}

// The listing of a card's log ends at Recording; the Note and Archived Recording columns belong to
// the archive's listing.
const QByteArray kHeader = "Dir,Rec,Imp,Date/Time,Caller Id,Call Duration,Rec Duration,Filename,Recording\n";

// Gives each test a log of four calls from four different years. They are stored in the order
// 2013, 2015, 2014, 2012, which is none of the orders the sorting test expects, so a tool that
// left the rows as stored would fail every case there.
class CallsTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        log = dir.filePath("CallLog.dat");
        ASSERT_TRUE(CallLogFile::Write(
            log,
            std::vector<CallRecord>{
                Make({.type = 2, .year = 2013, .number = "123", .file = "2013/05/rec001.wav", .important = true}),
                Make({.type = 9, .year = 2015, .number = "0123", .file = "", .recorded = false}),
                Make({.type = 5, .year = 2014, .number = "", .file = "2014\\a,\"b\".wav"}),
                Make({.type = 4, .year = 2012, .number = "9", .file = "2012/line\nbreak \xE9.wav"}),
            }));
    }
    QTemporaryDir dir;
    QString log;
};

TEST_F(CallsTool, ExitCodesAndWhatGoesWhere)
{
    const QString missing = dir.filePath("nowhere/CallLog.dat");
    const QString shortFile = dir.filePath("short.dat");
    // Too short for a single whole record. Such a file reads as an empty log, so the tool prints
    // the header and succeeds instead of reporting an error.
    ASSERT_TRUE(WriteRaw(shortFile, QByteArray(127, '\x01')));
    struct Case {
        QStringList args;
        int exitCode;
        QByteArray out; // exact standard output
        bool errEmpty;
    };
    // Code 2 is for wrong arguments, 1 for a path that cannot be read as a log, a folder included.
    // In both cases standard output stays empty, so a script never takes a message for data.
    const Case cases[] = {
        {{}, 2, "", false},
        {{log, log}, 2, "", false},
        {{"--sort"}, 2, "", false},
        {{"--sort", "date", log}, 2, "", false},
        {{"--order", "asc", log}, 2, "", false},
        {{"--sort", "dir", "--order", "up", log}, 2, "", false},
        {{"--bogus", log}, 2, "", false},
        {{missing}, 1, "", false},
        {{dir.path()}, 1, "", false},
        {{shortFile}, 0, kHeader, true},
        {{"--sort", "filename", "--order", "desc", shortFile}, 0, kHeader, true},
    };
    for (const Case& c : cases) {
        const ToolRun r = Calls(c.args);
        const std::string what = c.args.join(' ').toStdString();
        EXPECT_EQ(r.exitCode, c.exitCode) << what;
        EXPECT_EQ(r.out, c.out) << what;
        EXPECT_EQ(r.err.isEmpty(), c.errEmpty) << what << ": " << r.err.toStdString();
        if (c.exitCode == 2) {
            EXPECT_TRUE(r.err.contains("usage: kovparlex-calls")) << what;
        }
    }

    // A mistake is named, with the value that is wrong, before the usage.
    const struct {
        QStringList args;
        const char* named;
    } mistakes[] = {
        {{"--sort", "date", log}, "kovparlex-calls: unknown column: date\n"},
        {{"--sort", "dir", "--order", "up", log}, "kovparlex-calls: unknown order: up\n"},
        {{"--bogus", log}, "bogus"},
        {{"-hv"}, "-hv"},
        {{"--archive-from", dir.path(), "--wait", "soon"}, "soon"},
    };
    for (const auto& m : mistakes) {
        const ToolRun r = Calls(m.args);
        EXPECT_EQ(r.exitCode, 2) << m.named;
        EXPECT_TRUE(r.err.startsWith("kovparlex-calls: ") && r.err.contains(m.named)) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("usage: kovparlex-calls")) << m.named;
    }

    // An unreadable file: one line naming the file and the reason.
    const ToolRun r = Calls({missing});
    EXPECT_TRUE(r.err.contains(missing.toUtf8())) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("No such file")) << r.err.toStdString();
    // A single line break also means that no usage text follows: the arguments were right, only
    // the file was not there.
    EXPECT_EQ(r.err.count('\n'), 1);
}

TEST_F(CallsTool, CsvFieldsAndQuoting)
{
    const ToolRun r = Calls({log});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.isEmpty());
    // Newest first; tooltips in the picture columns; quotes doubled and fields
    // with commas, quotes or line breaks quoted; Windows-1252 out as UTF-8.
    const QByteArray expected = kHeader +
        ",,,2015/05/02 09:07,0123,00:01:02,00:01:00,,\n"
        "Memo,Recorded,,2014/05/02 09:07,,00:01:02,00:01:00,\"a,\"\"b\"\".wav\",\"2014/a,\"\"b\"\".wav\"\n"
        "Incoming Call,Recorded,Important,2013/05/02 09:07,123,00:01:02,00:01:00,rec001.wav,2013/05/rec001.wav\n"
        "Outgoing Call,Recorded,,2012/05/02 09:07,9,00:01:02,00:01:00,\"line\nbreak \xC3\xA9.wav\",\"2012/line\nbreak "
        "\xC3\xA9.wav\"\n";
    EXPECT_EQ(r.out, expected);
}

TEST_F(CallsTool, SortsByTheChosenColumnAndOrder)
{
    // The fixture's rows by year: 2012 type 4 "9" "2012/line...", 2013 type 2
    // "123" "2013/05/...", 2014 type 5 "" "2014\\a...", 2015 type 9 "0123" "".
    // Caller Ids sort as text, so "0123" < "123" < "9".
    struct Case {
        QStringList args;
        std::vector<std::string> years; // the rows in the order shown
    };
    // Dir sorts by the type number, so descending gives 9, 5, 4, 2. Filename sorts by the whole
    // stored path, not the name shown: 2012/line comes before 2014\a, although "a" alone would
    // come before "line".
    const Case cases[] = {
        {{"--sort", "callerid"}, {"2014", "2015", "2013", "2012"}},
        {{"--sort=callerid", "--order=desc"}, {"2012", "2013", "2015", "2014"}},
        {{"--order", "asc", "--sort", "filename"}, {"2015", "2012", "2013", "2014"}},
        {{"--sort", "dir", "--order", "desc"}, {"2015", "2014", "2012", "2013"}},
        {{"--sort", "datetime"}, {"2012", "2013", "2014", "2015"}},
        {{}, {"2015", "2014", "2013", "2012"}}, // newest first
    };
    for (const Case& c : cases) {
        const ToolRun r = Calls(c.args + QStringList{log});
        ASSERT_EQ(r.exitCode, 0) << c.args.join(' ').toStdString();
        // The Date/Time column tells the fixture's rows apart.
        std::vector<std::string> shown;
        // The 2012 call has a line break in its name, so this split cuts its row into pieces. Its
        // first piece still holds the date; the later ones have too few fields and are passed
        // over. The header drops out because its fourth field does not start with "20".
        for (const QByteArray& line : r.out.split('\n')) {
            // A plain split at commas will do, since no field before Date/Time can contain one.
            const QList<QByteArray> fields = line.split(',');
            if (fields.size() > 3 && fields[3].startsWith("20"))
                shown.push_back(fields[3].left(4).toStdString());
        }
        EXPECT_EQ(shown, c.years) << c.args.join(' ').toStdString();
    }
}

TEST(DemoCardTool, WritesAVariedCardAndOverwritesIt)
{
    QTemporaryDir tmp;
    // The parent folders do not exist either, so the tool has to make the whole path.
    const QString card = tmp.filePath("a/b/card");
    // The second round writes over the first one's card; everything checked below is the state
    // after that.
    for (int round = 0; round < 2; ++round) {
        const ToolRun r = Start(QStringLiteral(KP_DEMO_CARD_TOOL), {card});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    }

    const QByteArray raw = kptest::ReadRaw(card + "/CallLog.dat");
    ASSERT_EQ(raw.size() % CallRecord::Size, 0);
    int emptySlots = 0;
    // A zero first byte marks a slot without a call. The demo card has to contain at least one, so
    // that readers of the log get to deal with gaps.
    for (qsizetype i = 0; i < raw.size(); i += CallRecord::Size)
        emptySlots += raw[i] == 0 ? 1 : 0;
    EXPECT_GE(emptySlots, 1);

    CCallList list;
    ASSERT_TRUE(list.Load(card + "/CallLog.dat"));
    EXPECT_GE(list.Count(), 10);
    std::set<int> types;
    std::set<int> years;
    bool important = false, unrecorded = false, longNumber = false;
    for (int i = 0; i < list.Count(); ++i) {
        const CallRecord& r = list.Record(i);
        types.insert(r.callType());
        years.insert(r.year());
        important |= r.important();
        longNumber |= r.callerNumber().size() > 20;
        // Without a recording there is no file to open, so the checks of the sound file are
        // skipped.
        if (!r.recorded()) {
            unrecorded = true;
            continue;
        }
        const QString path = list.RecordingPath(i);
        EXPECT_TRUE(path.contains('/')) << path.toStdString();
        const QByteArray wav = kptest::ReadRaw(card + "/" + path);
        // The fixed offsets read below all lie within the first 44 bytes, so a shorter file has to
        // stop the test here.
        ASSERT_GE(wav.size(), 44) << path.toStdString();
        // Bytes 4 to 7 hold a length and are left out; the format's name and the first chunk's
        // name follow from byte 8.
        EXPECT_TRUE(wav.startsWith("RIFF") && wav.mid(8, 8) == "WAVEfmt ");
        // Reads n bytes as a little-endian number, starting from the last and highest one: 40 1F
        // 00 00 gives 0x1F40, which is 8000.
        auto le = [&](int at, int n) {
            quint32 v = 0;
            for (int k = n - 1; k >= 0; --k)
                v = v << 8 | quint8(wav[at + k]);
            return v;
        };
        EXPECT_EQ(le(20, 2), 1u);    // PCM
        EXPECT_EQ(le(22, 2), 1u);    // mono
        EXPECT_EQ(le(24, 4), 8000u); // 8 kHz
        EXPECT_EQ(le(34, 2), 16u);
        const quint32 data = le(40, 4);
        // The length stated in the header has to match the file exactly, with nothing missing or
        // left over after the sound data.
        EXPECT_EQ(wav.size(), 44 + qsizetype(data));
        // 8000 samples a second of two bytes each make 16000 bytes a second.
        const double seconds = data / 16000.0;
        EXPECT_GE(seconds, 1.0);
        EXPECT_LE(seconds, 2.0);
        // The log holds whole seconds, rounded down: 24000 bytes last 1.5 seconds and are logged
        // as 1.
        EXPECT_EQ(r.recDurationSeconds(), int(seconds));
    }
    EXPECT_TRUE(types.count(2) && types.count(3) && types.count(4) && types.count(5));
    // At least one call has a type outside 2 to 5, so the card also shows how an unusual type is
    // displayed.
    EXPECT_TRUE(std::any_of(types.begin(), types.end(), [](int t) { return t < 2 || t > 5; }));
    EXPECT_GE(years.size(), 3u);
    EXPECT_TRUE(important);
    EXPECT_TRUE(unrecorded);
    EXPECT_TRUE(longNumber);

    // A file where the folder should be: an error, nothing else.
    ASSERT_TRUE(WriteRaw(tmp.filePath("file"), "x"));
    const ToolRun bad = Start(QStringLiteral(KP_DEMO_CARD_TOOL), {tmp.filePath("file")});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_FALSE(bad.err.isEmpty());
    EXPECT_EQ(Start(QStringLiteral(KP_DEMO_CARD_TOOL), {}).exitCode, 2);

    // Options are not folders: nothing is made under their names.
    auto inTmp = [&tmp](const QStringList& args) {
        return kptest::RunProgram(QStringLiteral(KP_DEMO_CARD_TOOL), args, QProcessEnvironment::systemEnvironment(),
                                  QString(), tmp.path());
    };
    const ToolRun help = inTmp({QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.startsWith("usage:")) << help.out.constData();
    EXPECT_EQ(inTmp({QStringLiteral("--bogus")}).exitCode, 2);
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath(QStringLiteral("--help"))));
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath(QStringLiteral("--bogus"))));
    // After "--" nothing counts as an option, so a folder whose name begins with a dash can still
    // be given.
    EXPECT_EQ(inTmp({QStringLiteral("--"), QStringLiteral("-dash")}).exitCode, 0);
    EXPECT_TRUE(QFileInfo::exists(tmp.filePath(QStringLiteral("-dash/CallLog.dat"))));
}

} // namespace
