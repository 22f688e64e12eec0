#include "Common/LogFile.h"
#include "support/EndWithTest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

namespace {

// A static object of the test program that logs before main starts and again
// while statics are destroyed after main returns; a child run of this
// program checks that both lines arrive.
struct LogAroundMain {
    LogAroundMain()
    {
        const char* dir = std::getenv("KP_LOG_AROUND_MAIN");
        if (!dir)
            return;
        theLogFile.SetFolder(QString::fromUtf8(dir) + u'/');
        theLogFile.SetLevel(2);
        LOG_ERROR("before main");
    }
    ~LogAroundMain()
    {
        if (std::getenv("KP_LOG_AROUND_MAIN"))
            LOG_ERROR("after main %d", 42);
    }
} g_logAroundMain;

CLogFile::Clock FixedClock()
{
    return {2013, 3, 14, 9, 5, 33};
}

std::uint32_t FixedThread()
{
    return 0x9C4;
}

QByteArray Utf16Le(const QString& s)
{
    QByteArray out;
    for (QChar c : s) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

QString FromUtf16Le(const QByteArray& b)
{
    QString out;
    for (qsizetype i = 0; i + 1 < b.size(); i += 2)
        out.append(QChar(char16_t(uchar(b[i]) | (uchar(b[i + 1]) << 8))));
    return out;
}

QString Prefix(int line, const char* level = "Trace:")
{
    return QStringLiteral("LogFileTest.cpp(%1):\t(TID 9C4) 03/14/13 09:05:33\t%2\t")
        .arg(line)
        .arg(QLatin1String(level));
}

class LogFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        theLogFile.SetFolder(m_dir.path() + u'/');
        theLogFile.SetLevel(2);
        theLogFile.SetSizeLimit(1048576);
        theLogFile.SetClockForTests(&FixedClock);
        theLogFile.SetThreadIdForTests(&FixedThread);
    }
    void TearDown() override
    {
        theLogFile.SetClockForTests(nullptr);
        theLogFile.SetThreadIdForTests(nullptr);
        theLogFile.SetLevel(0);
        theLogFile.SetFolder(QString());
    }

    QString LogPath() const { return m_dir.filePath(QStringLiteral("KovParlex_Log.log")); }
    QString OldPath() const { return m_dir.filePath(QStringLiteral("KovParlex_Log.old")); }

    static QByteArray Bytes(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString Text() const { return FromUtf16Le(Bytes(LogPath())); }
    QStringList Lines() const
    {
        QStringList lines = Text().split(QStringLiteral("\r\n"));
        if (!lines.isEmpty() && lines.back().isEmpty())
            lines.removeLast();
        return lines;
    }

    QTemporaryDir m_dir;
};

TEST_F(LogFileTest, LineIsComposedByteForByte)
{
    const int line = __LINE__ + 1;
    LOG_TRACE("Failed to allocate memory for file list semaphore.");
    const QByteArray expected =
        Utf16Le(Prefix(line) + QStringLiteral("Failed to allocate memory for file list semaphore.\r\n"));
    EXPECT_EQ(Bytes(LogPath()), expected); // no byte-order mark, UTF-16LE, CR LF

    const int line2 = __LINE__ + 1;
    LOG_ERROR("GetModuleFileName failed (%d)\n", 5);
    EXPECT_EQ(Bytes(LogPath()),
              expected + Utf16Le(Prefix(line2, "Error:") + QStringLiteral("GetModuleFileName failed (5)\r\n")));
}

TEST_F(LogFileTest, RealClockAndThreadHaveTheDocumentedShape)
{
    theLogFile.SetClockForTests(nullptr);
    theLogFile.SetThreadIdForTests(nullptr);
    LOG_TRACE("x");
    const QString line = Lines().value(0);
    const QRegularExpression shape(
        QStringLiteral(R"(^LogFileTest\.cpp\(\d+\):\t\(TID [0-9A-F]+\) \d\d/\d\d/\d\d \d\d:\d\d:\d\d\tTrace:\tx$)"));
    EXPECT_TRUE(shape.match(line).hasMatch()) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("(TID %1)").arg(kp::CurrentThreadId(), 0, 16).toUpper()));
}

TEST_F(LogFileTest, LevelsDecideWhatIsWritten)
{
    struct Case {
        int level;
        bool trace;
        bool error;
    };
    const Case cases[] = {{0, false, false}, {1, false, true}, {2, true, true}, {3, false, false}, {-1, false, false}};
    for (const Case& c : cases) {
        QFile::remove(LogPath());
        theLogFile.SetLevel(c.level);
        LOG_TRACE("trace line");
        LOG_ERROR("error line");
        const QString text = Text();
        EXPECT_EQ(text.contains(QStringLiteral("Trace:\ttrace line\r\n")), c.trace) << "level " << c.level;
        EXPECT_EQ(text.contains(QStringLiteral("Error:\terror line\r\n")), c.error) << "level " << c.level;
    }
}

