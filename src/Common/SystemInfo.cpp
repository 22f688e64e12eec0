/*
 * Produces short texts that describe the program's version and the operating system. ModuleVersion
 * checks the program link, has ReadEmbeddedVersion search the ELF sections for the version note,
 * and formats the two words it finds. DescribeWindows and DescribeLinux only compose text from the
 * values passed in, while DescribeThisSystem collects the live values from uname and the
 * os-release file and passes them to DescribeLinux. Failures come back as an empty optional, an
 * empty string or "Unknown", not as exceptions thrown here.
 */
#include "Common/SystemInfo.h"

#include "Common/EmbeddedVersion.h"
#include "Common/LogFile.h"

#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <vector>

#include <sys/utsname.h>
#include <unistd.h>

namespace kp::sysinfo {

QString FormatProductVersion(std::uint32_t ms, std::uint32_t ls)
{
    return QStringLiteral("%1.%2.%3.%4").arg(ms >> 16).arg(ms & 0xFFFF).arg(ls >> 16).arg(ls & 0xFFFF);
}

namespace {

// Reads fixed-size integers of the file's byte order.
struct ElfReader {
    // Held by reference, so the file must stay open and outlive the reader.
    QFile& file;
    bool bigEndian;
    bool is64;

    // A short read counts as failure, so callers never decode a partly filled buffer. The sign
    // test rejects 64-bit offsets from the file that turn negative when cast to qint64.
    bool ReadAt(qint64 offset, void* out, qint64 size)
    {
        return offset >= 0 && file.seek(offset) && file.read(static_cast<char*>(out), size) == size;
    }
    // Builds the value by shifting, which makes the result independent of the host's byte order.
    // The bytes 12 34 in a big-endian file are taken from the back: 0x34 first, then 0x12 shifted
    // by 8, giving 0x1234. `size` may be at most 8.
    std::uint64_t Decode(const unsigned char* p, int size) const
    {
        std::uint64_t v = 0;
        for (int i = 0; i < size; ++i)
            v |= std::uint64_t(p[bigEndian ? size - 1 - i : i]) << (8 * i);
        return v;
    }
};

} // namespace

// Handles 32-bit and 64-bit files of either byte order, whatever the host is. Every offset and
// size comes from the file, so each is checked before it is used; a file that does not fit yields
// an empty optional.
std::optional<VersionWords> ReadEmbeddedVersion(const QString& programFile)
{
    QFile file(programFile);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    unsigned char ident[64] = {};
    // 52 bytes is the length of a 32-bit ELF header; the 64-bit one fills all 64. A read error
    // returns -1 and fails the same test. The magic is split into two literals because the 'E'
    // would otherwise be read as part of the hex escape.
    if (file.read(reinterpret_cast<char*>(ident), sizeof ident) < 52 ||
        std::memcmp(ident,
                    "\x7f"
                    "ELF",
                    4) != 0)
        return std::nullopt;
    // Byte 4 gives the class (1 for 32-bit, 2 for 64-bit) and byte 5 the byte order (1 for
    // little-endian, 2 for big-endian). Every later Decode depends on both.
    if ((ident[4] != 1 && ident[4] != 2) || (ident[5] != 1 && ident[5] != 2))
        return std::nullopt;
    ElfReader r{file, ident[5] == 2, ident[4] == 2};

    // Section header table: offset, entry size, count, index of the name table.
    const std::uint64_t shoff = r.is64 ? r.Decode(ident + 0x28, 8) : r.Decode(ident + 0x20, 4);
    const std::uint64_t shentsize = r.Decode(ident + (r.is64 ? 0x3A : 0x2E), 2);
    const std::uint64_t shnum = r.Decode(ident + (r.is64 ? 0x3C : 0x30), 2);
    const std::uint64_t shstrndx = r.Decode(ident + (r.is64 ? 0x3E : 0x32), 2);
    // The size of a section header in each class. Entries in the file may be larger: shentsize is
    // the step from one to the next, and only these first bytes are read.
    const std::uint64_t minEntry = r.is64 ? 64 : 40;
    // A zero offset means the file has no section table, and the name table's index must lie
    // inside the table.
    if (shoff == 0 || shnum == 0 || shnum > 65535 || shentsize < minEntry || shstrndx >= shnum)
        return std::nullopt;

    struct Section {
        std::uint64_t name, offset, size;
    };
    auto readSection = [&](std::uint64_t index, Section* s) {
        unsigned char h[64] = {};
        if (!r.ReadAt(qint64(shoff + index * shentsize), h, qint64(minEntry)))
            return false;
        s->name = r.Decode(h, 4);
        s->offset = r.is64 ? r.Decode(h + 0x18, 8) : r.Decode(h + 0x10, 4);
        s->size = r.is64 ? r.Decode(h + 0x20, 8) : r.Decode(h + 0x14, 4);
        return true;
    };

    Section names{};
    // The 16 MiB ceiling keeps a damaged size field from causing a huge allocation.
    if (!readSection(shstrndx, &names) || names.size == 0 || names.size > (16u << 20))
        return std::nullopt;
    // The extra zero byte ends the last name even when the table in the file lacks its terminator,
    // so strcmp stays inside the buffer.
    std::vector<char> table(names.size + 1, '\0');
    if (!r.ReadAt(qint64(names.offset), table.data(), qint64(names.size)))
        return std::nullopt;

    for (std::uint64_t i = 0; i < shnum; ++i) {
        Section s{};
        // An unreadable header, or a name offset beyond the table, rules out this section only;
        // the search goes on.
        if (!readSection(i, &s) || s.name >= names.size)
            continue;
        if (std::strcmp(table.data() + s.name, kVersionSectionName) != 0 || s.size < sizeof(EmbeddedVersionNote))
            continue;
        unsigned char note[sizeof(EmbeddedVersionNote)];
        // The note starts with an 8-byte marker, followed by two 4-byte words at offsets 8 and 12
        // in the file's byte order. A section with the right name but another marker is passed
        // over.
        if (!r.ReadAt(qint64(s.offset), note, sizeof note) || std::memcmp(note, kVersionMarker, 8) != 0)
            continue;
        return VersionWords{std::uint32_t(r.Decode(note + 8, 4)), std::uint32_t(r.Decode(note + 12, 4))};
    }
    return std::nullopt;
}

QString ModuleVersion(const QString& programLink)
{
    const QString unknown = QStringLiteral("Unknown");
    // The path of the running program; the record is then read through the
    // link itself, which still reaches the running file if it was replaced.
    const QByteArray link = QFile::encodeName(programLink);
    std::vector<char> target(256);
    for (;;) {
        // readlink neither terminates its result nor reports that it was cut, so a completely
        // filled buffer is taken as possibly cut and the call is repeated with 512 bytes, then
        // 1024 and so on. A path that is not a symbolic link fails here and gives "Unknown".
        const ssize_t n = ::readlink(link.constData(), target.data(), target.size());
        if (n < 0) {
            LOG_TRACE("GetModuleFileName failed (%d)\n", errno);
            return unknown;
        }
        if (size_t(n) < target.size())
            break;
        target.resize(target.size() * 2);
    }
    const auto words = ReadEmbeddedVersion(programLink);
    return words ? FormatProductVersion(words->productVersionMS, words->productVersionLS) : unknown;
}

// Composes name, edition, service pack, build and word size, in that order. Version 6.1 with
// product type 1, product info 48, "Service Pack 1", build 7601 and architecture 9 becomes
// "Microsoft Windows 7 Professional Service Pack 1 (build 7601), 64-bit". A record that fails the
// first test gives an empty string, which no real description can be.
QString DescribeWindows(const WindowsVersionRecord& v)
{
    if (!v.queryOk || v.platformId != 2 || v.major <= 4)
        return QString();

    QString d = QStringLiteral("Microsoft ");
    const bool workstation = v.productType == 1;
    auto suite = [&](std::uint16_t bit) { return (v.suiteMask & bit) != 0; };

    if (v.major == 6) {
        // The row is the minor version, the column 0 for a workstation and 1 otherwise. The check
        // on `minor` below keeps the index within the three rows. Names end in a space so that the
        // edition can follow directly.
        static const char* const kNames[3][2] = {{"Windows Vista ", "Windows Server 2008 "},
                                                 {"Windows 7 ", "Windows Server 2008 R2 "},
                                                 {"Windows 8 ", "Windows Server 8 "}};
        if (v.minor <= 2)
            d += QLatin1String(kNames[v.minor][workstation ? 0 : 1]);
        if (v.hasProductInfo && v.productInfoOk) {
            // Stays null for a product type that is not listed, and then no edition is added.
            const char* edition = nullptr;
            switch (v.productInfoType) {
            case 1:
                edition = "Ultimate Edition";
                break;
            case 2:
                edition = "Home Basic Edition";
                break;
            case 3:
                edition = "Home Premium Edition";
                break;
            case 4:
                edition = "Enterprise Edition";
                break;
            case 6:
                edition = "Business Edition";
                break;
            case 7:
                edition = "Standard Edition";
                break;
            case 8:
                edition = "Datacenter Edition";
                break;
            case 9:
                edition = "Small Business Server";
                break;
            case 10:
                edition = "Enterprise Edition";
                break;
            case 11:
                edition = "Starter Edition";
                break;
            case 12:
                edition = "Datacenter Edition (core installation)";
                break;
            case 13:
                edition = "Standard Edition (core installation)";
                break;
            case 14:
                edition = "Enterprise Edition (core installation)";
                break;
            case 15:
                edition = "Enterprise Edition for Itanium-based Systems";
                break;
            case 17:
                edition = "Web Server Edition";
                break;
            case 18:
                edition = "Cluster Server Edition";
                break;
            case 25:
                edition = "Small Business Server Premium Edition";
                break;
            case 48:
                edition = "Professional";
                break;
            default:
                break;
            }
            if (edition)
                d += QLatin1String(edition);
        }
    } else if (v.major == 5 && v.minor == 2) {
        // The order matters, because several conditions can hold at once and the first one
        // decides: serverR2 wins over the suite bits, and those over the workstation test.
        if (v.serverR2 != 0)
            d += QLatin1String("Windows Server 2003 R2, ");
        else if (suite(0x2000))
            d += QLatin1String("Windows Storage Server 2003");
        else if (suite(0x8000))
            d += QLatin1String("Windows Home Server");
        else if (workstation && v.architecture == 9)
            d += QLatin1String("Windows XP Professional x64 Edition");
        else
            d += QLatin1String("Windows Server 2003, ");

        // Editions are added for servers only. The architecture selects the list, and within it
        // the first matching bit wins: a mask of 0x82 on architecture 9 has both 0x80 and 0x2 set
        // and gives "Datacenter x64 Edition".
        if (!workstation) {
            if (v.architecture == 6) {
                if (suite(0x80))
                    d += QLatin1String("Datacenter Edition for Itanium-based Systems");
                else if (suite(0x2))
                    d += QLatin1String("Enterprise Edition for Itanium-based Systems");
            } else if (v.architecture == 9) {
                if (suite(0x80))
                    d += QLatin1String("Datacenter x64 Edition");
                else if (suite(0x2))
                    d += QLatin1String("Enterprise x64 Edition");
                else
                    d += QLatin1String("Standard x64 Edition");
            } else {
                if (suite(0x4000))
                    d += QLatin1String("Compute Cluster Edition");
                else if (suite(0x80))
                    d += QLatin1String("Datacenter Edition");
                else if (suite(0x2))
                    d += QLatin1String("Enterprise Edition");
                else if (suite(0x400))
                    d += QLatin1String("Web Edition");
                else
                    d += QLatin1String("Standard Edition");
            }
        }
    } else if (v.major == 5 && v.minor == 1) {
        d += QLatin1String("Windows XP ");
        d += suite(0x200) ? QLatin1String("Home Edition") : QLatin1String("Professional");
    } else if (v.major == 5 && v.minor == 0) {
        d += QLatin1String("Windows 2000 ");
        // The workstation test comes before the suite bits, so those matter for servers only.
        if (workstation)
            d += QLatin1String("Professional");
        else if (suite(0x80))
            d += QLatin1String("Datacenter Server");
        else if (suite(0x2))
            d += QLatin1String("Advanced Server");
        else
            d += QLatin1String("Server");
    }

    // The separating space is added only together with a service pack, so its absence leaves no
    // double space before the build.
    if (!v.servicePack.isEmpty())
        d += u' ' + v.servicePack;
    d += QStringLiteral(" (build %1)").arg(v.build);
    // Word size is reported from major version 6 on; architectures other than 9 and 0 add nothing.
    if (v.major >= 6) {
        if (v.architecture == 9)
            d += QLatin1String(", 64-bit");
        else if (v.architecture == 0)
            d += QLatin1String(", 32-bit");
    }
    return d;
}

namespace {

// The value of one os-release variable: shell-style quoting, as the file's
// format allows.
QString OsReleaseValue(const QString& text, const QString& key)
{
    const QStringList lines = text.split(u'\n');
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        // Including the '=' keeps a search for VERSION from matching a VERSION_ID line. Comment
        // lines begin with '#' and fail the test as well.
        if (!line.startsWith(key + u'='))
            continue;
        QString value = line.mid(key.size() + 1);
        // The length test keeps a value that is a single quote character from counting as both its
        // opening and closing quote.
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front()) {
            const QChar quote = value.front();
            value = value.mid(1, value.size() - 2);
            if (quote == u'"') {
                QString unescaped;
                for (qsizetype i = 0; i < value.size(); ++i) {
                    // Inside double quotes a backslash is dropped and the character after it kept,
                    // so \" becomes ". A backslash at the very end has nothing to escape and
                    // stays. Single-quoted text is taken literally.
                    if (value[i] == u'\\' && i + 1 < value.size())
                        ++i;
                    unescaped += value[i];
                }
                value = unescaped;
            }
        }
        return value;
    }
    return QString();
}

} // namespace

