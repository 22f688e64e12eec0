// Installing a package: real zip files unpacked in a temporary folder and
// copied onto a card folder.
#include "firmware/FirmwareInstaller.h"

#include "PackageBuilder.h"
#include "RecordingProgress.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

using kptest::PackageEntry;

constexpr kp::FirmwareVersion kVersion{2, 5, 11};
const std::string kTop = "TK310_V2.5.11_KOV/";

using Tree = std::map<std::string, std::string>;

// Every file and folder below `root`, relative, folders with a trailing '/',
// links marked "->".
Tree tree(const QString& root)
{
    Tree out;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString relative = QDir(root).relativeFilePath(path);
        if (info.isSymLink()) {
            out[relative.toStdString() + " ->"] = info.symLinkTarget().toStdString();
        } else if (info.isDir()) {
            out[relative.toStdString() + '/'] = {};
        } else {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            out[relative.toStdString()] = f.readAll().toStdString();
        }
    }
    return out;
}

QByteArray bigContent(int size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 x = 2463534242u + static_cast<quint32>(seed);
    for (int i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = static_cast<char>(x % 7 == 0 ? x >> 8 : 'a' + x % 3); // partly compressible
    }
    return bytes;
}

class FirmwareInstall : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temp.isValid());
        ASSERT_TRUE(m_card.isValid());
        ASSERT_TRUE(m_outside.isValid());
        // Deep inside a folder of the test's own, so that an entry that
        // escaped would still be found there.
        tempFolder = m_temp.path() + QStringLiteral("/x/y/temp/");
        ASSERT_TRUE(QDir().mkpath(tempFolder));
        cardRoot = m_card.path() + u'/';
        packagePath = tempFolder + kp::FirmwarePackageName(kVersion);
    }

    bool install(const std::vector<PackageEntry>& entries, const QString& driveRoot)
    {
        EXPECT_TRUE(kptest::WritePackage(packagePath, entries));
        return installFile(driveRoot);
    }

    bool installFile(const QString& driveRoot)
    {
        return kp::InstallFirmwarePackage(packagePath, tempFolder, kVersion, driveRoot,
                                          kp::FirmwareProgressReport(&progress, QStringLiteral("Scanning...")));
    }

    QTemporaryDir m_temp;
    QTemporaryDir m_card;
    QTemporaryDir m_outside;
    QString tempFolder;
    QString cardRoot;
    QString packagePath;
    kptest::RecordingProgress progress;
};

TEST_F(FirmwareInstall, TopLevelFolderReachesTheCardWithSubfolders)
{
    const QByteArray image = bigContent((1 << 20) + 12345, 1); // more than one read chunk
    ASSERT_TRUE(install({{kTop, {}, PackageEntry::Folder},
                         {kTop + "FIRMWARE.BIN", image},
                         {kTop + "voice/", {}, PackageEntry::Folder},
                         {kTop + "voice/en/prompt1.wav", "RIFF1"},
                         {kTop + "voice/de/prompt1.wav", "RIFF2"}, // its folder has no entry of its own
                         {kTop + "empty/", {}, PackageEntry::Folder}},
                        cardRoot));
    const Tree expected{
        {"FIRMWARE.BIN", image.toStdString()},
        {"empty/", {}},
        {"voice/", {}},
        {"voice/de/", {}},
        {"voice/de/prompt1.wav", "RIFF2"},
        {"voice/en/", {}},
        {"voice/en/prompt1.wav", "RIFF1"},
    };
    EXPECT_EQ(tree(cardRoot), expected);
    EXPECT_TRUE(tree(tempFolder).empty()) << "package and its folder removed";
}