TEST_F(LogFileTest, OnlyOneTrailingLineFeedIsDropped)
{
    LOG_TRACE("");
    LOG_TRACE("\n");
    LOG_TRACE("two\n\n");
    LOG_TRACE("cr\r\n");
    LOG_TRACE("%s", QStringLiteral("arg\n"));
    const QStringList lines = Text().split(QStringLiteral("\r\n"));
    ASSERT_GE(lines.size(), 5);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("\tTrace:\t")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("\tTrace:\t")));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("\tTrace:\ttwo\n")));
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral("\tTrace:\tcr\r"))); // CR kept, then the line's own CR LF
    EXPECT_TRUE(Text().contains(QStringLiteral("\tTrace:\targ\r\n")));
}

TEST_F(LogFileTest, ArgumentsAreNeverReadAsFormats)
{
    const QString path = QStringLiteral("/media/card/100%s done %d%%/%X.wav");
    LOG_TRACE("Copying %s", path);
    LOG_TRACE("100%% of %s", "50%n");
    const QStringList lines = Lines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("\tCopying ") + path));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("\t100% of 50%n")));
}

template<typename... Args> QString Fmt(kp::logfmt::Format<std::decay_t<Args>...> format, const Args&... args)
{
    const kp::logfmt::Arg packed[] = {kp::logfmt::Arg{kp::logfmt::ArgKind::Integer, 0, {}},
                                      kp::logfmt::MakeArg(args)...};
    return kp::logfmt::FormatMessage(format.text, packed + 1, sizeof...(Args));
}

// A module's own copy of the log: its lines reach the program's file, at the
// program's level, and it writes no file of its own.
TEST_F(LogFileTest, ACopyThatForwardsWritesThroughTheTargetAtItsLevel)
{
    QTemporaryDir ownFolder;
    ASSERT_TRUE(ownFolder.isValid());
    static constinit CLogFile moduleLog;
    moduleLog.SetFolder(ownFolder.path() + u'/');
    moduleLog.SetLevel(0); // its own level is not what counts
    moduleLog.ForwardTo(&theLogFile);

    theLogFile.SetLevel(1);
    moduleLog.Trace(CLogFile::Site{"Module.cpp", 7}, "not wanted at level 1");
    moduleLog.Error(CLogFile::Site{"Module.cpp", 8}, "copied %d files", 3);
    theLogFile.SetLevel(2);
    moduleLog.Trace(CLogFile::Site{"Module.cpp", 9}, "wanted at level 2");
    moduleLog.ForwardTo(nullptr);

    EXPECT_EQ(Lines(),
              (QStringList{
                  QStringLiteral("Module.cpp(8):\t(TID 9C4) 03/14/13 09:05:33\tError:\tcopied 3 files"),
                  QStringLiteral("Module.cpp(9):\t(TID 9C4) 03/14/13 09:05:33\tTrace:\twanted at level 2"),
              }));
    EXPECT_TRUE(QDir(ownFolder.path()).isEmpty()) << "the copy writes no file of its own";
    EXPECT_EQ(moduleLog.Level(), 0) << "unforwarded, its own level again";
}

TEST(LogFormat, Conversions)
{
    enum Small { kSeven = 7 };
    EXPECT_EQ(Fmt("%d|%i|%d", -5, 17, int(0x80000000)), QStringLiteral("-5|17|-2147483648"));
    EXPECT_EQ(Fmt("%X|%x|%u", 0xABCDEFu, 0xABCDEFu, 4000000000u), QStringLiteral("ABCDEF|abcdef|4000000000"));
    EXPECT_EQ(Fmt("%d", unsigned(-1)),
              QStringLiteral("-1")); // the 32-bit pattern decides, as the platform's formatter does
    EXPECT_EQ(Fmt("%X", -1), QStringLiteral("FFFFFFFF"));
    EXPECT_EQ(Fmt("[%5d][%-5d][%05d][%08X][%#x]", 42, 42, -42, 0x9C4u, 255u),
              QStringLiteral("[   42][42   ][-0042][000009C4][0xff]"));
    EXPECT_EQ(Fmt("[%6s][%-6s][%.2s]", QStringLiteral("ab"), QStringLiteral("ab"), QStringLiteral("abcd")),
              QStringLiteral("[    ab][ab    ][ab]"));
    EXPECT_EQ(Fmt("%s %s %s %s", "utf8 \xc3\xa9", QStringView(u"view"), QLatin1String("latin"), std::string("std")),
              QString::fromUtf8("utf8 \xc3\xa9 view latin std"));
    EXPECT_EQ(Fmt("%c%c|%ld|%d", 'O', 'K', 9, kSeven), QStringLiteral("OK|9|7"));
    EXPECT_EQ(Fmt("100%%"), QStringLiteral("100%"));
    EXPECT_EQ(Fmt("%s", QString()), QString());
}