QString DescribeLinux(const QString& osRelease, const QString& kernelRelease, const QString& machine)
{
    // Falls back in steps: PRETTY_NAME, then NAME with VERSION, then plain "Linux". With an empty
    // osRelease, kernel "6.1.0-18-amd64" and machine "x86_64", the result is "Linux (kernel
    // 6.1.0), 64-bit".
    QString name = OsReleaseValue(osRelease, QStringLiteral("PRETTY_NAME"));
    if (name.isEmpty()) {
        name = OsReleaseValue(osRelease, QStringLiteral("NAME"));
        const QString version = OsReleaseValue(osRelease, QStringLiteral("VERSION"));
        if (!name.isEmpty() && !version.isEmpty())
            name += u' ' + version;
    }
    if (name.isEmpty())
        name = QStringLiteral("Linux"); // the default the os-release format gives

    QString d = name;
    if (!kernelRelease.isEmpty()) {
        // "6.1.0-18-amd64" -> "6.1.0": the version, without the build's suffix.
        static const QRegularExpression version(QStringLiteral("^[0-9]+(\\.[0-9]+)*"));
        const auto m = version.match(kernelRelease);
        // A release that does not begin with a digit has no version to extract and is shown whole.
        d += QStringLiteral(" (kernel %1)").arg(m.hasMatch() ? m.captured(0) : kernelRelease);
    }
    // Anchored at both ends, so the whole machine name must match, as "i686" and "armv7l" do.
    // Names that neither contain "64" nor match here get no word size.
    static const QRegularExpression bits32(QStringLiteral(
        "^(i[3-6]86|x86|arm(v[0-7].*)?|armhf|armel|ppc|powerpc|s390|mips|mipsel|riscv32|sparc|m68k|sh4|hppa|parisc)$"));
    if (machine.contains(QLatin1String("64")))
        d += QLatin1String(", 64-bit");
    else if (bits32.match(machine).hasMatch())
        d += QLatin1String(", 32-bit");
    return d;
}

QString DescribeThisSystem()
{
    struct utsname u { };
    if (::uname(&u) != 0)
        return QString();
    QString osRelease;
    // The first file that opens is used, so the one in /etc takes precedence. If neither opens,
    // the text stays empty and DescribeLinux falls back to "Linux".
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        QFile f(QString::fromLatin1(path));
        if (f.open(QIODevice::ReadOnly)) {
            osRelease = QString::fromUtf8(f.readAll());
            break;
        }
    }
    return DescribeLinux(osRelease, QString::fromUtf8(u.release), QString::fromUtf8(u.machine));
}

} // namespace kp::sysinfo
