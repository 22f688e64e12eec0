// The mount watcher: the difference it reports on a refresh of a mount
// table. A real mount is in MountNamespaceTest.cpp.
#include "platform/MountWatcher.h"

#include "card/LocatorTestUtil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using kp::Volume;
using kp::test::MountPoints;

TEST(MountWatcher, RefreshReportsRemovalsBeforeArrivals)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("mountinfo");
    ASSERT_TRUE(kp::test::WriteFile(path,
                                    "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                    "50 1 8:33 / /media/card rw - vfat /dev/sdc1 rw\n"));
    kp::MountWatcher watcher(path);
    EXPECT_EQ(MountPoints(watcher.CurrentVolumes()), QStringList({"/", "/media/card"}));

    QStringList order;
    QObject::connect(&watcher, &kp::MountWatcher::volumesRemoved,
                     [&](const QList<Volume>& v) { order << "removed:" + MountPoints(v).join(','); });
    QObject::connect(&watcher, &kp::MountWatcher::volumesArrived,
                     [&](const QList<Volume>& v) { order << "arrived:" + MountPoints(v).join(','); });

    watcher.Refresh(); // nothing changed
    EXPECT_TRUE(order.isEmpty());

    // Another card at the same place (new mount id), and a second volume.
    ASSERT_TRUE(kp::test::WriteFile(path,
                                    "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                    "51 1 8:33 / /media/card rw - vfat /dev/sdc1 rw\n"
                                    "52 1 8:49 / /media/usb\\040stick rw - ext4 /dev/sdd1 rw\n"));
    watcher.Refresh();
    EXPECT_EQ(order, QStringList({"removed:/media/card", "arrived:/media/card,/media/usb stick"}));

    // Moved with `mount --move`: the same mount id at another place.
    order.clear();
    ASSERT_TRUE(kp::test::WriteFile(path,
                                    "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                    "51 1 8:33 / /media/moved rw - vfat /dev/sdc1 rw\n"
                                    "52 1 8:49 / /media/usb\\040stick rw - ext4 /dev/sdd1 rw\n"));
    watcher.Refresh();
    EXPECT_EQ(order, QStringList({"removed:/media/card", "arrived:/media/moved"}));

    // A table that cannot be read is no news, not the removal of everything.
    order.clear();
    ASSERT_TRUE(QFile::remove(path));
    watcher.Refresh();
    EXPECT_TRUE(order.isEmpty());
    EXPECT_EQ(watcher.CurrentVolumes().size(), 3);
}