TEST(LogFormat, LongMessagesAreCutAtTheFormatterLimitWithoutSplittingACharacter)
{
    const QString big(5000, u'a');
    EXPECT_EQ(Fmt("%s", big).size(), 1023);
    EXPECT_EQ(Fmt("%s%s", big, big).size(), 1023);
    // A character outside the basic plane that would straddle the limit is left out whole.
    const QString tail = QString(1022, u'b') + QString::fromUcs4(U"\U0001F4DE");
    const QString cut = Fmt("%s", tail);
    EXPECT_EQ(cut, QString(1022, u'b'));
}

TEST_F(LogFileTest, LongMessageAndLongFolderAreHandled)
{
    const QString big(4000, u'x');
    LOG_TRACE("%s", big);
    const QStringList lines = Lines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(u'\t' + QString(1023, u'x')));

    // A folder far longer than the old 260-character path fields.
    QString deep = m_dir.path();
    for (int i = 0; i < 12; ++i)
        deep += u'/' + QString(40, QChar(u'a' + i));
    ASSERT_TRUE(QDir().mkpath(deep));
    theLogFile.SetFolder(deep + u'/');
    LOG_TRACE("deep");
    EXPECT_EQ(theLogFile.LogPath(), deep + QStringLiteral("/KovParlex_Log.log"));
    EXPECT_TRUE(FromUtf16Le(Bytes(deep + QStringLiteral("/KovParlex_Log.log"))).endsWith(QStringLiteral("\tdeep\r\n")));
}

TEST_F(LogFileTest, FolderIsTheDirectoryPartOfThePath)
{
    const QString sub = m_dir.filePath(QStringLiteral("Log"));
    ASSERT_TRUE(QDir().mkpath(sub));
    theLogFile.SetFolder(sub + u'/');
    EXPECT_EQ(theLogFile.LogPath(), sub + QStringLiteral("/KovParlex_Log.log"));
    EXPECT_EQ(theLogFile.RotatedPath(), sub + QStringLiteral("/KovParlex_Log.old"));

    theLogFile.SetFolder(sub); // no trailing separator: "Log" is taken as a file name
    EXPECT_EQ(theLogFile.LogPath(), LogPath());
    LOG_TRACE("in the parent");
    EXPECT_TRUE(QFile::exists(LogPath()));
    EXPECT_FALSE(QFile::exists(sub + QStringLiteral("/KovParlex_Log.log")));

    theLogFile.SetFolder(m_dir.filePath(QStringLiteral("missing/")));
    errno = 0;
    LOG_TRACE("dropped"); // folder does not exist: dropped without a report
    EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("missing"))));
}

TEST_F(LogFileTest, ErrnoSurvivesALogCall)
{
    errno = EACCES;
    LOG_TRACE("written %d", 1);
    EXPECT_EQ(errno, EACCES);
    theLogFile.SetFolder(m_dir.filePath(QStringLiteral("no/such/folder/")));
    errno = ENOSPC;
    LOG_ERROR("dropped");
    EXPECT_EQ(errno, ENOSPC);
    theLogFile.SetLevel(0);
    errno = EINTR;
    LOG_ERROR("not wanted");
    EXPECT_EQ(errno, EINTR);
}

// Logs one line of exactly `chars` characters (CR LF included).
void LogLineOf(int chars)
{
    const int line = __LINE__ + 2;
    const qsizetype pad = chars - Prefix(line).size() - 2;
    LOG_TRACE("%s", QString(pad, u'm'));
}

// The shortest line this format can make is longer than 40 characters, so the
// classic "limit 100, two 80-byte lines" case runs at twice its size: a limit
// of 200 bytes and lines of 70 characters (140 bytes).
TEST_F(LogFileTest, RotatesWhenAWriteTakesTheFilePastTheLimit)
{
    theLogFile.SetSizeLimit(200);
    {
        QFile old(OldPath());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an earlier generation");
    }
    LogLineOf(70);
    EXPECT_EQ(QFileInfo(LogPath()).size(), 140);
    EXPECT_EQ(QFileInfo(OldPath()).size(), 21);

    LogLineOf(70); // 280 bytes: over the limit, renamed right away over the old generation
    EXPECT_FALSE(QFile::exists(LogPath()));
    EXPECT_EQ(QFileInfo(OldPath()).size(), 280);

    LogLineOf(70); // a new generation
    EXPECT_EQ(QFileInfo(LogPath()).size(), 140);
    EXPECT_EQ(QFileInfo(OldPath()).size(), 280);
}

