/*
 * Tests the folder lookup, version record, system descriptions and start banner behind
 * CKDSysUtils. The fixture first builds a temporary home, then fetches the shared CKDSysUtils
 * object and gives it names; after the test that object is deleted and the log switched off, so
 * the next fixture test starts fresh. Folder tests change XDG variables or place files in that
 * home and compare the paths returned. The formatting and description tests are plain tables of
 * input records and exact expected texts, and need no fixture.
 */
#include "Common/KDSysUtils.h"

#include "Common/EmbeddedVersion.h"
#include "Common/LogFile.h"
#include "Common/SystemInfo.h"
#include "common/TestEnv.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

// This test program carries the version record, as the real program does.
KP_EMBED_PRODUCT_VERSION();

namespace {

using kp::sysinfo::WindowsVersionRecord;

class KDSysUtilsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A member, so the temporary home is already in place here, before the shared object is
        // first asked for.
        ASSERT_TRUE(m_home.isValid());
        m_utils = CKDSysUtils::GetInstance();
        ASSERT_NE(m_utils, nullptr);
        m_utils->SetNames(QStringLiteral("Keldane"), QStringLiteral("Kov Parlex"));
    }
    void TearDown() override
    {
        // Deletes whatever instance is current and not m_utils, since a test may have deleted that
        // one already. If none is left, GetInstance makes one and it goes at once.
        delete CKDSysUtils::GetInstance();
        // The log object is global and outlives the fixture. Without this reset, later tests would
        // keep this test's level and folder.
        theLogFile.SetLevel(0);
        theLogFile.SetFolder(QString());
    }

    kptest::TempHome m_home;
    // The shared instance, not owned through this pointer. It dangles once a test deletes the
    // instance.
    CKDSysUtils* m_utils = nullptr;
};

TEST_F(KDSysUtilsTest, DataFoldersFollowTheXdgVariablesAndExist)
{
    const QString root = m_home.Root();
    struct Case {
        QString got;
        QString expected;
    };
    // The lookups run while this table is being built, so the folders are already there when the
    // loop checks them. The arguments are application first, then company, yet the path has the
    // company on the outside: "Kov Parlex", "Keldane" gives Keldane/Kov Parlex. The flag picks the
    // system-wide tree when true and the user's own when false.
    const Case cases[] = {
        {m_utils->GetConfigurationFolder(QStringLiteral("Kov Parlex"), QStringLiteral("Keldane"), false),
         root + QStringLiteral("/home/.config/Keldane/Kov Parlex/Configuration/")},
        {m_utils->GetConfigurationFolder(QStringLiteral("Kov Desktop"), QStringLiteral("Keldane"), true),
         root + QStringLiteral("/etc/xdg/Keldane/Kov Desktop/Configuration/")},
        {m_utils->GetConfigurationFolder(QString(), QStringLiteral("Keldane"), false),
         root + QStringLiteral("/home/.config/Keldane/Configuration/")},
        {m_utils->GetLogFolder(), root + QStringLiteral("/home/.local/state/Keldane/Kov Parlex/Log/")},
        {m_utils->GetMyCallsFolder(), root + QStringLiteral("/home/Documents/My Calls/")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got, c.expected);
        EXPECT_TRUE(QFileInfo(c.got).isDir()) << c.got.toStdString();
    }

    // An empty name must drop its whole level, giving Keldane/Log/ and not a doubled separator.
    m_utils->SetNames(QStringLiteral("Keldane"), QString()); // no application level
    EXPECT_EQ(m_utils->GetLogFolder(), root + QStringLiteral("/home/.local/state/Keldane/Log/"));
}

