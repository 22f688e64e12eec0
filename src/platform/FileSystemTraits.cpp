#include "platform/FileSystemTraits.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

namespace kp {
namespace {

// From linux/magic.h.
constexpr long kMsdosMagic = 0x4d44;
constexpr long kExfatMagic = 0x2011BAB0;
constexpr long kFuseMagic = 0x65735546;

// The type named in the mountinfo line of the mount with device `device`
// ("fuse.fusefat"); empty when none is found.
QString mountTypeOf(dev_t device)
{
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray wanted = QByteArray::number(major(device)) + ':' + QByteArray::number(minor(device));
    // The file is read whole: the kernel fills it as it is read, and a
    // partial read could split a line.
    const QByteArray text = file.readAll();
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 3 || fields[2] != wanted)
            continue;
        const qsizetype separator = fields.indexOf("-");
        if (separator > 0 && separator + 1 < fields.size())
            return QString::fromUtf8(fields[separator + 1]);
    }
    return {};
}

} // namespace

FileSystemTraits FileSystemTraitsOf(const QString& path)
{
    FileSystemTraits traits;
    const QByteArray name = QFile::encodeName(path);
    struct statfs fs { };
    struct stat info { };
    if (::statfs(name.constData(), &fs) != 0 || ::stat(name.constData(), &info) != 0)
        return traits;
    switch (static_cast<long>(fs.f_type)) {
    case kMsdosMagic:
        traits.type = QStringLiteral("vfat");
        traits.stableInodes = false;
        traits.caseInsensitive = true;
        break;
    case kExfatMagic:
        traits.type = QStringLiteral("exfat");
        traits.stableInodes = false;
        traits.caseInsensitive = true;
        break;
    case kFuseMagic: {
        // A FUSE driver hands out node numbers of its own unless told to
        // pass the medium's (which FAT has none of): none are kept.
        traits.type = mountTypeOf(info.st_dev);
        traits.stableInodes = false;
        const bool fat =
            traits.type == u"fuse.fusefat" || traits.type.startsWith(u"fuse.exfat") || traits.type == u"fuseblk";
        traits.caseInsensitive = fat;
        if (traits.type == u"fuse.fusefat")
            traits.renameKeepsShortName = false;
        break;
    }
    default:
        break;
    }
    return traits;
}

} // namespace kp