TEST_F(LogFileTest, AFileExactlyAtTheLimitStays)
{
    theLogFile.SetSizeLimit(280);
    LogLineOf(80); // 160 bytes
    LogLineOf(60); // 280 bytes: at the limit, not past it
    EXPECT_EQ(QFileInfo(LogPath()).size(), 280);
    EXPECT_FALSE(QFile::exists(OldPath()));
    LogLineOf(60);
    EXPECT_FALSE(QFile::exists(LogPath()));
    EXPECT_EQ(QFileInfo(OldPath()).size(), 400);
}

// A clock that counts: every line asks it once, so the stamps number the
// lines in the order they took the time. It dawdles a little after each
// stamp, long enough for the other thread to take one in between where
// nothing keeps it out.
std::atomic<int> g_tick{0};

CLogFile::Clock CountingClock()
{
    const int n = g_tick.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::microseconds(50));
    return {2013, 3, 14, n / 3600, n / 60 % 60, n % 60};
}

// The log's lock covers the time, the thread id and the write together: with
// two threads logging at once, the lines stay whole and the file holds them in
// the order of their stamps. (One append per line would keep them whole even
// without the lock; the order would not be kept.)
TEST_F(LogFileTest, LinesFromTwoThreadsStayWholeAndInTheOrderOfTheirStamps)
{
    theLogFile.SetThreadIdForTests(nullptr);
    g_tick = 0;
    theLogFile.SetClockForTests(&CountingClock);
    constexpr int kLines = 400;
    std::uint32_t ids[2] = {};
    auto worker = [&](int n) {
        ids[n] = kp::CurrentThreadId();
        const QString body = QString(300, QChar(u'A' + n));
        for (int i = 0; i < kLines; ++i)
            LOG_TRACE("%d %s %d", n, body, i);
    };
    std::thread a(worker, 0);
    std::thread b(worker, 1);
    a.join();
    b.join();

    const QStringList lines = Lines();
    ASSERT_EQ(lines.size(), 2 * kLines);
    int seen[2] = {0, 0};
    int outOfOrder = 0;
    int previous = -1;
    const QRegularExpression shape(QStringLiteral(
        R"(^LogFileTest\.cpp\(\d+\):\t\(TID ([0-9A-F]+)\) 03/14/13 (\d\d):(\d\d):(\d\d)\tTrace:\t([01]) ([AB]{300}) (\d+)$)"));
    for (const QString& line : lines) {
        const auto m = shape.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.left(120).toStdString();
        const int n = m.captured(5).toInt();
        EXPECT_EQ(m.captured(6), QString(300, QChar(u'A' + n)));
        EXPECT_EQ(m.captured(1).toUInt(nullptr, 16), ids[n]);
        EXPECT_EQ(m.captured(7).toInt(), seen[n]++); // each thread's lines in its own order
        const int stamp = m.captured(2).toInt() * 3600 + m.captured(3).toInt() * 60 + m.captured(4).toInt();
        outOfOrder += stamp <= previous ? 1 : 0;
        previous = stamp;
    }
    EXPECT_EQ(seen[0], kLines);
    EXPECT_EQ(seen[1], kLines);
    EXPECT_EQ(outOfOrder, 0) << "lines written in another order than they took their time";
}

TEST(LogFileLifetime, UsableBeforeMainAndDuringStaticDestruction)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KP_LOG_AROUND_MAIN"), dir.path());
    child.setProcessEnvironment(env);
    kptest::EndWithTest(child);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=NoSuchTest")});
    ASSERT_TRUE(child.waitForFinished(30000));
    EXPECT_EQ(child.exitCode(), 0);
    QFile f(dir.filePath(QStringLiteral("KovParlex_Log.log")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = FromUtf16Le(f.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("\tError:\tbefore main\r\n"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("\tError:\tafter main 42\r\n"))) << text.toStdString();
}

TEST(SourceBaseName, TakesTheTextAfterTheLastSeparator)
{
    EXPECT_EQ(kp::SourceBaseName(u"/src/settings/Settings.cpp"), QStringLiteral("Settings.cpp"));
    EXPECT_EQ(kp::SourceBaseName(u"C:\\src\\Settings.cpp"), QStringLiteral("Settings.cpp"));
    EXPECT_EQ(kp::SourceBaseName(u"Settings.cpp"), QStringLiteral("Settings.cpp"));
    EXPECT_EQ(kp::SourceBaseName(u"dir/"), QString());
}

} // namespace