TEST_F(KDSysUtilsTest, VariablesAreReadAtEveryCall)
{
    // The instance exists since SetUp, before the variables change below, so paths cached at
    // construction would fail here.
    const QString root = m_home.Root();
    m_home.Set("XDG_CONFIG_HOME", root + QStringLiteral("/other/")); // a trailing separator is fine
    m_home.Set("XDG_STATE_HOME", root + QStringLiteral("/state"));
    m_home.Set("XDG_DOCUMENTS_DIR", root + QStringLiteral("/Docs"));
    EXPECT_EQ(m_utils->GetConfigurationFolder(QStringLiteral("A"), QStringLiteral("B"), false),
              root + QStringLiteral("/other/B/A/Configuration/"));
    EXPECT_EQ(m_utils->GetLogFolder(), root + QStringLiteral("/state/Keldane/Kov Parlex/Log/"));
    EXPECT_EQ(m_utils->GetMyCallsFolder(), root + QStringLiteral("/Docs/My Calls/"));

    // Unset or relative variables fall back to the home-relative defaults.
    m_home.Set("XDG_CONFIG_HOME", QStringLiteral("relative/config"));
    // The null string stands for the unset case, while XDG_CONFIG_HOME above covers the relative
    // one.
    m_home.Set("XDG_STATE_HOME", QString());
    m_home.Set("XDG_CONFIG_DIRS", QString());
    EXPECT_EQ(m_utils->GetConfigurationFolder(QStringLiteral("A"), QStringLiteral("B"), false),
              root + QStringLiteral("/home/.config/B/A/Configuration/"));
    EXPECT_EQ(m_utils->GetLogFolder(), root + QStringLiteral("/home/.local/state/Keldane/Kov Parlex/Log/"));
    // The start value shows that the output was really written. With XDG_CONFIG_DIRS gone, the
    // answer leaves the temporary tree and names the system's own folder, without the trailing
    // separator that the other lookups add.
    QString common = QStringLiteral("unchanged");
    EXPECT_TRUE(m_utils->GetFolderPath(CKDSysUtils::CommonAppData, common));
    EXPECT_EQ(common, QStringLiteral("/etc/xdg"));
}

TEST_F(KDSysUtilsTest, DocumentsFolderComesFromTheUserDirsFileWhenNoVariableIsSet)
{
    const QString root = m_home.Root();
    // Opening a file for writing does not create its parent folders, so the configuration folder
    // has to be there first.
    QDir().mkpath(root + QStringLiteral("/home/.config"));
    QFile dirs(root + QStringLiteral("/home/.config/user-dirs.dirs"));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    // The text may still sit in QFile's buffer. Closing writes it out before the lookup reads the
    // file by its path.
    dirs.close();
    EXPECT_EQ(m_utils->GetMyCallsFolder(), root + QStringLiteral("/home/Dokumente/My Calls/"));
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/home/Dokumente/My Calls")).isDir());
}

TEST_F(KDSysUtilsTest, AFileInTheWayIsLeftAlone)
{
    const QString folder = m_home.Root() + QStringLiteral("/home/.config/Keldane/Kov Parlex/Configuration");
    // Creates only the parent, Keldane/Kov Parlex, so that the last name stays free for the
    // blocking file.
    QDir().mkpath(QFileInfo(folder).path());
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.write("not a folder");
    blocker.close();

    // The path comes back in its usual form although no folder could be made, so a returned path
    // is no proof that the folder exists.
    EXPECT_EQ(m_utils->GetConfigurationFolder(QStringLiteral("Kov Parlex"), QStringLiteral("Keldane"), false),
              folder + u'/');
    QFileInfo after(folder);
    EXPECT_TRUE(after.isFile());
    // 12 is the length of "not a folder": the file was neither emptied nor replaced.
    EXPECT_EQ(after.size(), 12);
}

