// Volumes read from mountinfo text: field decoding, skipped types, mounts
// stacked on one mount point, order, and the difference of two sets.
#include "platform/VolumeSource.h"

#include "card/LocatorTestUtil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using kp::Volume;
using kp::test::MountPoints;

TEST(MountInfoField, DecodesTheKernelsOctalEscapes)
{
    struct Case {
        QByteArray raw;
        QString decoded;
    };
    const Case cases[] = {
        {"/media/anna/REC\\040CARD", QStringLiteral("/media/anna/REC CARD")},
        {"/mnt/tab\\011and\\012newline", QStringLiteral("/mnt/tab\tand\nnewline")},
        {"/mnt/back\\134slash", QStringLiteral("/mnt/back\\slash")},
        // UTF-8 is passed through by the kernel; an escaped byte joins it.
        {"/media/J\xc3\xbcrgen/\\303\\251t\\303\\251", QStringLiteral(u"/media/J\u00fcrgen/\u00e9t\u00e9")},
        // Not an escape: kept as written.
        {"/mnt/a\\04", QStringLiteral("/mnt/a\\04")},
        {"/mnt/a\\9xy", QStringLiteral("/mnt/a\\9xy")},
        {"/mnt/a\\777", QStringLiteral("/mnt/a\\777")},
        {"/mnt/end\\", QStringLiteral("/mnt/end\\")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kp::DecodeMountInfoField(c.raw), c.decoded) << c.raw.constData();
    }
}

TEST(MountInfoParse, KeepsFileSystemsSortedSkipsPseudoOnesAndTakesTheTopMount)
{
    const QByteArray text = "21 27 0:20 / /proc rw,relatime shared:12 - proc proc rw\n"
                            "22 27 0:21 / /sys rw,relatime - sysfs sysfs rw\n"
                            "27 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n"
                            "26 23 0:24 / /dev/pts rw,relatime - devpts devpts rw,mode=600\n"
                            "30 22 0:26 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
                            "31 27 0:30 / /mnt/auto rw - autofs systemd-1 rw,fd=30\n"
                            // No optional fields, then two of them.
                            "90 27 8:33 / /media/anna/REC\\040CARD rw,nosuid - vfat /dev/sdc1 rw,fmask=0022\n"
                            "91 27 8:17 / /media/anna/BACKUP rw shared:40 master:2 - ext4 /dev/sdb1 rw\n"
                            // Mounted twice on one point: the later mount is on top.
                            "92 27 0:50 / /mnt/stack rw - tmpfs first rw\n"
                            "93 92 0:51 / /mnt/stack rw - tmpfs second rw\n"
                            "94 27 0:52 / /dev/shm rw - tmpfs tmpfs rw\n"
                            // Malformed lines: too short, no separator, bad id, relative point.
                            "95 27 0:53 / /mnt/short\n"
                            "96 27 0:54 / /mnt/nodash rw shared:1 tmpfs x rw y z\n"
                            "x7 27 0:55 / /mnt/badid rw - tmpfs x rw\n"
                            "98 27 0:56 / relative rw - tmpfs x rw\n"
                            "\n";
    const QList<Volume> volumes = kp::ParseMountInfo(text);
    EXPECT_EQ(MountPoints(volumes),
              QStringList({"/", "/dev/shm", "/media/anna/BACKUP", "/media/anna/REC CARD", "/mnt/stack"}));

    ASSERT_EQ(volumes.size(), 5);
    EXPECT_EQ(volumes[0].root, "/");
    const Volume& card = volumes[3];
    EXPECT_EQ(card.root, "/media/anna/REC CARD/");
    EXPECT_EQ(card.fsType, "vfat");
    EXPECT_EQ(card.source, "/dev/sdc1");
    EXPECT_EQ(card.mountId, 90);
    EXPECT_EQ(volumes[4].source, "second");
    EXPECT_EQ(volumes[4].mountId, 93);
}

TEST(MountInfoParse, OrderDoesNotDependOnMountOrder)
{
    const QByteArray a = "10 1 0:1 / / rw - ext4 r rw\n"
                         "11 10 0:2 / /media/b rw - ext4 b rw\n"
                         "12 10 0:3 / /media/a rw - ext4 a rw\n";
    const QByteArray b = "10 1 0:1 / / rw - ext4 r rw\n"
                         "12 10 0:3 / /media/a rw - ext4 a rw\n"
                         "11 10 0:2 / /media/b rw - ext4 b rw\n";
    EXPECT_EQ(kp::ParseMountInfo(a), kp::ParseMountInfo(b));
    EXPECT_EQ(MountPoints(kp::ParseMountInfo(a)), QStringList({"/", "/media/a", "/media/b"}));
}

TEST(MountInfoSource, ReadsAFileAndTellsAFailedReadFromAnEmptyTable)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("mountinfo");
    ASSERT_TRUE(kp::test::WriteFile(path, "40 1 0:9 / /media/x\\040y rw - ext4 /dev/x rw\n"));

    QList<Volume> volumes;
    EXPECT_TRUE(kp::MountInfoVolumeSource(path).ReadVolumes(&volumes));
    EXPECT_EQ(MountPoints(volumes), QStringList({"/media/x y"}));

    EXPECT_FALSE(kp::MountInfoVolumeSource(dir.filePath("missing")).ReadVolumes(&volumes));
    EXPECT_TRUE(volumes.isEmpty());

    // The process's own table always has the root file system and no proc.
    const QList<Volume> real = kp::MountInfoVolumeSource().Volumes();
    EXPECT_TRUE(MountPoints(real).contains("/"));
    EXPECT_FALSE(MountPoints(real).contains("/proc"));
}

TEST(VolumeDiff, FindsRemovalsAndArrivalsByMountIdAndMountPoint)
{
    const Volume root = kp::MakeVolume("/", "ext4", 1);
    const Volume cardA = kp::MakeVolume("/media/card", "vfat", 50);
    const Volume cardB = kp::MakeVolume("/media/card", "vfat", 51); // another card, same place
    const Volume usb = kp::MakeVolume("/media/usb", "ext4", 52);

    kp::VolumeDiff same = kp::DiffVolumes({root, cardA}, {root, cardA});
    EXPECT_TRUE(same.removed.isEmpty());
    EXPECT_TRUE(same.arrived.isEmpty());

    kp::VolumeDiff swap = kp::DiffVolumes({root, cardA, usb}, {root, cardB});
    EXPECT_EQ(swap.removed, QList<Volume>({cardA, usb}));
    EXPECT_EQ(swap.arrived, QList<Volume>({cardB}));

    // A mount moved elsewhere keeps its id: it went from one place and came
    // to another.
    const Volume moved = kp::MakeVolume("/media/moved", "vfat", 50);
    kp::VolumeDiff move = kp::DiffVolumes({root, cardA}, {root, moved});
    EXPECT_EQ(move.removed, QList<Volume>({cardA}));
    EXPECT_EQ(move.arrived, QList<Volume>({moved}));

    // Without ids (volumes made up by hand) the mount point decides.
    kp::VolumeDiff byPoint =
        kp::DiffVolumes({kp::MakeVolume("/a"), kp::MakeVolume("/b")}, {kp::MakeVolume("/b"), kp::MakeVolume("/c")});
    EXPECT_EQ(MountPoints(byPoint.removed), QStringList({"/a"}));
    EXPECT_EQ(MountPoints(byPoint.arrived), QStringList({"/c"}));
}
