/*
 * Reads the kernel's mount table and turns it into a sorted list of volumes, one for each mount
 * point. Text goes line by line through the field parser, which undoes the escapes, and pseudo
 * file systems are dropped on the way. Two such lists can then be compared to learn which volumes
 * came and went; the mount id tells a new mount from an old one at the same place.
 */
#include "platform/VolumeSource.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace kp {

QString DriveRootOf(const QString& mountPoint)
{
    // The file-system root "/" already ends in a slash and stays as it is; "/mnt" becomes "/mnt/".
    if (mountPoint.endsWith(u'/'))
        return mountPoint;
    return mountPoint + u'/';
}

Volume MakeVolume(const QString& mountPoint, const QString& fsType, int mountId)
{
    Volume v;
    v.mountPoint = mountPoint;
    v.root = DriveRootOf(mountPoint);
    v.fsType = fsType;
    v.mountId = mountId;
    return v;
}

bool IsPseudoFileSystem(const QString& fsType)
{
    static const QSet<QString> kPseudo = {
        QStringLiteral("autofs"),     QStringLiteral("binfmt_misc"), QStringLiteral("bpf"),
        QStringLiteral("cgroup"),     QStringLiteral("cgroup2"),     QStringLiteral("configfs"),
        QStringLiteral("debugfs"),    QStringLiteral("devpts"),      QStringLiteral("devtmpfs"),
        QStringLiteral("efivarfs"),   QStringLiteral("fusectl"),     QStringLiteral("hugetlbfs"),
        QStringLiteral("mqueue"),     QStringLiteral("nfsd"),        QStringLiteral("nsfs"),
        QStringLiteral("proc"),       QStringLiteral("pstore"),      QStringLiteral("rpc_pipefs"),
        QStringLiteral("securityfs"), QStringLiteral("selinuxfs"),   QStringLiteral("sysfs"),
        QStringLiteral("tracefs"),
    };
    return kPseudo.contains(fsType);
}

bool IsRemoteFileSystem(const QString& fsType)
{
    static const QSet<QString> kRemote = {
        QStringLiteral("9p"),     QStringLiteral("afs"),      QStringLiteral("ceph"), QStringLiteral("cifs"),
        QStringLiteral("coda"),   QStringLiteral("davfs"),    QStringLiteral("gfs2"), QStringLiteral("glusterfs"),
        QStringLiteral("lustre"), QStringLiteral("ncpfs"),    QStringLiteral("nfs"),  QStringLiteral("nfs4"),
        QStringLiteral("ocfs2"),  QStringLiteral("orangefs"), QStringLiteral("smb3"), QStringLiteral("smbfs"),
        QStringLiteral("vboxsf"), QStringLiteral("virtiofs"),
    };
    // FUSE file systems name their kind after "fuse."; these reach the
    // network. (A FUSE file system on a local disk, such as exFAT or NTFS on
    // a card, is "fuseblk".)
    static const QSet<QString> kRemoteFuse = {
        QStringLiteral("afpfs"),     QStringLiteral("blobfuse"),    QStringLiteral("ceph-fuse"),
        QStringLiteral("curlftpfs"), QStringLiteral("davfs"),       QStringLiteral("gcsfuse"),
        QStringLiteral("glusterfs"), QStringLiteral("goofys"),      QStringLiteral("gvfsd-fuse"),
        QStringLiteral("juicefs"),   QStringLiteral("lizardfs"),    QStringLiteral("mfs"),
        QStringLiteral("rclone"),    QStringLiteral("s3fs"),        QStringLiteral("smbnetfs"),
        QStringLiteral("sshfs"),     QStringLiteral("vmhgfs-fuse"),
    };
    // The five characters of "fuse." are cut off before the lookup, so "fuse.sshfs" is looked up
    // as "sshfs". A FUSE kind that is not listed counts as local, as does a plain "fuse" or
    // "fuseblk", which falls through to the other set.
    if (fsType.startsWith(QLatin1String("fuse.")))
        return kRemoteFuse.contains(fsType.mid(5));
    return kRemote.contains(fsType);
}

static bool IsOctal(char c)
{
    return c >= '0' && c <= '7';
}

// Undoes the octal escapes of a mount table field. The work is done on bytes and the name is
// decoded only at the end, because a character of several bytes must be complete before it can be
// decoded.
QString DecodeMountInfoField(const QByteArray& field)
{
    QByteArray bytes;
    bytes.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field.at(i);
        // A backslash counts as an escape only with three octal digits after it; otherwise it is
        // copied as an ordinary byte.
        if (c == '\\' && i + 3 < field.size() && IsOctal(field.at(i + 1)) && IsOctal(field.at(i + 2)) &&
            IsOctal(field.at(i + 3))) {
            // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a space. "\777" would be 511, which does not
            // fit a byte, so its four characters stay as they are.
            const int value = (field.at(i + 1) - '0') * 64 + (field.at(i + 2) - '0') * 8 + (field.at(i + 3) - '0');
            if (value <= 0xFF) {
                bytes.append(static_cast<char>(value));
                // Skips the three digits; the loop's own step moves past the backslash.
                i += 3;
                continue;
            }
        }
        bytes.append(c);
    }
    return QFile::decodeName(bytes);
}