TEST_F(KDSysUtilsTest, FolderKinds)
{
    const QString root = m_home.Root();
    struct Case {
        int kind;
        QString expected; // empty: false, output unchanged
    };
    // Kind 8 is left out because its answer depends on the machine; it is checked after the loop.
    // The last two rows are numbers outside the range 0 to 16 and must be refused like the
    // unsupported kinds within it.
    const Case cases[] = {
        {0, root + QStringLiteral("/home/.config")},
        {1, root + QStringLiteral("/etc/xdg")},
        {2, {}},
        {3, {}},
        {4, root + QStringLiteral("/etc/xdg/autostart")},
        {5, root + QStringLiteral("/home/Desktop")},
        {6, root + QStringLiteral("/home/.local/share")},
        {7, root + QStringLiteral("/home/Documents")},
        {9, {}},
        {10, {}},
        {11, {}},
        {12, root + QStringLiteral("/home/.config/autostart")},
        {13, {}},
        {14, {}},
        {15, {}},
        {16, {}},
        {-1, {}},
        {0x8000 | 0x1A, {}},
    };
    for (const Case& c : cases) {
        QString path = QStringLiteral("unchanged");
        const bool ok = m_utils->GetFolderPath(c.kind, path);
        // The expected result follows from the table: a row with an empty path must return false.
        EXPECT_EQ(ok, !c.expected.isEmpty()) << "kind " << c.kind;
        EXPECT_EQ(path, ok ? c.expected : QStringLiteral("unchanged")) << "kind " << c.kind;
        if (ok) {
            EXPECT_TRUE(QFileInfo(path).isDir()) << "kind " << c.kind; // created when missing
        }
    }
    QString programs = QStringLiteral("unchanged");
    // This folder lies outside the temporary home, so the check runs only on machines that have
    // it.
    if (QFileInfo(QStringLiteral("/opt")).isDir()) {
        EXPECT_TRUE(m_utils->GetFolderPath(8, programs));
        EXPECT_EQ(programs, QStringLiteral("/opt"));
    }
}

TEST_F(KDSysUtilsTest, InstanceIsClearedByItsDestructor)
{
    EXPECT_EQ(CKDSysUtils::GetInstance(), m_utils);
    // Leaves m_utils dangling; TearDown later deletes the new instance made below.
    delete m_utils;
    CKDSysUtils* fresh = CKDSysUtils::GetInstance();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->Company(), QStringLiteral("Keldane"));
    // This is the line that proves a new object: SetUp had set "Kov Parlex" here, while the
    // company name is the same before and after. Comparing addresses would prove nothing, as the
    // allocator may hand out the same one again.
    EXPECT_EQ(fresh->Application(), QString());
}

TEST(ProductVersion, Formatting)
{
    // Both words hold two 16-bit parts, the high one first: 0x00020001 gives 2.1 and 0x0003000A
    // gives 3.10.
    EXPECT_EQ(kp::sysinfo::FormatProductVersion(0x00020001, 0x0003000A), QStringLiteral("2.1.3.10"));
    EXPECT_EQ(kp::sysinfo::FormatProductVersion(0x00010000, 0x00000002), QStringLiteral("1.0.0.2"));
    // The parts are unsigned, so 0xFFFF is 65535 and not -1.
    EXPECT_EQ(kp::sysinfo::FormatProductVersion(0xFFFFFFFF, 0), QStringLiteral("65535.65535.0.0"));
}

TEST_F(KDSysUtilsTest, ModuleVersionIsReadFromTheRunningProgramFile)
{
    const auto& v = kp::kEmbeddedProductVersion;
    const QString expected = kp::sysinfo::FormatProductVersion(v.productVersionMS, v.productVersionLS);
    EXPECT_EQ(m_utils->GetModuleVersion(), expected);
    EXPECT_EQ(expected, QStringLiteral(KP_TEST_PROJECT_VERSION)); // the CMake project version

    // A stripped copy keeps its record: it lives in an allocated section.
    const QString strip = QStandardPaths::findExecutable(QStringLiteral("strip"));
    // Without the strip tool this half is left out and the test still passes.
    if (!strip.isEmpty()) {
        const QString copy = m_home.Path(QStringLiteral("stripped"));
        // strip rewrites its file in place, so it gets a copy and not the program that is running.
        ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), copy));
        ASSERT_EQ(QProcess::execute(strip, {copy}), 0);
        const auto words = kp::sysinfo::ReadEmbeddedVersion(copy);
        ASSERT_TRUE(words.has_value());
        EXPECT_EQ(words->productVersionMS, v.productVersionMS);
        EXPECT_EQ(words->productVersionLS, v.productVersionLS);
    }
}

