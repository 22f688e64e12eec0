// Fuzz target: a downloaded firmware package, any bytes at all, installed
// from a scratch temporary folder onto a scratch card.
//
// Checks, besides the sanitizers' own: nothing is written, changed or
// removed outside the temporary folder and the card (the folders around
// them hold files that must stay as they were); nothing on the card is a
// symbolic link; the temporary folder holds neither the package nor its
// folder afterwards; a package that fails leaves the card untouched.

#include "FuzzSupport.h"

#include "firmware/FirmwareInstaller.h"

#include <QDir>
#include <QFileInfo>

#include <map>

namespace {

// Everything below `folder`: relative path -> bytes (folders and links
// marked as such).
std::map<QString, QByteArray> Snapshot(const QString& folder)
{
    std::map<QString, QByteArray> files;
    for (const QString& name : kpfuzz::FilesBelow(folder)) {
        const QFileInfo info(folder + u'/' + name);
        files[name] = info.isSymLink() ? "link:" + QFile::encodeName(info.symLinkTarget())
                      : info.isDir()   ? QByteArray("folder")
                                       : kpfuzz::ReadFile(info.filePath());
    }
    return files;
}

bool Below(const QString& path, const QString& folder)
{
    return path == folder || path.startsWith(folder + u'/');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // root/outside.txt and root/a/outside.txt stand for the user's files;
    // the temporary folder sits a few levels down so that "../" names have
    // something to reach.
    const QString root = kpfuzz::ScratchFolder();
    const QString temp = root + QStringLiteral("/a/b/c/tmp");
    const QString card = root + QStringLiteral("/a/card");
    kpfuzz::EmptyFolder(root);
    QDir().mkpath(temp);
    QDir().mkpath(card);
    kpfuzz::WriteFile(root + QStringLiteral("/outside.txt"), "user data");
    kpfuzz::WriteFile(root + QStringLiteral("/a/outside.txt"), "user data");
    kpfuzz::WriteFile(card + QStringLiteral("/CallLog.dat"), QByteArray(128, '\1'));
    const kp::FirmwareVersion version{1, 2, 3};
    const QString package = temp + QStringLiteral("/TK310_V1.2.3_KOV.zip");
    kpfuzz::WriteFile(package, kpfuzz::Bytes(data, size));

    const auto before = Snapshot(root);
    const bool installed = kp::InstallFirmwarePackage(package, temp + u'/', version, card + u'/',
                                                      kp::FirmwareProgressReport(nullptr, QString()));
    const auto after = Snapshot(root);

    const QString relTemp = QStringLiteral("a/b/c/tmp");
    const QString relCard = QStringLiteral("a/card");
    for (const auto& [name, bytes] : after) {
        const auto old = before.find(name);
        if (old != before.end() && old->second == bytes)
            continue;
        // New or changed: only inside the temporary folder or on the card.
        KP_FUZZ_CHECK(Below(name, relTemp) || Below(name, relCard));
        KP_FUZZ_CHECK(!Below(name, relCard) || !bytes.startsWith("link:"));
        if (!installed)
            KP_FUZZ_CHECK(!Below(name, relCard));
    }
    for (const auto& [name, bytes] : before) {
        // Gone: only the package itself, or files the package replaced on
        // the card (never the user's files around them).
        if (!after.count(name))
            KP_FUZZ_CHECK(name == relTemp + QStringLiteral("/TK310_V1.2.3_KOV.zip"));
    }
    KP_FUZZ_CHECK(!QFileInfo::exists(package));
    KP_FUZZ_CHECK(!QFileInfo::exists(temp + QStringLiteral("/TK310_V1.2.3_KOV")));
    return 0;
}