// One line: "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw".
// Fields are separated by single spaces (spaces inside a field are escaped);
// any number of optional fields precede the lone "-".
static bool ParseLine(const QByteArray& line, Volume* out)
{
    const QList<QByteArray> fields = line.split(' ');
    // Ten is the count without optional fields: six fixed ones, the dash, then type, source and
    // options.
    if (fields.size() < 10)
        return false;
    qsizetype dash = -1;
    // The search starts at 6, the first place the dash can stand, so that a mount point named "-"
    // is not taken for it. In the example above the dash is at 7, the type at 8 and the source at
    // 9.
    for (qsizetype i = 6; i < fields.size(); ++i) {
        if (fields.at(i) == "-") {
            dash = i;
            break;
        }
    }
    if (dash < 0 || dash + 2 >= fields.size())
        return false;
    bool ok = false;
    const int id = fields.at(0).toInt(&ok);
    if (!ok)
        return false;
    const QString mountPoint = DecodeMountInfoField(fields.at(4));
    if (!mountPoint.startsWith(u'/'))
        return false;
    *out = MakeVolume(mountPoint, DecodeMountInfoField(fields.at(dash + 1)), id);
    out->source = DecodeMountInfoField(fields.at(dash + 2));
    return true;
}

QList<Volume> ParseMountInfo(const QByteArray& text)
{
    QList<Volume> volumes;
    QHash<QString, qsizetype> indexByMountPoint;
    for (const QByteArray& line : text.split('\n')) {
        Volume v;
        if (line.isEmpty() || !ParseLine(line, &v) || IsPseudoFileSystem(v.fsType))
            continue;
        // Mounted over: the later line is the mount on top, the one a path
        // below this mount point reaches.
        const auto it = indexByMountPoint.constFind(v.mountPoint);
        // The newer mount takes over the slot of the older one, so the stored indexes stay valid
        // and a mount point is listed once. The sort has to wait until the loop is done, since it
        // moves the entries.
        if (it != indexByMountPoint.constEnd()) {
            volumes[it.value()] = v;
        } else {
            indexByMountPoint.insert(v.mountPoint, volumes.size());
            volumes.append(v);
        }
    }
    std::stable_sort(volumes.begin(), volumes.end(),
                     [](const Volume& a, const Volume& b) { return a.mountPoint < b.mountPoint; });
    return volumes;
}

// Tells whether two entries mean the same mount. A negative id stands for unknown and matches any
// id, which leaves the mount point alone to decide.
static bool SameVolume(const Volume& a, const Volume& b)
{
    if (a.mountPoint != b.mountPoint)
        return false;
    return a.mountId < 0 || b.mountId < 0 || a.mountId == b.mountId;
}

static bool Contains(const QList<Volume>& list, const Volume& v)
{
    return std::any_of(list.begin(), list.end(), [&](const Volume& w) { return SameVolume(v, w); });
}

// Compares both ways. When a card is swapped at the same mount point and the id goes from 36 to
// 41, the old volume is in removed and the new one in arrived. Other changes, such as a different
// source under the same id, are not reported.
VolumeDiff DiffVolumes(const QList<Volume>& before, const QList<Volume>& after)
{
    VolumeDiff diff;
    for (const Volume& v : before) {
        if (!Contains(after, v))
            diff.removed.append(v);
    }
    for (const Volume& v : after) {
        if (!Contains(before, v))
            diff.arrived.append(v);
    }
    return diff;
}

QString MountInfoVolumeSource::DefaultPath()
{
    return QStringLiteral("/proc/self/mountinfo");
}

MountInfoVolumeSource::MountInfoVolumeSource(QString mountInfoPath) : m_path(std::move(mountInfoPath)) { }

// A failed read looks like an empty list here; callers that must tell the two apart use
// ReadVolumes.
QList<Volume> MountInfoVolumeSource::Volumes() const
{
    QList<Volume> volumes;
    ReadVolumes(&volumes);
    return volumes;
}

bool MountInfoVolumeSource::ReadVolumes(QList<Volume>* volumes) const
{
    // Cleared before anything can fail, so after a false return the list is empty and holds no
    // stale volumes.
    volumes->clear();
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Files under /proc report size 0; readAll reads until the end anyway.
    const QByteArray text = file.readAll();
    // An error part-way through would leave a shortened table, and the volumes missing from it
    // would look removed; the partial text is therefore discarded.
    if (file.error() != QFileDevice::NoError)
        return false;
    *volumes = ParseMountInfo(text);
    return true;
}

} // namespace kp