TEST_F(KDSysUtilsTest, ProgramsWithoutARecordAndDamagedFilesGiveUnknown)
{
    theLogFile.SetFolder(m_home.Root() + u'/');
    // Trace lines are on, so the empty log checked below means that nothing was reported, not that
    // the report was filtered out.
    theLogFile.SetLevel(2);
    const QString log = m_home.Path(QStringLiteral("KovParlex_Log.log"));

    // An ordinary program without the record: "Unknown" and no log line.
    const QString link = m_home.Path(QStringLiteral("shell"));
    // ModuleVersion is given a link to a program and has to follow it to the file.
    ASSERT_TRUE(QFile::link(QStringLiteral("/bin/sh"), link));
    EXPECT_EQ(kp::sysinfo::ModuleVersion(link), QStringLiteral("Unknown"));
    EXPECT_TRUE(kptest::ReadLogLines(log).isEmpty());

    // The program path cannot be found: the trace line with the error code.
    EXPECT_EQ(kp::sysinfo::ModuleVersion(m_home.Path(QStringLiteral("no-such-link"))), QStringLiteral("Unknown"));
    const QStringList lines = kptest::ReadLogLines(log);
    ASSERT_EQ(lines.size(), 1);
    // 2 is ENOENT, the error for a path that does not exist.
    EXPECT_EQ(kptest::Message(lines[0]), QStringLiteral("GetModuleFileName failed (2)"));

    // Damaged files: not ELF, cut short, a section table pointing outside the file.
    QFile self(QCoreApplication::applicationFilePath());
    ASSERT_TRUE(self.open(QIODevice::ReadOnly));
    const QByteArray image = self.readAll();
    QByteArray badTable = image;
    // In a 64-bit ELF header this offset fills bytes 0x28 to 0x2F, lowest byte first. With 0x7F on
    // top it is huge but still positive as a signed number, so a test for negative values alone
    // would not catch it.
    badTable[0x28] = char(0xF0); // section header offset far beyond the end
    badTable[0x2F] = char(0x7F);
    // 40 bytes end just before the section offset at 0x28, inside the 64-byte header. 4096 bytes
    // keep the header but cut off what follows. The last entry is an empty file.
    const QByteArray damaged[] = {QByteArray("just text"), image.left(40), image.left(4096), badTable, QByteArray()};
    int n = 0;
    for (const QByteArray& bytes : damaged) {
        const QString path = m_home.Path(QStringLiteral("damaged%1").arg(n++));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        // n has already moved on, so "case 1" in a failure message means the file damaged0.
        EXPECT_FALSE(kp::sysinfo::ReadEmbeddedVersion(path).has_value()) << "case " << n;
    }
}

