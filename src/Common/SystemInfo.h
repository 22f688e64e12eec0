#pragma once
// The pieces of the system-services object that do not depend on the running
// machine, so that they can be tested with any input: the version text, the
// version record in a program file, and the system description rules.

#include <QString>

#include <cstdint>
#include <optional>

namespace kp::sysinfo {

// "major.minor.build.revision" from the two product-version words: the high
// and low halves of the most significant word, then of the least significant.
QString FormatProductVersion(std::uint32_t productVersionMS, std::uint32_t productVersionLS);

struct VersionWords {
    std::uint32_t productVersionMS = 0;
    std::uint32_t productVersionLS = 0;
};

// The version record embedded in an ELF program file (see EmbeddedVersion.h),
// or nothing when the file is not an ELF file or has no record.
std::optional<VersionWords> ReadEmbeddedVersion(const QString& programFile);

// Product version of the program behind `programLink` (normally
// /proc/self/exe), or "Unknown". When the link cannot be read, a trace line
// names the error code.
QString ModuleVersion(const QString& programLink);

// What the description rules of the maker's older desktop platform look at.
struct WindowsVersionRecord {
    bool queryOk = true;          // the version query succeeded
    std::uint32_t platformId = 2; // 2: the NT family
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t build = 0;
    QString servicePack;
    std::uint16_t suiteMask = 0;
    std::uint8_t productType = 1;   // 1: workstation
    std::uint16_t architecture = 0; // 0: x86, 6: Itanium, 9: x64
    bool hasProductInfo = true;     // the edition query exists (major version 6)
    bool productInfoOk = true;      // and succeeded
    std::uint32_t productInfoType = 0;
    int serverR2 = 0; // the server-R2 system metric (version 5.2)
};

// The one-line description those rules give, or empty text.
QString DescribeWindows(const WindowsVersionRecord& v);

// "Debian GNU/Linux 12 (bookworm) (kernel 6.1.0), 64-bit" from the text of
// os-release and the kernel's release and machine names.
QString DescribeLinux(const QString& osRelease, const QString& kernelRelease, const QString& machine);

// The description of the running system.
QString DescribeThisSystem();

} // namespace kp::sysinfo