TEST_F(FirmwareInstall, ReplacesCardFilesAndKeepsOthers)
{
    QDir(cardRoot).mkpath(QStringLiteral("voice"));
    for (const char* name : {"FIRMWARE.BIN", "voice/prompt.wav", "CallLog.dat"}) {
        QFile f(cardRoot + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old content that is longer than the new");
    }
    ASSERT_TRUE(install({{kTop + "FIRMWARE.BIN", "new"}, {kTop + "voice/prompt.wav", "new wav"}}, cardRoot));
    const auto card = tree(cardRoot);
    EXPECT_EQ(card.at("FIRMWARE.BIN"), "new");
    EXPECT_EQ(card.at("voice/prompt.wav"), "new wav");
    EXPECT_EQ(card.at("CallLog.dat"), "old content that is longer than the new");
    EXPECT_EQ(card.size(), 4u) << "no temporary copies left beside the files";
}

TEST_F(FirmwareInstall, WithoutTopLevelFolderNothingReachesTheCard)
{
    ASSERT_TRUE(install({{"FIRMWARE.BIN", "loose"}, {"sub/x.txt", "x"}}, cardRoot));
    EXPECT_TRUE(tree(cardRoot).empty());
    // The loose entries stay in the temporary folder (the update removes its
    // whole private folder); the package and the empty package folder go.
    const Tree expected{{"FIRMWARE.BIN", "loose"},
                                                 {"sub/", {}},
                                                 {"sub/x.txt", "x"}};
    EXPECT_EQ(tree(tempFolder), expected);
}

TEST_F(FirmwareInstall, EmptyPackage)
{
    ASSERT_TRUE(install({}, cardRoot));
    EXPECT_TRUE(tree(cardRoot).empty());
    EXPECT_TRUE(tree(tempFolder).empty());
    EXPECT_EQ(progress.positions, (std::vector<int>{0, 0, 0})); // start, copy, delete
}

TEST_F(FirmwareInstall, ProgressPositionsPerEntry)
{
    std::vector<PackageEntry> entries;
    for (int i = 0; i < 7; ++i)
        entries.push_back({kTop + "f" + std::to_string(i), "x"});
    ASSERT_TRUE(install(entries, cardRoot));
    EXPECT_EQ(progress.positions, (std::vector<int>{0, 0, 14, 28, 42, 57, 71, 85, 0, 0}));
    EXPECT_EQ(progress.statuses.size(), 10);
    EXPECT_EQ(progress.pumps, 10);

    // A cancelled display is told nothing more; the installation goes on.
    progress = {};
    progress.cancelled = true;
    ASSERT_TRUE(install(entries, cardRoot));
    EXPECT_TRUE(progress.positions.empty());
    EXPECT_EQ(progress.pumps, 0);
}

TEST_F(FirmwareInstall, NoDriveRootCopiesNothingAndCleansUp)
{
    ASSERT_TRUE(install({{kTop + "FIRMWARE.BIN", "x"}}, QString()));
    EXPECT_TRUE(tree(tempFolder).empty());
    EXPECT_EQ(progress.positions, (std::vector<int>{0, 0, 0})); // no copy step

    // A card that went away: nothing is created where it was.
    const QString gone = m_outside.path() + QStringLiteral("/gone/");
    ASSERT_TRUE(install({{kTop + "FIRMWARE.BIN", "x"}}, gone));
    EXPECT_FALSE(QFileInfo::exists(gone));
}

TEST_F(FirmwareInstall, HostileEntriesNeverLeaveTheFolder)
{
    // Entries climbing out of the extraction folder, by name or through a
    // link, next to honest ones.
    const QString outside = m_outside.path();
    const std::string outsideName = QFile::encodeName(outside).toStdString();
    ASSERT_TRUE(install({{kTop + "GOOD.BIN", "good"},
                         {"../escaped.txt", "evil"},
                         {kTop + "../../escaped2.txt", "evil"},
                         {kTop + "a/../../../escaped3.txt", "evil"},
                         {outsideName + "/absolute.txt", "evil"},
                         {"..\\backslash.txt", "evil"},
                         {kTop + "link", outside.toUtf8(), PackageEntry::Link},
                         {kTop + "link/through.txt", "evil"},
                         {kTop + "passwd", "/etc/passwd", PackageEntry::Link}},
                        cardRoot));
    EXPECT_TRUE(tree(outside).empty());
    EXPECT_EQ(tree(m_temp.path()), (Tree{{"x/", ""}, {"x/y/", ""}, {"x/y/temp/", ""}}));
    const Tree card{{"GOOD.BIN", "good"},
                                             {"link/", {}},
                                             {"link/through.txt", "evil"}};
    // "link" was skipped as a link, so "link/through.txt" is an ordinary
    // file in an ordinary folder of the package: harmless.
    EXPECT_EQ(tree(cardRoot), card);
}

TEST_F(FirmwareInstall, CardLinksAreNotFollowed)
{
    // A folder on the card that is a link to elsewhere is not written through.
    ASSERT_TRUE(QFile::link(m_outside.path(), cardRoot + QStringLiteral("voice")));
    ASSERT_TRUE(QFile::link(m_outside.path() + QStringLiteral("/target.bin"), cardRoot + QStringLiteral("FW.BIN")));
    ASSERT_TRUE(install({{kTop + "voice/prompt.wav", "new"}, {kTop + "FW.BIN", "fw"}, {kTop + "OK.BIN", "ok"}},
                        cardRoot));
    EXPECT_TRUE(tree(m_outside.path()).empty());
    EXPECT_EQ(tree(cardRoot).at("OK.BIN"), "ok");
}

// Packages the archive library cannot read: nothing reaches the card, and
// neither the package nor anything unpacked from it stays.
TEST_F(FirmwareInstall, UnreadablePackagesLeaveTheCardUntouched)
{
    const QByteArray image = bigContent(256 << 10, 2);
    struct Damage {
        const char* what;
        std::function<void(QByteArray&)> apply;
    };
    const Damage damages[] = {
        {"not a zip", [](QByteArray& b) { b = "This is not an archive.\n"; }},
        {"truncated", [](QByteArray& b) { b.truncate(b.size() / 2); }},
        {"corrupt data", [](QByteArray& b) {
             for (int i = 0; i < 64; ++i)
                 b[b.size() / 2 + i] = static_cast<char>(b[b.size() / 2 + i] ^ 0x5a);
         }},
        {"empty file", [](QByteArray& b) { b.clear(); }},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        QFile card(cardRoot + QStringLiteral("FIRMWARE.BIN"));
        ASSERT_TRUE(card.open(QIODevice::WriteOnly));
        card.write("old firmware");
        card.close();

        ASSERT_TRUE(kptest::WritePackage(packagePath, {{kTop + "A.BIN", "first entry is fine"},
                                                       {kTop + "FIRMWARE.BIN", image}}));
        QFile file(packagePath);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        file.close();
        damage.apply(bytes);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();

        EXPECT_FALSE(installFile(cardRoot));
        const Tree untouched{{"FIRMWARE.BIN", "old firmware"}};
        EXPECT_EQ(tree(cardRoot), untouched);
        EXPECT_TRUE(tree(tempFolder).empty());
    }
}

TEST_F(FirmwareInstall, MissingPackage)
{
    EXPECT_FALSE(installFile(cardRoot));
    EXPECT_TRUE(tree(cardRoot).empty());
    EXPECT_TRUE(tree(tempFolder).empty());
}

} // namespace