TEST(WindowsDescription, Rules)
{
    // Sets only what most rows vary. The other fields keep the record's defaults, which must
    // describe a successful query, or the rows below would give an empty text.
    auto rec = [](std::uint32_t major, std::uint32_t minor, std::uint8_t productType, std::uint16_t arch) {
        WindowsVersionRecord v;
        v.major = major;
        v.minor = minor;
        v.productType = productType;
        v.architecture = arch;
        v.build = 7601;
        return v;
    };
    struct Case {
        WindowsVersionRecord v;
        const char* expected;
    };
    // Rows hold copies of the record, so a block can change v and add it again without touching
    // earlier rows.
    std::vector<Case> cases;
    {
        auto v = rec(6, 1, 1, 9);
        v.productInfoType = 48;
        v.servicePack = QStringLiteral("Service Pack 1");
        cases.push_back({v, "Microsoft Windows 7 Professional Service Pack 1 (build 7601), 64-bit"});
    }
    {
        // Product type 1 selects the desktop name, 2 and 3 the server name. The 5.x rows never end
        // in a bitness; that begins with 6.0.
        auto v = rec(5, 2, 3, 0);
        v.suiteMask = 0x2000;
        cases.push_back({v, "Microsoft Windows Storage Server 2003Standard Edition (build 7601)"});
        v.suiteMask = 0x8000;
        cases.push_back({v, "Microsoft Windows Home ServerStandard Edition (build 7601)"});
    }
    {
        auto v = rec(6, 2, 1, 0);
        v.productInfoType = 5; // unlisted
        cases.push_back({v, "Microsoft Windows 8  (build 7601), 32-bit"});
    }
    {
        // Architecture 6 gets neither "32-bit" nor "64-bit" at the end.
        auto v = rec(6, 0, 3, 6);
        v.productInfoType = 12;
        cases.push_back({v, "Microsoft Windows Server 2008 Datacenter Edition (core installation) (build 7601)"});
        // The edition number is still 12 here and must be ignored, both when the product query is
        // missing and when it failed.
        v.hasProductInfo = false;
        v.architecture = 9;
        cases.push_back({v, "Microsoft Windows Server 2008  (build 7601), 64-bit"});
        v.hasProductInfo = true;
        v.productInfoOk = false;
        cases.push_back({v, "Microsoft Windows Server 2008  (build 7601), 64-bit"});
    }
    {
        auto v = rec(6, 1, 2, 0);
        v.productInfoType = 1;
        cases.push_back({v, "Microsoft Windows Server 2008 R2 Ultimate Edition (build 7601), 32-bit"});
        v.minor = 3; // unlisted minor: no name, but the edition
        cases.push_back({v, "Microsoft Ultimate Edition (build 7601), 32-bit"});
    }
    {
        auto v = rec(5, 2, 3, 0);
        v.serverR2 = 1;
        v.suiteMask = 0x80;
        cases.push_back({v, "Microsoft Windows Server 2003 R2, Datacenter Edition (build 7601)"});
        v.serverR2 = 0;
        // With both bits set, Compute Cluster must win over Datacenter, so the order of the checks
        // matters.
        v.suiteMask = 0x4000 | 0x80;
        cases.push_back({v, "Microsoft Windows Server 2003, Compute Cluster Edition (build 7601)"});
        v.suiteMask = 0x400;
        cases.push_back({v, "Microsoft Windows Server 2003, Web Edition (build 7601)"});
        v.suiteMask = 0x2;
        cases.push_back({v, "Microsoft Windows Server 2003, Enterprise Edition (build 7601)"});
        v.architecture = 9;
        cases.push_back({v, "Microsoft Windows Server 2003, Enterprise x64 Edition (build 7601)"});
        v.suiteMask = 0;
        cases.push_back({v, "Microsoft Windows Server 2003, Standard x64 Edition (build 7601)"});
        v.architecture = 6;
        cases.push_back({v, "Microsoft Windows Server 2003,  (build 7601)"});
        v.suiteMask = 0x80;
        cases.push_back(
            {v, "Microsoft Windows Server 2003, Datacenter Edition for Itanium-based Systems (build 7601)"});
    }
    {
        // Version 5.2 is shared with Server 2003; product type 1 together with architecture 9
        // makes it XP x64.
        auto v = rec(5, 2, 1, 9);
        cases.push_back({v, "Microsoft Windows XP Professional x64 Edition (build 7601)"});
    }
    {
        auto v = rec(5, 1, 1, 0);
        v.servicePack = QStringLiteral("Service Pack 3");
        cases.push_back({v, "Microsoft Windows XP Professional Service Pack 3 (build 7601)"});
        v.suiteMask = 0x200;
        cases.push_back({v, "Microsoft Windows XP Home Edition Service Pack 3 (build 7601)"});
    }
    {
        auto v = rec(5, 0, 1, 0);
        cases.push_back({v, "Microsoft Windows 2000 Professional (build 7601)"});
        v.productType = 2;
        cases.push_back({v, "Microsoft Windows 2000 Server (build 7601)"});
        v.suiteMask = 0x2;
        cases.push_back({v, "Microsoft Windows 2000 Advanced Server (build 7601)"});
        // 0x82 is 0x80 and 0x2 together: Datacenter is chosen before Advanced Server.
        v.suiteMask = 0x82;
        cases.push_back({v, "Microsoft Windows 2000 Datacenter Server (build 7601)"});
    }
    {
        auto v = rec(10, 0, 1, 5); // unknown version and architecture: no name, no bitness
        cases.push_back({v, "Microsoft  (build 7601)"});
        v = rec(4, 0, 1, 0);
        cases.push_back({v, ""});
        v = rec(6, 1, 1, 9);
        v.platformId = 1;
        cases.push_back({v, ""});
        // Put back to the accepted value, so that the failed query alone causes the empty text.
        v.platformId = 2;
        v.queryOk = false;
        cases.push_back({v, ""});
    }
    for (const Case& c : cases) {
        EXPECT_EQ(kp::sysinfo::DescribeWindows(c.v), QString::fromLatin1(c.expected));
    }
}

