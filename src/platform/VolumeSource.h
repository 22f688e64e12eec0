#pragma once
// Mounted volumes: what stands in for drive letters. Every mounted file
// system that could hold a user's files is a volume; its drive root is the
// mount point followed by '/'.
//
// Order: volumes are sorted by mount point (plain code-unit comparison of the
// decoded path), so the same set of mounts always gives the same order,
// whatever order they were mounted in. The root file system "/" comes first.
//
// Skipped: kernel pseudo file systems whose content the kernel makes up and
// which can never hold a card's files (proc, sysfs, cgroup, devpts, ...; the
// list is IsPseudoFileSystem), and autofs trigger points, because looking at
// one may start a mount (possibly of a dead network share) and the real file
// system appears as its own entry once it is mounted. Everything else counts,
// tmpfs and network file systems included: a user may import a log from
// anywhere, and the volume of such a root must be seen going. Only the search
// for a card passes network file systems by (IsRemoteFileSystem).

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

#include <utility>

namespace kp {

struct Volume {
    QString mountPoint; // absolute, decoded: "/media/anna/REC CARD"
    QString root;       // mountPoint followed by '/': "/media/anna/REC CARD/"; "/" for the root file system
    QString fsType;     // "vfat", "ext4", "tmpfs", ...
    QString source;     // the mounted device or source: "/dev/sdb1"
    int mountId = -1;   // the kernel's unique mount id; -1 when not known (volumes made up by tests)

    friend bool operator==(const Volume&, const Volume&) = default;
};

// The drive root of a mount point: the mount point followed by '/', without
// doubling a trailing '/'.
QString DriveRootOf(const QString& mountPoint);

// A volume made from a mount point alone (tests, and callers that know no
// more).
Volume MakeVolume(const QString& mountPoint, const QString& fsType = QString(), int mountId = -1);

// True for file system types that are skipped (see above).
bool IsPseudoFileSystem(const QString& fsType);

// True for network file systems (NFS, SMB, 9p, sshfs and the other network
// FUSE types, ...). A card is always local, and looking at a share whose
// server has gone can block for as long as the mount's own time-out, so the
// search for a card never probes them.
bool IsRemoteFileSystem(const QString& fsType);

// Undoes the octal escapes the kernel writes into mountinfo fields ("\040"
// for a space, "\011" tab, "\012" newline, "\134" backslash) and decodes the
// bytes as a file name. A backslash not followed by three octal digits is
// kept as it is.
QString DecodeMountInfoField(const QByteArray& field);

// Parses the text of a mountinfo file into volumes: skipped types left out,
// a mount point mounted over several times given once (the topmost mount,
// which is the one visible), sorted as described above. Malformed lines are
// ignored.
QList<Volume> ParseMountInfo(const QByteArray& text);

// The difference between two volume sets. A volume is identified by its mount
// point and, when both sides know it, its mount id: a card swapped at the same
// mount point between two looks is a removal and an arrival, and so is a mount
// moved to another place (`mount --move` keeps its id). Both lists keep the
// order of the set they come from.
struct VolumeDiff {
    QList<Volume> removed; // in `before`, not in `after`
    QList<Volume> arrived; // in `after`, not in `before`
};
VolumeDiff DiffVolumes(const QList<Volume>& before, const QList<Volume>& after);

// Where volumes come from. An interface, so that tests and the main window's
// tests can feed volumes of their own.
class VolumeSource {
public:
    virtual ~VolumeSource() = default;
    // The volumes mounted now, in the stable order described above.
    virtual QList<Volume> Volumes() const = 0;
};

// The real source: reads the process's mountinfo file at each call.
class MountInfoVolumeSource : public VolumeSource {
public:
    static QString DefaultPath(); // "/proc/self/mountinfo"

    explicit MountInfoVolumeSource(QString mountInfoPath = DefaultPath());
    QList<Volume> Volumes() const override; // empty when the file cannot be read
    // As Volumes, but tells a file that cannot be read from an empty table.
    bool ReadVolumes(QList<Volume>* volumes) const;

    const QString& Path() const { return m_path; }

private:
    QString m_path;
};

// A fixed list of volumes, returned as given (tests).
class ListVolumeSource : public VolumeSource {
public:
    ListVolumeSource() = default;
    explicit ListVolumeSource(QList<Volume> volumes) : m_volumes(std::move(volumes)) { }
    QList<Volume> Volumes() const override { return m_volumes; }

private:
    QList<Volume> m_volumes;
};

} // namespace kp

Q_DECLARE_METATYPE(kp::Volume)
