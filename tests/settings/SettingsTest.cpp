/*
 * Runs CSettings against real XML files in a temporary home and compares what it reads and, often
 * byte for byte, what it writes. Values come from a machine-wide and a per-user folder, each for
 * this program and for the player, whose config file receives the call location too. CSettings is
 * a single shared object, so a test writes its files, calls Restart() to get a fresh one, and then
 * calls Load(). The later tests make saving fail or go a harder way and check that the old file,
 * its mode and its folder survive.
 */
#include "settings/Settings.h"

#include "Common/KDSysUtils.h"
#include "Common/LogFile.h"
#include "common/TestEnv.h"
#include "common/WithoutPermissionOverride.h"
#include "settings/XMLSettings.h"
#include "settings/XmlTestUtil.h"
#include "support/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Wraps the given keys in the layout Save() produces, so the result serves both as input and as
// the expected bytes. The keys go in as they are: the caller escapes them, indents them by eight
// blanks and ends each line.
QByteArray SettingsFile(const QByteArray& keys)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<profile version=\"1\">\n"
           "    <section name=\"settings\">\n" +
        keys + "    </section>\n</profile>\n";
}

// The config file of a user who changed nothing but the call location. The path is not escaped, so
// one with an ampersand needs its own text; an empty path gives an empty Path element.
QByteArray OwnConfig(const QString& path)
{
    return SettingsFile("        <Path>" + path.toUtf8() + "</Path>\n");
}