TEST(LinuxDescription, FromOsReleaseAndKernel)
{
    const QString debian = QStringLiteral(
        "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n");
    struct Case {
        QString osRelease, release, machine;
        const char* expected;
    };
    // PRETTY_NAME is used where present, else NAME and VERSION together, else plain "Linux". The
    // kernel release is cut after its leading digits and dots, so 6.6.7_1 becomes 6.6.7, but one
    // without a leading number stays whole. An unknown machine gets no bitness.
    const Case cases[] = {
        {debian, QStringLiteral("6.1.0-18-amd64"), QStringLiteral("x86_64"),
         "Debian GNU/Linux 12 (bookworm) (kernel 6.1.0), 64-bit"},
        {debian, QStringLiteral("6.1.0"), QStringLiteral("aarch64"),
         "Debian GNU/Linux 12 (bookworm) (kernel 6.1.0), 64-bit"},
        {QStringLiteral("# comment\nPRETTY_NAME='Fedora Linux 39'\n"), QStringLiteral("6.5.6-300.fc39.i686"),
         QStringLiteral("i686"), "Fedora Linux 39 (kernel 6.5.6), 32-bit"},
        {QStringLiteral("NAME=Alpine\nVERSION=\"3.19 \\\"edge\\\"\"\n"), QStringLiteral("6.6.7_1"),
         QStringLiteral("armv7l"), "Alpine 3.19 \"edge\" (kernel 6.6.7), 32-bit"},
        {QString(), QStringLiteral("weird"), QStringLiteral("mystery"), "Linux (kernel weird)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kp::sysinfo::DescribeLinux(c.osRelease, c.release, c.machine), QString::fromUtf8(c.expected));
    }

    const QString here = kp::sysinfo::DescribeThisSystem();
    // The distribution differs from host to host, so only the fixed part of the text is checked.
    EXPECT_TRUE(here.contains(QStringLiteral(" (kernel "))) << here.toStdString();
}

TEST_F(KDSysUtilsTest, StartupBannerIsTwoErrorLines)
{
    theLogFile.SetFolder(m_home.Root() + u'/');
    theLogFile.SetLevel(1); // the program's level: only error lines
    m_utils->LogStartupBanner();
    // Percent signs in the names must reach the log as they are, which would fail if a name were
    // used as a format string.
    m_utils->SetNames(QStringLiteral("100%s Co"), QStringLiteral("App %d"));
    m_utils->LogStartupBanner();
    const QStringList lines = kptest::ReadLogLines(m_home.Path(QStringLiteral("KovParlex_Log.log")));
    // Two calls with two lines each. At this level a banner written as trace lines would leave the
    // log empty.
    ASSERT_EQ(lines.size(), 4);
    const QString version = m_utils->GetModuleVersion();
    for (const QString& line : lines) {
        EXPECT_TRUE(line.contains(QStringLiteral("\tError:\t")));
    }
    EXPECT_EQ(kptest::Message(lines[0]), QStringLiteral("Keldane - Kov Parlex - Version ") + version);
    EXPECT_EQ(kptest::Message(lines[1]), QStringLiteral("Running on: ") + m_utils->GetOSDescription());
    EXPECT_EQ(kptest::Message(lines[2]), QStringLiteral("100%s Co - App %d - Version ") + version);
}

} // namespace
