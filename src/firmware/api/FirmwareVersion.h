#pragma once
// Firmware versions and the names that carry them. Packages on the server are
// named "TK310_V<major>.<minor>.<build>_KOV.zip"; a package unpacks into a
// folder of the same name without ".zip".

#include <QString>

#include <string_view>

namespace kp {

struct FirmwareVersion {
    int major = 0;
    int minor = 0;
    int build = 0;

    friend bool operator==(const FirmwareVersion&, const FirmwareVersion&) = default;
};

// Raises `best` to `candidate` when the candidate is newer, most significant
// number first: a greater major takes all three numbers, a greater minor
// (same major) takes minor and build, a greater build (same major and minor)
// the build. Returns true when `best` changed.
bool RaiseFirmwareVersion(FirmwareVersion& best, const FirmwareVersion& candidate);

// Reads a version from one listing line the way scanf reads
// "TK310_V%d.%d.%d_KOV.zip": the line must start with "TK310_V" and three
// numbers separated by '.' must follow (each may have leading blanks and a
// sign, as %d allows); whatever follows the third number does not matter.
// False when fewer than three numbers are read, or when one of them does not
// fit an int (no such package could be asked for by its name).
bool MatchFirmwarePackageName(std::string_view line, FirmwareVersion* version);

// "TK310_V1.2.3_KOV.zip" and "TK310_V1.2.3_KOV".
QString FirmwarePackageName(const FirmwareVersion& version);
QString FirmwarePackageFolderName(const FirmwareVersion& version);

} // namespace kp
