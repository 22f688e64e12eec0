// Installing a package: real zip files unpacked in a temporary folder and
// copied onto a card folder.
#include "firmware/FirmwareInstaller.h"
#include "firmware/FirmwarePackage.h"

#include "firmware/PackageBuilder.h"
#include "firmware/RecordingProgress.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

using kp::InstallOutcome;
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

    InstallOutcome install(const std::vector<PackageEntry>& entries, const QString& driveRoot)
    {
        EXPECT_TRUE(kptest::WritePackage(packagePath, entries));
        return installFile(driveRoot);
    }

    InstallOutcome installFile(const QString& driveRoot)
    {
        return kp::InstallFirmwarePackage(packagePath, tempFolder, kVersion, kp::FirmwareCard::At(driveRoot),
                                          kp::FirmwareProgressReport(&progress, QStringLiteral("Scanning...")), limits);
    }

    QTemporaryDir m_temp;
    QTemporaryDir m_card;
    QTemporaryDir m_outside;
    QString tempFolder;
    QString cardRoot;
    QString packagePath;
    kptest::RecordingProgress progress;
    kp::FirmwareLimits limits;
};

TEST_F(FirmwareInstall, TopLevelFolderReachesTheCardWithSubfolders)
{
    const QByteArray image = bigContent((1 << 20) + 12345, 1); // more than one read chunk
    ASSERT_EQ(InstallOutcome::Installed,
              install({{kTop, {}, PackageEntry::Folder},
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
    ASSERT_EQ(InstallOutcome::Installed,
              install({{kTop + "FIRMWARE.BIN", "new"}, {kTop + "voice/prompt.wav", "new wav"}}, cardRoot));
    const auto card = tree(cardRoot);
    EXPECT_EQ(card.at("FIRMWARE.BIN"), "new");
    EXPECT_EQ(card.at("voice/prompt.wav"), "new wav");
    EXPECT_EQ(card.at("CallLog.dat"), "old content that is longer than the new");
    EXPECT_EQ(card.size(), 4u) << "no temporary copies left beside the files";
}

TEST_F(FirmwareInstall, WithoutTopLevelFolderNothingReachesTheCard)
{
    ASSERT_EQ(InstallOutcome::Installed, install({{"FIRMWARE.BIN", "loose"}, {"sub/x.txt", "x"}}, cardRoot));
    EXPECT_TRUE(tree(cardRoot).empty());
    // The loose entries stay in the temporary folder (the update removes its
    // whole private folder); the package and the empty package folder go.
    const Tree expected{{"FIRMWARE.BIN", "loose"}, {"sub/", {}}, {"sub/x.txt", "x"}};
    EXPECT_EQ(tree(tempFolder), expected);
}

TEST_F(FirmwareInstall, EmptyPackage)
{
    ASSERT_EQ(InstallOutcome::Installed, install({}, cardRoot));
    EXPECT_TRUE(tree(cardRoot).empty());
    EXPECT_TRUE(tree(tempFolder).empty());
    EXPECT_EQ(progress.positions, (std::vector<int>{0, 0, 0})); // start, copy, delete
}

TEST_F(FirmwareInstall, ProgressPositionsPerEntry)
{
    std::vector<PackageEntry> entries;
    for (int i = 0; i < 7; ++i)
        entries.push_back({kTop + "f" + std::to_string(i), "x"});
    ASSERT_EQ(InstallOutcome::Installed, install(entries, cardRoot));
    // Start, one step per entry, then the copy's share of files, then the
    // clean-up.
    EXPECT_EQ(progress.positions, (std::vector<int>{0, 0, 14, 28, 42, 57, 71, 85, 0, 14, 28, 42, 57, 71, 85, 100, 0}));
    EXPECT_EQ(progress.statuses.size(), 10);
    EXPECT_EQ(progress.pumps, 17);
    EXPECT_EQ(progress.cancelOffered, (std::vector<bool>{false})) << "no cancel once the copy begins";
}

TEST_F(FirmwareInstall, NoDriveRootCopiesNothingAndCleansUp)
{
    ASSERT_EQ(InstallOutcome::Installed, install({{kTop + "FIRMWARE.BIN", "x"}}, QString()));
    EXPECT_TRUE(tree(tempFolder).empty());
    EXPECT_EQ(progress.positions, (std::vector<int>{0, 0, 0})); // no copy step

    // A card that had gone before the update: a failure, and nothing is
    // created where it was.
    const QString gone = m_outside.path() + QStringLiteral("/gone/");
    EXPECT_EQ(install({{kTop + "FIRMWARE.BIN", "x"}}, gone), InstallOutcome::Failed);
    EXPECT_FALSE(QFileInfo::exists(gone));
    EXPECT_TRUE(tree(tempFolder).empty());
}

// A cancel is honoured until the copy begins; the copy itself always runs to
// its end, so the card never holds half the package because of a cancel.
TEST_F(FirmwareInstall, CancelStopsUnpackingButNeverTheCopy)
{
    std::vector<PackageEntry> entries;
    for (int i = 0; i < 4; ++i)
        entries.push_back({kTop + "f" + std::to_string(i), QByteArray("content ") + char('0' + i)});
    struct Case {
        const char* when;
        std::size_t statusesAtCancel; // the cancel comes in the step that shows this many statuses
        InstallOutcome outcome;
        std::size_t cardFiles;
    };
    const Case cases[] = {
        {"before anything", 0, InstallOutcome::Cancelled, 0},
        {"while unpacking", 3, InstallOutcome::Cancelled, 0},
        {"at the last entry", 5, InstallOutcome::Cancelled, 0},
        {"at the start of the copy", 6, InstallOutcome::Installed, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        QDir(cardRoot).removeRecursively();
        QDir().mkpath(cardRoot);
        progress = {};
        progress.cancelled = c.statusesAtCancel == 0;
        std::size_t pumpsAfterCancel = 0;
        progress.onPump = [&] {
            if (progress.cancelled)
                ++pumpsAfterCancel;
            if (std::size_t(progress.statuses.size()) + 1 >= c.statusesAtCancel)
                progress.cancelled = true;
        };
        EXPECT_EQ(install(entries, cardRoot), c.outcome);
        EXPECT_EQ(tree(cardRoot).size(), c.cardFiles);
        EXPECT_TRUE(tree(tempFolder).empty());
        // The program keeps painting while a cancelled update finishes its
        // copy: the display is still pumped once per file.
        if (c.cardFiles > 0) {
            EXPECT_GE(pumpsAfterCancel, c.cardFiles);
        }
    }
}

// The card is checked before every file: pulled (its folder gone, as after a
// lazy unmount that also removed the mount point) or swapped for another
// folder (another device), the copy stops, and nothing is written where the
// card was.
TEST_F(FirmwareInstall, CardPulledOrSwappedDuringTheCopy)
{
    // The drive root is a link to the real card, so that the test can point
    // it elsewhere, as a new mount over the mount point would.
    const QString other =
        QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm") : m_outside.path();
    QTemporaryDir elsewhere(other + QStringLiteral("/kp-test-XXXXXX"));
    ASSERT_TRUE(elsewhere.isValid());
    std::vector<PackageEntry> entries;
    for (int i = 0; i < 5; ++i)
        entries.push_back({kTop + "f" + std::to_string(i), QByteArray(1000 + i, char('a' + i))});

    enum class Change { Pulled, Swapped };
    for (const Change change : {Change::Pulled, Change::Swapped}) {
        SCOPED_TRACE(change == Change::Pulled ? "pulled" : "swapped");
        const QString realCard = m_outside.path() + QStringLiteral("/card");
        const QString moved = m_outside.path() + QStringLiteral("/card-elsewhere");
        QDir(realCard).removeRecursively();
        QDir(moved).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(realCard));
        const QString link = m_temp.path() + QStringLiteral("/drive");
        QFile::remove(link);
        ASSERT_TRUE(QFile::link(realCard, link));
        progress = {};
        bool changed = false;
        progress.onPos = [&](int position) {
            // The first file is on the card (the copy's first step shown).
            if (changed || position != 20 || tree(realCard).size() != 1)
                return;
            changed = true;
            if (change == Change::Pulled) {
                ASSERT_TRUE(QDir().rename(realCard, moved));
            } else {
                ASSERT_TRUE(QFile::remove(link));
                ASSERT_TRUE(QFile::link(elsewhere.path(), link));
            }
        };
        EXPECT_EQ(install(entries, link + u'/'), InstallOutcome::Failed);
        ASSERT_TRUE(changed);
        EXPECT_TRUE(tree(elsewhere.path()).empty()) << "nothing reaches the other card";
        EXPECT_EQ(QFileInfo::exists(realCard), change == Change::Swapped)
            << "the pulled card's folder is not made again";
        // What did reach the card is whole.
        const Tree card = tree(change == Change::Pulled ? moved : realCard);
        ASSERT_EQ(card.size(), 1u);
        const std::string name = card.begin()->first;
        const int index = name.back() - '0';
        EXPECT_EQ(card.begin()->second, std::string(1000 + index, char('a' + index)));
        EXPECT_TRUE(tree(tempFolder).empty());
    }
}

TEST_F(FirmwareInstall, FileThatCannotBeCopiedFailsTheInstallation)
{
    // A folder on the card where the package has a file.
    ASSERT_TRUE(QDir(cardRoot).mkpath(QStringLiteral("B.BIN/sub")));
    EXPECT_EQ(install({{kTop + "B.BIN", "b"}}, cardRoot), InstallOutcome::Failed);
    EXPECT_EQ(tree(cardRoot), (Tree{{"B.BIN/", {}}, {"B.BIN/sub/", {}}}));
    EXPECT_TRUE(tree(tempFolder).empty());
}

// A small package that unpacks to far more than it is: refused before
// anything is unpacked when it says so, stopped at its word when it lies.
TEST_F(FirmwareInstall, ZipBombs)
{
    const QByteArray zeros(8 << 20, '\0');
    ASSERT_TRUE(kptest::WritePackage(packagePath, {{kTop + "BOMB.BIN", zeros}}));
    ASSERT_LT(QFileInfo(packagePath).size(), 64 << 10) << "deflate makes it small";

    struct Case {
        const char* what;
        qint64 unpackedBytes;
        bool noRoomInTemp;
    };
    const Case cases[] = {
        {"more than the unpacked limit", 1 << 20, false},
        {"more than the temporary folder has room for", kp::FirmwareLimits::kUnpackedBytes, true},
    };
    QFile package(packagePath);
    ASSERT_TRUE(package.open(QIODevice::ReadOnly));
    const QByteArray bytes = package.readAll();
    package.close();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile write(packagePath);
        ASSERT_TRUE(write.open(QIODevice::WriteOnly));
        write.write(bytes);
        write.close();
        progress = {};
        limits = {};
        limits.unpackedBytes = c.unpackedBytes;
        if (c.noRoomInTemp)
            limits.spaceReserve = QStorageInfo(tempFolder).bytesAvailable() - (1 << 20);
        EXPECT_EQ(installFile(cardRoot), InstallOutcome::Failed);
        EXPECT_EQ(progress.positions, (std::vector<int>{0, 0})) << "not one entry unpacked";
        EXPECT_TRUE(tree(cardRoot).empty());
        EXPECT_TRUE(tree(tempFolder).empty());
    }
}

// Sets the uncompressed size of the first entry of a one-entry zip, in its
// local header and in the central directory.
void DeclareSize(QByteArray& zip, quint32 size)
{
    const auto put = [&](qsizetype at) {
        for (int i = 0; i < 4; ++i)
            zip[at + i] = static_cast<char>(size >> (8 * i));
    };
    ASSERT_TRUE(zip.startsWith("PK\x03\x04"));
    put(22);
    const qsizetype central = zip.indexOf(QByteArray("PK\x01\x02", 4));
    ASSERT_GT(central, 0);
    put(central + 24);
}

TEST_F(FirmwareInstall, EntryThatUnpacksBeyondItsDeclaredSizeStops)
{
    constexpr quint32 kDeclared = 100 << 10;
    ASSERT_TRUE(kptest::WritePackage(packagePath, {{kTop + "LIAR.BIN", QByteArray(32 << 20, 'z')}}));
    QFile file(packagePath);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray zip = file.readAll();
    DeclareSize(zip, kDeclared);
    file.seek(0);
    file.write(zip);
    file.close();

    kp::FirmwarePackage package;
    ASSERT_TRUE(package.Open(packagePath));
    EXPECT_EQ(package.DeclaredUnpackedSize(), kDeclared);
    EXPECT_EQ(package.ExtractEntry(0, tempFolder), kp::FirmwarePackage::Extraction::ArchiveError);
    EXPECT_LE(QFileInfo(tempFolder + QString::fromStdString(kTop) + QStringLiteral("LIAR.BIN")).size(), kDeclared)
        << "nothing beyond the declared size is written";
    package.Close();

    EXPECT_EQ(installFile(cardRoot), InstallOutcome::Failed);
    EXPECT_TRUE(tree(cardRoot).empty());
    EXPECT_TRUE(tree(tempFolder).empty());
}

TEST_F(FirmwareInstall, HostileEntriesNeverLeaveTheFolder)
{
    // Entries climbing out of the extraction folder, by name or through a
    // link, next to honest ones.
    const QString outside = m_outside.path();
    const std::string outsideName = QFile::encodeName(outside).toStdString();
    ASSERT_EQ(InstallOutcome::Installed,
              install({{kTop + "GOOD.BIN", "good"},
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
    const Tree card{{"GOOD.BIN", "good"}, {"link/", {}}, {"link/through.txt", "evil"}};
    // "link" was skipped as a link, so "link/through.txt" is an ordinary
    // file in an ordinary folder of the package: harmless.
    EXPECT_EQ(tree(cardRoot), card);
}

TEST_F(FirmwareInstall, CardLinksAreNotFollowed)
{
    // A folder on the card that is a link to elsewhere is not written through.
    ASSERT_TRUE(QFile::link(m_outside.path(), cardRoot + QStringLiteral("voice")));
    ASSERT_TRUE(QFile::link(m_outside.path() + QStringLiteral("/target.bin"), cardRoot + QStringLiteral("FW.BIN")));
    ASSERT_EQ(
        InstallOutcome::Installed,
        install({{kTop + "voice/prompt.wav", "new"}, {kTop + "FW.BIN", "fw"}, {kTop + "OK.BIN", "ok"}}, cardRoot));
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
        {"corrupt data",
         [](QByteArray& b) {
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

        ASSERT_TRUE(kptest::WritePackage(packagePath,
                                         {{kTop + "A.BIN", "first entry is fine"}, {kTop + "FIRMWARE.BIN", image}}));
        QFile file(packagePath);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        file.close();
        damage.apply(bytes);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();

        EXPECT_EQ(installFile(cardRoot), InstallOutcome::Failed);
        const Tree untouched{{"FIRMWARE.BIN", "old firmware"}};
        EXPECT_EQ(tree(cardRoot), untouched);
        EXPECT_TRUE(tree(tempFolder).empty());
    }
}

TEST_F(FirmwareInstall, MissingPackage)
{
    EXPECT_EQ(installFile(cardRoot), InstallOutcome::Failed);
    EXPECT_TRUE(tree(cardRoot).empty());
    EXPECT_TRUE(tree(tempFolder).empty());
}

} // namespace