// Owns the temporary home and the current settings object. m_settings is a borrowed pointer to the
// shared instance and goes stale when that is deleted, so tests replace the object through
// Restart().
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        m_settings = CSettings::GetInstance();
        ASSERT_NE(m_settings, nullptr);
    }
    void TearDown() override
    {
        // The order of shut-down.
        delete CSettings::GetInstance();
        // The XML settings are a second shared object and have to go too, or documents held there
        // could reach the next test.
        CKDXMLSettings::DestroyInstance();
        delete CKDSysUtils::GetInstance();
        // The log is global and outlives the test, and one test points it into the temporary home,
        // which is removed right after this.
        theLogFile.SetLevel(0);
        theLogFile.SetFolder(QString());
    }

    // A fresh settings object, as at the next start of the program.
    void Restart()
    {
        // Works only because deleting the object also makes GetInstance() create a new one;
        // otherwise the next line would hand back a dangling pointer.
        delete CSettings::GetInstance();
        m_settings = CSettings::GetInstance();
    }

    // Ends in a slash, so callers append the bare file name. It is spelled out from the default
    // layout of the temporary home, so a test that moves XDG_CONFIG_HOME must build its own path.
    QString UserFolder(const char* product) const
    {
        return m_home.Root() + QStringLiteral("/home/.config/Keldane/") + QLatin1String(product) +
            QStringLiteral("/Configuration/");
    }
    // The machine-wide counterpart, with the same layout below the system's XDG folder.
    QString AllUsersFolder(const char* product) const
    {
        return m_home.Root() + QStringLiteral("/etc/xdg/Keldane/") + QLatin1String(product) +
            QStringLiteral("/Configuration/");
    }
    QString MyCalls() const { return m_home.Root() + QStringLiteral("/home/Documents/My Calls/"); }

    static void Write(const QString& path, const QByteArray& bytes)
    {
        // Creates missing parent folders, so tests can write to a product's folder without
        // preparing it. Opening for writing empties a file that exists.
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        // A failed ASSERT leaves this function only; the calling test is marked as failed but runs
        // on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    static QByteArray Read(const QString& path)
    {
        QFile f(path);
        // A missing file reads as empty, just like an empty one. Where the difference matters, a
        // test asks QFile::exists or compares with text that is not empty.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    kptest::TempHome m_home;
    CSettings* m_settings = nullptr;
};

TEST_F(SettingsTest, WithNoFilesAtAllTheDefaultsHoldAndOnlyOurConfigIsCreated)
{
    EXPECT_EQ(m_settings->LoadBranding(), QString());
    m_settings->Load();
    EXPECT_EQ(m_settings->GetGlobalSettings(), 0);
    EXPECT_EQ(m_settings->GetCallLocation(), MyCalls());
    EXPECT_TRUE(QFileInfo(MyCalls()).isDir());
    EXPECT_EQ(m_settings->GetInstallLocation(), QString());
    EXPECT_EQ(m_settings->GetDrive(), QString());
    EXPECT_EQ(m_settings->GetFirmwareServer(), QString());
    // The firmware folder has a built-in default; the other firmware values checked here are empty
    // without a file.
    EXPECT_EQ(m_settings->GetFirmwareFolder(), QStringLiteral("/downloads/TK310/"));
    EXPECT_EQ(m_settings->GetFirmwareUser(), QString());
    EXPECT_EQ(m_settings->GetFirmwarePassword(), QString());

    m_settings->Save();
    EXPECT_EQ(Read(UserFolder("Kov Parlex") + QStringLiteral("config.xml")), OwnConfig(MyCalls()));
    EXPECT_FALSE(QFile::exists(AllUsersFolder("Kov Parlex") + QStringLiteral("config.xml")));
    // Saving updates the player's config where there is one but never creates it.
    EXPECT_FALSE(QFile::exists(UserFolder("Kov Desktop") + QStringLiteral("config.xml")));
    EXPECT_FALSE(QFile::exists(AllUsersFolder("Kov Desktop") + QStringLiteral("config.xml")));
}

// One number in global.xml decides whether config.xml is read from and written to the all-users or
// the user's folder, for this program and the player alike. Both folders are filled with different
// paths, so a mix-up shows.
TEST_F(SettingsTest, GlobalSettingsChoosesTheFolderOfBothConfigFiles)
{
    struct Case {
        QByteArray value;
        bool allUsers;
    };
    // The text is read as a leading whole number, and only 1 means all users. " +1x" skips the
    // blank, reads +1 and stops at x, so it counts; 2 and -1 are numbers but not 1, and a value
    // too large for an int must not wrap round to it. A comment before the digit makes the value
    // count as absent.
    const Case cases[] = {
        {"1", true},
        {"01", true},
        {"1 ", true},
        {" +1x", true},
        {"yes", false},
        {"2", false},
        {"0", false},
        {"-1", false},
        {"", false},
        {"<!-- c -->1", false},
        {"99999999999999999999", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        // Both trees go, so that nothing saved in one case is read in the next.
        QDir(m_home.Root() + QStringLiteral("/home")).removeRecursively();
        QDir(m_home.Root() + QStringLiteral("/etc")).removeRecursively();
        // global.xml lies in the all-users folder in each case, because it has to be found before
        // the choice is known.
        Write(AllUsersFolder("Kov Parlex") + QStringLiteral("global.xml"),
              SettingsFile("        <GlobalSettings>" + c.value + "</GlobalSettings>\n"));
        Write(AllUsersFolder("Kov Parlex") + QStringLiteral("config.xml"), OwnConfig(QStringLiteral("/all/")));
        Write(UserFolder("Kov Parlex") + QStringLiteral("config.xml"), OwnConfig(QStringLiteral("/user/")));
        // The same bytes go to both folders, so the copy that should stay untouched can be
        // compared exactly afterwards.
        const QByteArray desktop = SettingsFile("        <Path>old</Path>\n");
        Write(AllUsersFolder("Kov Desktop") + QStringLiteral("config.xml"), desktop);
        Write(UserFolder("Kov Desktop") + QStringLiteral("config.xml"), desktop);

        Restart();
        m_settings->Load();
        EXPECT_EQ(m_settings->GetCallLocation(), c.allUsers ? QStringLiteral("/all/") : QStringLiteral("/user/"));
        // Stored as "/new/", with the slash added, although no such folder exists.
        m_settings->SetCallLocation(QStringLiteral("/new"));
        m_settings->Save();

        // The start of the two paths below the temporary root: the chosen one must have changed,
        // the other must not.
        const char* chosen = c.allUsers ? "etc/xdg" : "home/.config";
        const char* other = c.allUsers ? "home/.config" : "etc/xdg";
        auto file = [&](const char* base, const char* product) {
            return Read(m_home.Root() + u'/' + QLatin1String(base) + QStringLiteral("/Keldane/") +
                        QLatin1String(product) + QStringLiteral("/Configuration/config.xml"));
        };
        EXPECT_EQ(file(chosen, "Kov Parlex"), OwnConfig(QStringLiteral("/new/")));
        EXPECT_EQ(file(chosen, "Kov Desktop"), SettingsFile("        <Path>/new/</Path>\n"));
        // The folder not chosen still holds the path written above: "/user/" when all users were
        // chosen, "/all/" otherwise.
        EXPECT_EQ(file(other, "Kov Parlex"),
                  OwnConfig(c.allUsers ? QStringLiteral("/user/") : QStringLiteral("/all/")));
        EXPECT_EQ(file(other, "Kov Desktop"), desktop);
    }
}

TEST_F(SettingsTest, TheFirstSectionNamedSettingsIsUsed)
{
    const QString config = UserFolder("Kov Parlex") + QStringLiteral("config.xml");
    struct Case {
        QByteArray body;
        const char* expected; // empty: the default
    };
    // Both the tag "section" and the exact, case-sensitive name are needed, and the first match
    // wins, for sections as for Path. An element before the text makes the value absent, and so
    // does a file that breaks off. Loading adds no slash: "/no/trailing" stays as it is, unlike a
    // location given to SetCallLocation().
    const Case cases[] = {
        {"<profile><section name=\"other\"><Path>/no/</Path></section>"
         "<section name=\"settings\"><Path>/second/</Path></section></profile>",
         "/second/"},
        {"<profile><section name=\"settings\"><Path>/first/</Path></section>"
         "<section name=\"settings\"><Path>/doubled/</Path></section></profile>",
         "/first/"},
        {"<profile><settings><Path>/wrong-tag/</Path></settings><section><Path>/no-name/</Path></section>"
         "<section name=\"Settings\"><Path>/case/</Path></section></profile>",
         ""},
        {"<profile><section name=\"settings\"><Path>/a/</Path><Path>/b/</Path></section></profile>", "/a/"},
        {"<profile><section name=\"settings\"><Path></Path></section></profile>", ""},
        {"<profile><section name=\"settings\"><Path><x/>/c/</Path></section></profile>", ""},
        {"<profile><section name=\"settings\"><Path>/no/trailing</Path></section></profile>", "/no/trailing"},
        {"<profile><section name=\"settings\"><Path>/broken", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        Write(config, c.body);
        Restart();
        m_settings->Load();
        // Looks at the first character only: an empty expected text starts with the end mark,
        // which selects the default folder.
        EXPECT_EQ(m_settings->GetCallLocation(), *c.expected ? QString::fromLatin1(c.expected) : MyCalls());
    }
}

// LoadBranding() reads its file anew on each call, so the loop needs no Restart() between cases.
TEST_F(SettingsTest, BrandingAndInstallLocation)
{
    const QString branding = AllUsersFolder("Kov Parlex") + QStringLiteral("branding.xml");
    const QString desktopGlobal = AllUsersFolder("Kov Desktop") + QStringLiteral("global.xml");
    struct Case {
        QByteArray key;
        const char* expected;
    };
    const Case cases[] = {
        {"<ResourceFile>libkovbrand.so</ResourceFile>", "libkovbrand.so"},
        {"<ResourceFile><!-- the library -->libkovbrand.so</ResourceFile>", ""}, // a comment first: absent
        {"<ResourceFile/>", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        Write(branding, SettingsFile("        " + c.key + "\n"));
        EXPECT_EQ(m_settings->LoadBranding(), QLatin1String(c.expected)) << c.key.toStdString();
    }
    // Only the all-users branding file counts.
    QFile::remove(branding);
    // With the all-users file gone, this per-user one is the only branding file left, and it must
    // have no effect.
    Write(UserFolder("Kov Parlex") + QStringLiteral("branding.xml"),
          SettingsFile("        <ResourceFile>user.so</ResourceFile>\n"));
    EXPECT_EQ(m_settings->LoadBranding(), QString());

    // The install location belongs to the player, so it is read from the player's global.xml and
    // not from ours.
    Write(desktopGlobal, SettingsFile("        <InstallLocation>/opt/Kov Desktop/player</InstallLocation>\n"));
    m_settings->Load();
    EXPECT_EQ(m_settings->GetInstallLocation(), QStringLiteral("/opt/Kov Desktop/player"));
}

TEST_F(SettingsTest, PrettyPrintedFilesOfEveryKindAreReadWithoutTheirBlanks)
{
    // Files laid out by a person or an editor: each value on a line of its
    // own, indented, CR LF or tabs in places.
    auto pretty = [](const QByteArray& key, const QByteArray& value) {
        // Puts blanks and line ends on both sides of the value. Only these may be trimmed; blanks
        // inside, as in "My Calls", belong to the value.
        return SettingsFile("        <" + key + ">\r\n            " + value + "\r\n\t\t</" + key + ">\n");
    };
    Write(AllUsersFolder("Kov Parlex") + QStringLiteral("branding.xml"), pretty("ResourceFile", "libkovbrand.so"));
    Write(AllUsersFolder("Kov Parlex") + QStringLiteral("global.xml"),
          SettingsFile("        <GlobalSettings>\n            1\n        </GlobalSettings>\n"
                       "        <FirmwareServer>\n            ftp.example.test\n        </FirmwareServer>\n"));
    // GlobalSettings is 1 above, once its blanks are gone, so the config files are expected in the
    // all-users folder. If trimming failed there, this path would not be found either.
    Write(AllUsersFolder("Kov Parlex") + QStringLiteral("config.xml"), pretty("Path", "/media/shared/My Calls/"));
    Write(AllUsersFolder("Kov Desktop") + QStringLiteral("global.xml"),
          pretty("InstallLocation", "/opt/Kov Desktop/kovdesktop"));
    const QString playerConfig = AllUsersFolder("Kov Desktop") + QStringLiteral("config.xml");
    // SettingsFile() has already closed the profile, so this comment stands after the root
    // element, a place a rewrite can easily lose.
    Write(playerConfig, pretty("Volume", "80") + "<!-- after -->\n");
    QByteArray playerFile = Read(playerConfig);
    // pretty() wraps a single key, so the Path is put in before the end of the section, next to
    // Volume.
    playerFile.insert(playerFile.indexOf("    </section>"),
                      "        <Path>\n            /old/calls/\n        </Path>\n");
    Write(playerConfig, playerFile);

    EXPECT_EQ(m_settings->LoadBranding(), QStringLiteral("libkovbrand.so"));
    m_settings->Load();
    EXPECT_EQ(m_settings->GetGlobalSettings(), 1);
    EXPECT_EQ(m_settings->GetFirmwareServer(), QStringLiteral("ftp.example.test"));
    EXPECT_EQ(m_settings->GetCallLocation(), QStringLiteral("/media/shared/My Calls/"));
    EXPECT_EQ(m_settings->GetInstallLocation(), QStringLiteral("/opt/Kov Desktop/kovdesktop"));

    // The player's file gets the call location as its Path, and both
    // programs read the same values back from the files written.
    m_settings->Save();
    const QByteArray savedPlayer = Read(playerConfig);
    // The new value is written without the blanks and line breaks that surrounded the old one.
    EXPECT_TRUE(savedPlayer.contains("<Path>/media/shared/My Calls/</Path>")) << savedPlayer.constData();
    EXPECT_TRUE(savedPlayer.contains("<Volume>80</Volume>")) << savedPlayer.constData();
    EXPECT_TRUE(savedPlayer.contains("<!-- after -->")) << savedPlayer.constData();
    Restart();
    m_settings->Load();
    EXPECT_EQ(m_settings->GetCallLocation(), QStringLiteral("/media/shared/My Calls/"));
}

TEST_F(SettingsTest, ThePlayersEightBitConfigKeepsItsNamesForBothPrograms)
{
    // The player's file in an 8-bit encoding, with a name beyond ASCII next
    // to its Path. After our save, a reader that follows the declaration (the
    // player) must read the same name and our call location.
    const QString desktop = UserFolder("Kov Desktop") + QStringLiteral("config.xml");
    // E9 and F6 are é and ö in ISO-8859-1, but are not valid UTF-8 in this place, so reading the
    // file as UTF-8 would lose the name. A hex escape runs on over any hex digit that follows;
    // here a blank and an r end it.
    Write(desktop,
          "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<profile version=\"1\">\n"
          "    <section name=\"settings\">\n        <Owner>Ren\xE9 J\xF6rg</Owner>\n"
          "        <Path>/old/</Path>\n    </section>\n</profile>\n");
    const QString calls = m_home.Path(QString::fromUtf8("Anrufe für René"));
    ASSERT_TRUE(QDir().mkpath(calls));
    m_settings->SetCallLocation(calls);
    // The second round reads what the first one wrote. Text encoded twice, é becoming Ã©, would
    // show here at the latest.
    for (int save = 0; save < 2; ++save) {
        m_settings->Save();
        // Decoding by the file's own declaration leaves open which encoding is written, as long as
        // the bytes and the declaration agree.
        const QString asThePlayerReadsIt = kptest::DecodeAsDeclared(Read(desktop));
        EXPECT_TRUE(asThePlayerReadsIt.contains(QString::fromUtf8("<Owner>René Jörg</Owner>")))
            << qPrintable(asThePlayerReadsIt);
        EXPECT_TRUE(asThePlayerReadsIt.contains(QStringLiteral("<Path>") + calls + QStringLiteral("/</Path>")))
            << qPrintable(asThePlayerReadsIt);
    }
}

// The result tells whether the location is an existing folder, but the value is stored either way,
// so callers must not take false to mean that nothing changed.
TEST_F(SettingsTest, SetCallLocationStoresExactlyOneSeparator)
{
    const QString existing = m_home.Path(QStringLiteral("calls"));
    ASSERT_TRUE(QDir().mkpath(existing));
    const QString file = m_home.Path(QStringLiteral("a-file"));
    Write(file, "x");
    struct Case {
        QString given;
        bool result;
        QString stored;
    };
    // A file is no folder and gives false. Empty text stays empty, as an added slash would turn it
    // into the root of the file system, and a lone "/" is not doubled.
    const Case cases[] = {
        {existing, true, existing + u'/'},
        {existing + u'/', true, existing + u'/'},
        {existing + QStringLiteral("/missing"), false, existing + QStringLiteral("/missing/")},
        {file, false, file + u'/'},
        {QString(), true, QString()},
        {QStringLiteral("/"), true, QStringLiteral("/")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(m_settings->SetCallLocation(c.given), c.result) << c.given.toStdString();
        EXPECT_EQ(m_settings->GetCallLocation(), c.stored) << c.given.toStdString();
    }

    // Empty text is written as an empty Path, which the next start reads as absent.
    m_settings->SetCallLocation(QString());
    m_settings->Save();
    EXPECT_EQ(Read(UserFolder("Kov Parlex") + QStringLiteral("config.xml")), OwnConfig(QString()));
    Restart();
    m_settings->Load();
    EXPECT_EQ(m_settings->GetCallLocation(), MyCalls());
}

TEST_F(SettingsTest, ThePlayersConfigKeepsEverythingButItsPath)
{
    const QString desktop = UserFolder("Kov Desktop") + QStringLiteral("config.xml");
    // Builds the same file around a given Path line. Comparing whole files then covers the byte
    // order mark, attributes, entities, comments, unknown elements and the Path of the other
    // section at once.
    auto playerFile = [](const QByteArray& path) {
        return QByteArray("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                          "<!-- Kov Desktop settings -->\n"
                          "<profile version=\"7\" owner=\"ann\">\n"
                          "    <section name=\"window\">\n"
                          "        <Left>10</Left>\n"
                          "        <Path>/not/this/one</Path>\n"
                          "    </section>\n"
                          "    <section name=\"settings\">\n"
                          "        <Volume level=\"80\">loud &amp; clear</Volume>\n") +
            path +
            "        <!-- remember the last folder -->\n"
            "        <Recent/>\n"
            "    </section>\n"
            "    <Extra>kept</Extra>\n"
            "</profile>\n";
    };
    Write(desktop, playerFile("        <Path>/old/calls/</Path>\n"));
    m_settings->SetCallLocation(m_home.Path(QStringLiteral("calls & more")));
    m_settings->Save();
    // In memory the location holds a plain ampersand; in the file it must be escaped. The slash at
    // the end is the one SetCallLocation() added.
    const QByteArray newPath = m_home.Path(QStringLiteral("calls &amp; more/")).toUtf8();
    EXPECT_EQ(Read(desktop), playerFile("        <Path>" + newPath + "</Path>\n"));

    // Without a Path, one is appended at the end of the settings section.
    Write(desktop, playerFile(""));
    // The location set above is still in the object, so saving again is enough.
    m_settings->Save();
    QByteArray expected = playerFile("");
    // Recent is the last element of the section, so the new line belongs right after it, with the
    // indentation of its neighbours.
    expected.replace("        <Recent/>\n", "        <Recent/>\n        <Path>" + newPath + "</Path>\n");
    EXPECT_EQ(Read(desktop), expected);

    // Whatever the Path held before its text (a comment, an element) goes
    // with the text: the Path holds the call location alone, not the old
    // text glued to the new one (found by fuzzing).
    for (const QByteArray& oldPath :
         {QByteArray("<Path><!-- last used -->/old/calls/</Path>"),
          QByteArray("<Path><Drive>D</Drive>/old/calls/</Path>"), QByteArray("<Path>/old/<!-- x -->calls/</Path>")}) {
        Write(desktop, playerFile("        " + oldPath + "\n"));
        m_settings->Save();
        EXPECT_EQ(Read(desktop), playerFile("        <Path>" + newPath + "</Path>\n")) << oldPath.constData();
    }

    // A file without a settings section, or one that does not parse, is not written.
    const QByteArray noSection = "<profile>\n<section name=\"window\"><Path>x</Path></section>\n</profile>\n";
    // The closing profile tag is missing. The player's file is not ours to repair, so it must keep
    // its exact bytes.
    const QByteArray broken = "<profile><section name=\"settings\"><Path>x</Path></section>";
    for (const QByteArray& bytes : {noSection, broken}) {
        Write(desktop, bytes);
        m_settings->Save();
        EXPECT_EQ(Read(desktop), bytes);
    }
}

TEST_F(SettingsTest, NonAsciiPathsSurviveASaveAndALoad)
{
    // Configuration folders and the call location with characters beyond Latin-1.
    m_home.Set("XDG_CONFIG_HOME", m_home.Path(QString::fromUtf8("Konfigurace Žluťoučký/設定")));
    const QString calls = m_home.Path(QString::fromUtf8("Hovory ☎ Звонки"));
    ASSERT_TRUE(QDir().mkpath(calls));
    ASSERT_TRUE(m_settings->SetCallLocation(calls));
    m_settings->Save();
    const QString config =
        m_home.Path(QString::fromUtf8("Konfigurace Žluťoučký/設定/Keldane/Kov Parlex/Configuration/config.xml"));
    // The location is stored as plain UTF-8, not as numeric character references.
    EXPECT_TRUE(Read(config).contains(calls.toUtf8()));
    Restart();
    m_settings->Load();
    EXPECT_EQ(m_settings->GetCallLocation(), calls + u'/');
}

TEST_F(SettingsTest, ArchivingAttachedCardsIsOffUnlessTurnedOnAndSavedOnlyWhenOn)
{
    m_settings->Load();
    EXPECT_FALSE(m_settings->GetArchiveNewCalls());
    const QString config = UserFolder("Kov Parlex") + QStringLiteral("config.xml");

    m_settings->SetArchiveNewCalls(true);
    m_settings->Save();
    // The key follows the Path and is written only while the option is on.
    EXPECT_EQ(Read(config),
              SettingsFile("        <Path>" + MyCalls().toUtf8() +
                           "</Path>\n        <ArchiveNewCalls>1</ArchiveNewCalls>\n"));
    Restart();
    m_settings->Load();
    EXPECT_TRUE(m_settings->GetArchiveNewCalls());

    // Off again: the file is as a user who never turned it on has it.
    m_settings->SetArchiveNewCalls(false);
    m_settings->Save();
    EXPECT_EQ(Read(config), OwnConfig(MyCalls()));

    // Unlike a missing key, these are present but not 1, and the option must still stay off.
    for (const QByteArray& value : {QByteArray("0"), QByteArray("yes"), QByteArray("")}) {
        SCOPED_TRACE(value.toStdString());
        Write(config,
              SettingsFile("        <Path>/p/</Path>\n        <ArchiveNewCalls>" + value + "</ArchiveNewCalls>\n"));
        Restart();
        m_settings->Load();
        EXPECT_FALSE(m_settings->GetArchiveNewCalls());
    }
}

TEST_F(SettingsTest, TheRetentionRuleIsOffUnlessSetAndComesBackWhole)
{
    m_settings->Load();
    // A default-made object stands for "no rule", so comparing with it checks the fields its
    // operator compares in one go.
    EXPECT_EQ(m_settings->GetArchiveRetention(), ArchiveRetentionSettings()) << "off, important calls kept";
    EXPECT_TRUE(m_settings->GetArchiveRetention().keepImportant);
    const QString config = UserFolder("Kov Parlex") + QStringLiteral("config.xml");

    ArchiveRetentionSettings rule;
    rule.olderThan = QStringLiteral("1y");
    // The ampersand has to be escaped in the file and come back as a single character.
    rule.keepTag = QStringLiteral("Rechtsstreit & Co");
    rule.keepImportant = false;
    rule.confirmedRule = QStringLiteral("1y||Rechtsstreit & Co");
    // In Central European time the clocks skip from 2:00 to 3:00 that night, so 2:30 does not
    // exist there; in many other zones it is an ordinary time. What this value tries therefore
    // depends on the zone of the machine.
    rule.lastRun = QDateTime(QDate(2024, 3, 31), QTime(2, 30)); // local, on the night of summer time
    m_settings->SetArchiveRetention(rule);
    m_settings->Save();
    Restart();
    m_settings->Load();
    EXPECT_EQ(m_settings->GetArchiveRetention(), rule);

    // Off again: the file is as a user who never set a rule has it.
    m_settings->SetArchiveRetention(ArchiveRetentionSettings());
    m_settings->Save();
    EXPECT_EQ(Read(config), OwnConfig(MyCalls()));
}

// Firmware values have a single source, the machine-wide global.xml, and are neither taken from
// the user's folder nor written to the log.
TEST_F(SettingsTest, FirmwareServerSettingsComeFromTheMachineWideGlobalFile)
{
    const QString global = AllUsersFolder("Kov Parlex") + QStringLiteral("global.xml");
    Write(global,
          SettingsFile("        <GlobalSettings>0</GlobalSettings>\n"
                       "        <FirmwareServer>ftp.example.test</FirmwareServer>\n"
                       "        <FirmwareFolder>/fw/</FirmwareFolder>\n"
                       "        <FirmwareUser>someone</FirmwareUser>\n"
                       "        <FirmwarePassword>s3cret</FirmwarePassword>\n"
                       "        <FirmwareTLS>require</FirmwareTLS>\n"
                       "        <FirmwareCACertificate>/etc/ssl/private-ca.pem</FirmwareCACertificate>\n"));
    theLogFile.SetFolder(m_home.Root() + u'/');
    // The log is switched on before Restart(), so that it also covers the making of the settings
    // object.
    theLogFile.SetLevel(2);
    Restart(); // its lock's creation is traced
    m_settings->Load();
    m_settings->Save();
    EXPECT_EQ(m_settings->GetFirmwareServer(), QStringLiteral("ftp.example.test"));
    EXPECT_EQ(m_settings->GetFirmwareFolder(), QStringLiteral("/fw/"));
    EXPECT_EQ(m_settings->GetFirmwareUser(), QStringLiteral("someone"));
    EXPECT_EQ(m_settings->GetFirmwarePassword(), QStringLiteral("s3cret"));
    EXPECT_EQ(m_settings->GetFirmwareTLS(), QStringLiteral("require"));
    EXPECT_EQ(m_settings->GetFirmwareCACertificate(), QStringLiteral("/etc/ssl/private-ca.pem"));

    // The settings' own trace lines at the most verbose level: the lock, never a value.
    const QStringList log = kptest::ReadLogLines(m_home.Path(QStringLiteral("KovParlex_Log.log")));
    // Without this check an empty log would let the loop below pass without proving anything.
    EXPECT_FALSE(log.isEmpty());
    for (const QString& line : log) {
        EXPECT_FALSE(line.contains(QStringLiteral("s3cret"))) << line.toStdString();
    }
    // A per-user global.xml is not read.
    Write(UserFolder("Kov Parlex") + QStringLiteral("global.xml"),
          SettingsFile("        <FirmwareServer>user.example.test</FirmwareServer>\n"));
    // Replaces the whole file: the server is now absent and the folder present but empty. The
    // server must come back empty, not from the per-user file, and the folder must return to its
    // default.
    Write(global, SettingsFile("        <FirmwareFolder></FirmwareFolder>\n"));
    Restart();
    m_settings->Load();
    EXPECT_EQ(m_settings->GetFirmwareServer(), QString());
    EXPECT_EQ(m_settings->GetFirmwareFolder(), QStringLiteral("/downloads/TK310/"));
}

TEST_F(SettingsTest, ArchiveServerComesFromGlobalXmlUnlessTheUsersConfigHoldsTheKey)
{
    const QString global = AllUsersFolder("Kov Parlex") + QStringLiteral("global.xml");
    const QString own = UserFolder("Kov Parlex") + QStringLiteral("config.xml");
    // The blanks around the value are trimmed, while the one between its two parts stays.
    Write(global, SettingsFile("        <ArchiveServer> host=calls.office.example dbname=calls </ArchiveServer>\n"));
    struct Case {
        QByteArray userKeys; // the user's config.xml beside the Path
        QString expected;
    };
    // An absent key and an empty one differ here, unlike with Path: absent means the machine-wide
    // server, empty means no server for this user.
    const Case cases[] = {
        {"", QStringLiteral("host=calls.office.example dbname=calls")},
        {"        <ArchiveServer>service=kovparlex</ArchiveServer>\n", QStringLiteral("service=kovparlex")},
        {"        <ArchiveServer></ArchiveServer>\n", QString()}, // this user keeps the local archive
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.userKeys.toStdString());
        Write(own, SettingsFile("        <Path>/p/</Path>\n" + c.userKeys));
        Restart();
        m_settings->Load();
        EXPECT_EQ(m_settings->GetArchiveServer(), c.expected);
        // Saving keeps the user's choice, and adds none where there was none.
        m_settings->Save();
        Restart();
        m_settings->Load();
        EXPECT_EQ(m_settings->GetArchiveServer(), c.expected);
        // An empty key must be written back as an empty key. If saving dropped it, the next start
        // would take the machine-wide server against the user's choice.
        EXPECT_EQ(Read(own).contains("ArchiveServer"), !c.userKeys.isEmpty());
    }
}

TEST_F(SettingsTest, ShippedMachineWideFilesCarryTheFirmwareLoginAndThePlayer)
{
    // The files the install rules and the package put in place, as the
    // program reads them.
    const QString packaging = qEnvironmentVariable("KP_TEST_SOURCE_DIR") + QStringLiteral("/packaging/");
    const QByteArray own = Read(packaging + QStringLiteral("kovparlex-global.xml"));
    const QByteArray player = Read(packaging + QStringLiteral("kov-desktop-global.xml"));
    // Stops here if the source folder is not set or a file was moved, since Read() returns nothing
    // in both cases.
    ASSERT_FALSE(own.isEmpty());
    ASSERT_FALSE(player.isEmpty());
    // The shipped bytes are copied unchanged to where the program looks for them, so a mistake in
    // the files themselves shows up as a wrong value.
    Write(AllUsersFolder("Kov Parlex") + QStringLiteral("global.xml"), own);
    Write(AllUsersFolder("Kov Desktop") + QStringLiteral("global.xml"), player);
    m_settings->Load();
    EXPECT_EQ(m_settings->GetGlobalSettings(), 0);
    EXPECT_EQ(m_settings->GetFirmwareUser(), QStringLiteral("tkupdater1"));
    EXPECT_EQ(m_settings->GetFirmwarePassword(), QStringLiteral("pradelwint"));
    EXPECT_EQ(m_settings->GetFirmwareFolder(), QStringLiteral("/downloads/TK310/"));
    // Play hands recordings to the desktop's opener, found on PATH.
    EXPECT_EQ(m_settings->GetInstallLocation(), QStringLiteral("xdg-open"));
}

// Adds a short way to save one location, so that each test can set up an obstacle and look at what
// is left on disk.
class CrashSafeWriteTest : public SettingsTest {
protected:
    QString Config() const { return UserFolder("Kov Parlex") + QStringLiteral("config.xml"); }
    void SaveOnce(const QString& location)
    {
        // The result is ignored: the locations used here do not exist, but are stored all the
        // same.
        m_settings->SetCallLocation(location);
        m_settings->Save();
    }
};

TEST_F(CrashSafeWriteTest, AWriteThatFailsMidwayLeavesTheOldFile)
{
    SaveOnce(QStringLiteral("/old/"));
    const QByteArray old = Read(Config());
    ASSERT_EQ(old, OwnConfig(QStringLiteral("/old/")));

    // Let no file grow past a few bytes: the new text cannot be written whole.
    {
        // The limit lasts until the end of this block, so the checks after it run without it.
        const FileSizeLimit tiny(64);
        // Without a working limit the save would succeed, and the test would say nothing about
        // failed writes.
        ASSERT_TRUE(tiny.Active());
        // The 200 letters alone exceed the 64 bytes, so the write must break off partway.
        SaveOnce(QStringLiteral("/new/") + QString(200, u'x'));
    }

    EXPECT_EQ(Read(Config()), old);
    // Hidden files are listed too, since temporary files often have names that start with a dot.
    EXPECT_EQ(QDir(UserFolder("Kov Parlex")).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("config.xml")})
        << "no temporary file is left behind";
}

TEST_F(CrashSafeWriteTest, AFolderThatTakesNoNewFileStillGetsTheNewConfig)
{
    // The folder refuses the temporary file, the file itself is writable: it
    // is written in place.
    SaveOnce(QStringLiteral("/old/"));
    // Without write permission on the folder, no file in it can be created, renamed or deleted,
    // but an existing file can still be opened for writing.
    QFile::setPermissions(UserFolder("Kov Parlex"), QFile::ReadOwner | QFile::ExeOwner);
    {
        // Folder modes do not hold back a process running as root, so the override is given up for
        // this one save.
        kptest::WithoutPermissionOverride asAUser;
        SaveOnce(QStringLiteral("/new/"));
    }
    // Gives write permission back, without which the temporary home could not be cleared away.
    QFile::setPermissions(UserFolder("Kov Parlex"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(Read(Config()), OwnConfig(QStringLiteral("/new/")));
    EXPECT_EQ(QDir(UserFolder("Kov Parlex")).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("config.xml")});
}

TEST_F(CrashSafeWriteTest, AFolderThatIsAFileFailsSilently)
{
    const QString folder = UserFolder("Kov Parlex");
    QDir().mkpath(QFileInfo(folder.chopped(1)).path());
    // Dropping the last slash turns the folder's path into a file name, so a plain file stands
    // where the Configuration folder should be and the folder cannot be created.
    Write(folder.chopped(1), "in the way");
    SaveOnce(QStringLiteral("/new/"));
    EXPECT_EQ(Read(folder.chopped(1)), QByteArray("in the way"));
    EXPECT_EQ(m_settings->GetCallLocation(), QStringLiteral("/new/")); // the value in memory stays
}

TEST_F(CrashSafeWriteTest, TheFilesModeIsKept)
{
    // The replacement is written 0600 and only then given the old file's
    // mode: modes other than 0600 show whether it was.
    SaveOnce(QStringLiteral("/old/"));
    // chmod and stat take the path as bytes in the file system's encoding.
    const QByteArray config = QFile::encodeName(Config());
    // With the common umask of 022 a new file would get 0644, so neither mode can come about by
    // chance.
    for (const mode_t mode : {mode_t(0640), mode_t(0604)}) {
        SCOPED_TRACE("mode 0" + QString::number(mode, 8).toStdString());
        ASSERT_EQ(::chmod(config.constData(), mode), 0);
        // The mode goes into the path as a decimal number, 0640 as "/new416/", so each round
        // writes a different text and shows that the file really was replaced.
        SaveOnce(QStringLiteral("/new%1/").arg(mode));
        struct stat st { };
        ASSERT_EQ(::stat(config.constData(), &st), 0);
        // The mask cuts off the file type, which stat keeps in the same field as the permissions.
        EXPECT_EQ(st.st_mode & 07777, mode) << "the file got 0" << std::oct << (st.st_mode & 07777);
        EXPECT_EQ(Read(Config()), OwnConfig(QStringLiteral("/new%1/").arg(mode)));
    }
}

} // namespace
