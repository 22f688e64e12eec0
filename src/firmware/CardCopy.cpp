/*
 * Copies a folder tree onto a card, provided the directory at the card's root is still the one
 * recorded when the FirmwareCard was made. CopyFolderOntoCard first lists what to copy and weighs
 * the peak space it takes, so a shortage is found before anything is written. It then goes item by
 * item, checking the card's identity again each time, making folders and replacing files through
 * an atomic write. The first failure ends the copy, and files already finished stay on the card.
 */
#include "firmware/CardCopy.h"

#include "Common/LogFile.h"
#include "platform/AtomicFile.h"
#include "platform/SafePath.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace kp {
namespace {

constexpr qint64 kChunk = 1 << 20;

// One entry of the plan. The relative path is used for making folders, the resolved destination
// for writing and for measuring what is replaced.
struct CopyItem {
    QString source;
    QString relative;
    QString destination;
    bool folder = false;
};

bool copyFileWhole(const QString& source, const QString& destination)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        LOG_TRACE("Cannot read %s: %s", source, in.errorString());
        return false;
    }
    std::vector<char> buffer(kChunk);
    QString error;
    const bool copied = WriteFileAtomically(
        destination,
        [&](QIODevice& out) {
            for (;;) {
                const qint64 got = in.read(buffer.data(), kChunk);
                // A read error must be told apart from the end of the file, or a partly read
                // source would be accepted as complete.
                if (got < 0)
                    return false;
                if (got == 0)
                    return true;
                if (!WriteAll(out, buffer.data(), got))
                    return false;
            }
        },
        &error);
    if (!copied)
        LOG_TRACE("Cannot copy %s to %s: %s", source, destination, error);
    return copied;
}

// Creates the folders of `relative` below `root` one level at a time, so
// that a root that has gone is never made again (its own parent is not
// created either: the first level fails).
bool makeFoldersBelow(const QString& root, const QString& relative)
{
    // Parts are appended directly, so the root has to end in a slash, as FirmwareCard::At
    // arranges. For "a/b" the calls make "a/", then "a/b/".
    QString path = root;
    for (const QString& part : relative.split(u'/', Qt::SkipEmptyParts)) {
        path += part + u'/';
        // A folder that already exists is fine, which lets this run again for each file in it.
        if (::mkdir(QFile::encodeName(path).constData(), 0777) != 0 && errno != EEXIST) {
            LOG_TRACE("Cannot create the card folder %s: %s", path, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
    }
    return true;
}

// What the source holds, in the order of the walk; destinations through a
// link on the card are left out.
std::vector<CopyItem> itemsToCopy(const QString& sourceFolder, const QString& root)
{
    std::vector<CopyItem> items;
    const QDir source(sourceFolder);
    // Hidden and system entries are asked for explicitly, since the iterator would otherwise pass
    // over names such as those starting with a dot.
    QDirIterator it(sourceFolder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink())
            continue; // never made by the extraction; not followed either
        const QString relative = source.relativeFilePath(path);
        const QString destination = ResolveUnderRoot(root, relative);
        if (destination.isEmpty()) {
            LOG_TRACE("Card path %s passes through a link: skipped", relative);
            // Skipping is not a failure: the item is missing from the plan, the space estimate and
            // the progress count alike.
            continue;
        }
        items.push_back({path, relative, destination, info.isDir()});
    }
    return items;
}

// The most the card must hold at any moment of the copy: each new file is
// complete beside the one it replaces before that one goes.
qint64 spaceNeeded(const std::vector<CopyItem>& items, qint64 blockSize)
{
    // Qt reports -1 when the block size is unknown; at least 1 keeps the division valid.
    const qint64 block = std::max<qint64>(blockSize, 1);
    // Rounds up to whole blocks: 5000 bytes in blocks of 4096 take 2 blocks, 8192 bytes.
    const auto onDisk = [block](qint64 size) { return (size + block - 1) / block * block; };
    qint64 inUse = 0;
    qint64 peak = 0;
    for (const CopyItem& item : items) {
        const QFileInfo existing(item.destination);
        if (item.folder) {
            if (!existing.exists())
                inUse += block;
            peak = std::max(peak, inUse);
            continue;
        }
        const qint64 added = onDisk(QFileInfo(item.source).size());
        const qint64 replaced = existing.isFile() ? onDisk(existing.size()) : 0;
        // The peak is taken before the old file's space is given back. Replacing two files of 8192
        // bytes by equal ones peaks at 8192, not 16384, because each swap returns inUse to 0.
        peak = std::max(peak, inUse + added);
        inUse += added - replaced;
    }
    return peak;
}

} // namespace

