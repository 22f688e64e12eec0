// Fuzz target: the mount table as the kernel writes it (but anything at
// all), parsed into volumes, diffed against a changed table, and put through
// the card locator's removal decision.
//
// Checks, besides the sanitizers' own: every volume has an absolute mount
// point and the root that belongs to it; mount points are unique and sorted;
// a table diffed with itself shows no change, and diffed with an empty one
// shows every volume gone; a card on a removed volume counts as removed.

#include "FuzzSupport.h"

#include "card/CardLocator.h"
#include "platform/VolumeSource.h"

#include <QSet>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input = kpfuzz::Bytes(data, size);
    (void)kp::DecodeMountInfoField(input);

    const QList<kp::Volume> volumes = kp::ParseMountInfo(input);
    QSet<QString> mountPoints;
    for (qsizetype i = 0; i < volumes.size(); ++i) {
        const kp::Volume& v = volumes[i];
        KP_FUZZ_CHECK(v.mountPoint.startsWith(u'/'));
        KP_FUZZ_CHECK(v.root == kp::DriveRootOf(v.mountPoint) && v.root.endsWith(u'/'));
        KP_FUZZ_CHECK(!kp::IsPseudoFileSystem(v.fsType));
        KP_FUZZ_CHECK(!mountPoints.contains(v.mountPoint));
        mountPoints.insert(v.mountPoint);
        if (i > 0)
            KP_FUZZ_CHECK(volumes[i - 1].mountPoint < v.mountPoint);
        KP_FUZZ_CHECK(kp::IsCardInUseRemoved({v}, v.root));
        KP_FUZZ_CHECK(kp::IsCardInUseRemoved({v}, v.root + QStringLiteral("Backup/")));
        KP_FUZZ_CHECK(!kp::IsCardInUseRemoved({v}, QString()));
    }

    const kp::VolumeDiff same = kp::DiffVolumes(volumes, volumes);
    KP_FUZZ_CHECK(same.removed.isEmpty() && same.arrived.isEmpty());
    const kp::VolumeDiff gone = kp::DiffVolumes(volumes, {});
    KP_FUZZ_CHECK(gone.removed.size() == volumes.size() && gone.arrived.isEmpty());

    // The table after a change: the first half of the lines, as when mounts
    // go away (or, read the other way round, arrive).
    const QList<QByteArray> lines = input.split('\n');
    const QByteArray firstHalf = lines.mid(0, lines.size() / 2).join('\n');
    const QList<kp::Volume> before = kp::ParseMountInfo(firstHalf);
    const kp::VolumeDiff change = kp::DiffVolumes(before, volumes);
    KP_FUZZ_CHECK(change.removed.size() <= before.size() && change.arrived.size() <= volumes.size());
    for (const kp::Volume& v : change.removed)
        KP_FUZZ_CHECK(kp::IsCardInUseRemoved(change.removed, v.root));
    return 0;
}
