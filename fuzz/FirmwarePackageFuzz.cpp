// Fuzz target: a downloaded firmware package, any bytes at all, installed
// from a scratch temporary folder onto a scratch card, twice: once as it is,
// once with the card pulled as soon as the first file has reached it.
//
// Checks, besides the sanitizers' own: nothing is written, changed or
// removed outside the temporary folder and the card (the folders around
// them hold files that must stay as they were); nothing on the card is a
// symbolic link; the temporary folder holds neither the package nor its
// folder afterwards, and never more than the package and the unpacked limit
// while the installation runs; a package that fails leaves the card
// untouched. With the card pulled, its folder is not made again, and what
// reached it is whole: every file is as it was or as the full installation
// leaves it.

#include "FuzzSupport.h"

#include "firmware/FirmwareInstaller.h"

#include <QDir>
#include <QFileInfo>

#include <map>

namespace {

using Snapshot = std::map<QString, QByteArray>;

// A small limit, so that packages that expand beyond it are cheap to find.
constexpr qint64 kUnpackedLimit = 1 << 20;

// Everything below `folder`: relative path -> bytes (folders and links
// marked as such).
Snapshot Take(const QString& folder)
{
    Snapshot files;
    for (const QString& name : kpfuzz::FilesBelow(folder)) {
        const QFileInfo info(folder + u'/' + name);
        files[name] = info.isSymLink() ? "link:" + QFile::encodeName(info.symLinkTarget())
            : info.isDir()             ? QByteArray("folder")
                                       : kpfuzz::ReadFile(info.filePath());
    }
    return files;
}

qint64 BytesBelow(const QString& folder)
{
    qint64 total = 0;
    for (const QString& name : kpfuzz::FilesBelow(folder))
        total += QFileInfo(folder + u'/' + name).size();
    return total;
}

bool Below(const QString& path, const QString& folder)
{
    return path == folder || path.startsWith(folder + u'/');
}

// Watches the installation: how much the temporary folder holds, and pulls
// the card once the first file has reached it when asked to.
class Watch : public kp::Progress {
public:
    Watch(QString temp, QString card, QString moved, bool pull)
        : m_temp(std::move(temp))
        , m_card(std::move(card))
        , m_moved(std::move(moved))
        , m_pull(pull)
        , m_cardBefore(Take(m_card))
    { }
    void SetPos(int) override
    {
        most = std::max(most, BytesBelow(m_temp));
        if (m_pull && !pulled && Take(m_card) != m_cardBefore)
            pulled = QDir().rename(m_card, m_moved);
    }
    void PumpPendingMessages() override { }
    void SetStatusText(const QString&) override { }
    bool IsCancelled() const override { return false; }
    void EnableCancel(bool) override { }

    qint64 most = 0;
    bool pulled = false;

private:
    QString m_temp, m_card, m_moved;
    bool m_pull;
    Snapshot m_cardBefore;
};

struct Run {
    kp::InstallOutcome outcome;
    Snapshot before, after;
    bool pulled;
};

// root/outside.txt and root/a/outside.txt stand for the user's files; the
// temporary folder sits a few levels down so that "../" names have
// something to reach.
Run Install(const QByteArray& input, bool pull)
{
    const QString root = kpfuzz::ScratchFolder();
    const QString temp = root + QStringLiteral("/a/b/c/tmp");
    const QString card = root + QStringLiteral("/a/card");
    kpfuzz::EmptyFolder(root);
    QDir().mkpath(temp);
    QDir().mkpath(card);
    kpfuzz::WriteFile(root + QStringLiteral("/outside.txt"), "user data");
    kpfuzz::WriteFile(root + QStringLiteral("/a/outside.txt"), "user data");
    kpfuzz::WriteFile(card + QStringLiteral("/CallLog.dat"), QByteArray(128, '\1'));
    const QString package = temp + QStringLiteral("/TK310_V1.2.3_KOV.zip");
    kpfuzz::WriteFile(package, input);

    Run run;
    run.before = Take(root);
    Watch watch(temp, card, root + QStringLiteral("/a/pulled"), pull);
    kp::FirmwareLimits limits;
    limits.unpackedBytes = kUnpackedLimit;
    limits.spaceReserve = 0;
    run.outcome = kp::InstallFirmwarePackage(package, temp + u'/', {1, 2, 3}, kp::FirmwareCard::At(card + u'/'),
                                             kp::FirmwareProgressReport(&watch, QString()), limits);
    run.after = Take(root);
    run.pulled = watch.pulled;

    KP_FUZZ_CHECK(watch.most <= input.size() + kUnpackedLimit);
    KP_FUZZ_CHECK(!QFileInfo::exists(package));
    KP_FUZZ_CHECK(!QFileInfo::exists(temp + QStringLiteral("/TK310_V1.2.3_KOV")));
    return run;
}

const QString kTemp = QStringLiteral("a/b/c/tmp");
const QString kCard = QStringLiteral("a/card");
const QString kPulled = QStringLiteral("a/pulled");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input = kpfuzz::Bytes(data, size);

    const Run whole = Install(input, false);
    const bool installed = whole.outcome == kp::InstallOutcome::Installed;
    for (const auto& [name, bytes] : whole.after) {
        const auto old = whole.before.find(name);
        if (old != whole.before.end() && old->second == bytes)
            continue;
        // New or changed: only inside the temporary folder or on the card.
        KP_FUZZ_CHECK(Below(name, kTemp) || Below(name, kCard));
        KP_FUZZ_CHECK(!Below(name, kCard) || !bytes.startsWith("link:"));
        if (!installed)
            KP_FUZZ_CHECK(!Below(name, kCard));
    }
    for (const auto& [name, bytes] : whole.before) {
        // Gone: only the package itself, never the user's files around it.
        if (!whole.after.count(name))
            KP_FUZZ_CHECK(name == kTemp + QStringLiteral("/TK310_V1.2.3_KOV.zip"));
    }

    const Run pulled = Install(input, true);
    if (!pulled.pulled)
        return 0; // nothing reached the card
    KP_FUZZ_CHECK(!QFileInfo::exists(kpfuzz::ScratchFolder() + u'/' + kCard));
    for (const auto& [name, bytes] : pulled.after) {
        if (Below(name, kPulled)) {
            // Each file on the pulled card: as before, or as a whole
            // installation leaves it.
            const QString onCard = kCard + name.mid(kPulled.size());
            const auto old = pulled.before.find(onCard);
            const auto full = whole.after.find(onCard);
            KP_FUZZ_CHECK((old != pulled.before.end() && old->second == bytes) ||
                          (full != whole.after.end() && full->second == bytes));
            continue;
        }
        const auto old = pulled.before.find(name);
        KP_FUZZ_CHECK(Below(name, kTemp) || (old != pulled.before.end() && old->second == bytes));
    }
    return 0;
}