bool FirmwareCard::Identify(const QString& root, Identity* identity)
{
    struct statx st { };
    if (::statx(AT_FDCWD, QFile::encodeName(root).constData(), 0, STATX_BASIC_STATS | STATX_MNT_ID, &st) != 0 ||
        !S_ISDIR(st.stx_mode))
        return false;
    // Major number in the upper 32 bits, minor in the lower; the cast comes first so the shift
    // happens in 64 bits.
    identity->device = (std::uint64_t(st.stx_dev_major) << 32) | st.stx_dev_minor;
    identity->inode = st.stx_ino;
    // A kernel that does not report mount ids leaves 0 here, and the comparison then rests on
    // device and inode.
    identity->mount = (st.stx_mask & STATX_MNT_ID) ? st.stx_mnt_id : 0;
    return true;
}

FirmwareCard FirmwareCard::At(const QString& root)
{
    FirmwareCard card;
    card.m_root = WithTrailingSlash(root);
    // An empty or unidentifiable root leaves the card unknown, and StillThere then answers false
    // for good.
    card.m_known = !root.isEmpty() && Identify(card.m_root, &card.m_identity);
    return card;
}

// Looks the path up afresh, so a bare mount directory left after an unmount, or another volume
// mounted there, does not match.
bool FirmwareCard::StillThere() const
{
    Identity now;
    return m_known && Identify(m_root, &now) && now == m_identity;
}

bool CopyFolderOntoCard(const QString& sourceFolder, const FirmwareCard& card, const FirmwareProgressReport& progress,
                        qint64 spaceReserve, int* copied)
{
    int done = 0;
    if (copied)
        *copied = 0;
    const QString root = card.Root();
    if (!card.StillThere()) {
        LOG_TRACE("The card at %s is not the one the update began with: nothing copied", root);
        return false;
    }
    const std::vector<CopyItem> items = itemsToCopy(sourceFolder, root);
    const QStorageInfo storage(root);
    const qint64 needed = spaceNeeded(items, storage.blockSize()) + spaceReserve;
    // When the storage cannot be queried the check is passed over, and a full card shows up as a
    // failed write instead.
    if (storage.isValid() && needed > storage.bytesAvailable()) {
        LOG_TRACE("The card at %s has %s bytes free, the firmware needs %s: nothing copied", root,
                  QString::number(storage.bytesAvailable()), QString::number(needed));
        return false;
    }

    const auto files = std::count_if(items.begin(), items.end(), [](const CopyItem& i) { return !i.folder; });
    for (const CopyItem& item : items) {
        // Checked per item because a card may be pulled midway, and later writes could land in the
        // directory beneath its mount point.
        if (!card.StillThere()) {
            LOG_TRACE("The card at %s went away after %d files", root, done);
            return false;
        }
        // A file at the top level has "." as its path and needs no folder.
        const QString folder = item.folder ? item.relative : QFileInfo(item.relative).path();
        if (folder != QLatin1String(".") && !makeFoldersBelow(root, folder))
            return false;
        if (item.folder)
            continue;
        if (!copyFileWhole(item.source, item.destination))
            return false;
        ++done;
        if (copied)
            *copied = done;
        // Reached just after a file is finished, so the divisor is at least 1. Three files report
        // 33, 66 and 100.
        progress.Transfer(static_cast<int>(done * 100 / files));
    }
    return true;
}

} // namespace kp
