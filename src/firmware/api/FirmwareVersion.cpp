/*
 * Reads firmware versions out of package names, orders them and builds names from them again.
 * Matching takes a line apart number by number through one shared position, and raising keeps the
 * greater of two versions. The naming functions share one pattern, so a package and its folder
 * differ only in the suffix.
 */
#include "firmware/api/FirmwareVersion.h"

#include <climits>

namespace kp {
namespace {

constexpr std::string_view kPrefix = "TK310_V";

bool isScanfSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One %d conversion: blanks, an optional sign, at least one digit. A number
// that does not fit an int fails the match: clamped, it would name a package
// the server does not have.
bool scanInt(std::string_view text, std::size_t& at, int& value)
{
    while (at < text.size() && isScanfSpace(text[at]))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    const std::size_t digitsStart = at;
    // The negative side reaches one further: "-2147483648" is accepted, while "2147483648" without
    // the sign is not.
    const long long bound = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    long long magnitude = 0;
    bool fits = true;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        magnitude = magnitude * 10 + (text[at] - '0');
        if (magnitude > bound) {
            fits = false;
            magnitude = bound; // keeps the product in range while the digits run on
        }
        ++at;
    }
    // The position has moved even on failure, so a caller must give up the line rather than try
    // again from there.
    if (at == digitsStart || !fits)
        return false;
    value = static_cast<int>(negative ? -magnitude : magnitude);
    return true;
}

QString nameOf(const FirmwareVersion& v, const char* suffix)
{
    return QStringLiteral("TK310_V%1.%2.%3_KOV%4").arg(v.major).arg(v.minor).arg(v.build).arg(QLatin1String(suffix));
}

} // namespace

// Compares major, then minor, then build as numbers, so 1.10.0 beats 1.9.4. Returns true only when
// the best version changed; an equal candidate gives false.
bool RaiseFirmwareVersion(FirmwareVersion& best, const FirmwareVersion& candidate)
{
    if (candidate.major > best.major) {
        best = candidate;
        return true;
    }
    if (candidate.major != best.major)
        return false;
    if (candidate.minor > best.minor) {
        best.minor = candidate.minor;
        // The build comes along even when it is lower: 1.2.9 raised by 1.3.0 must become 1.3.0,
        // not 1.3.9.
        best.build = candidate.build;
        return true;
    }
    if (candidate.minor == best.minor && candidate.build > best.build) {
        best.build = candidate.build;
        return true;
    }
    return false;
}

bool MatchFirmwarePackageName(std::string_view line, FirmwareVersion* version)
{
    if (!line.starts_with(kPrefix))
        return false;
    std::size_t at = kPrefix.size();
    FirmwareVersion found;
    if (!scanInt(line, at, found.major))
        return false;
    // The size check has to come first, since a line may end right after a number.
    if (at >= line.size() || line[at++] != '.' || !scanInt(line, at, found.minor))
        return false;
    if (at >= line.size() || line[at++] != '.' || !scanInt(line, at, found.build))
        return false;
    // Written only once all three numbers are read, so a failed match leaves the caller's version
    // as it was.
    if (version)
        *version = found;
    return true;
}

QString FirmwarePackageName(const FirmwareVersion& version)
{
    return nameOf(version, ".zip");
}

QString FirmwarePackageFolderName(const FirmwareVersion& version)
{
    return nameOf(version, "");
}

} // namespace kp
