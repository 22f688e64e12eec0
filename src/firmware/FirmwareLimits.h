#pragma once
// The bounds of one firmware update. The server, the package and the card all
// come from outside, so every quantity the update takes from them has a cap:
// a server that never stops sending, a package that unpacks to gigabytes or a
// card that is too small ends the update with its phase's message instead of
// filling a disk or blocking the program. Tests make them small.

#include <QtGlobal>

#include <chrono>

namespace kp {

struct FirmwareLimits {
    // A name listing is a few hundred bytes; a longer one is not a listing.
    static constexpr qint64 kListingBytes = qint64(1) << 20;
    // Recorder packages are a few megabytes.
    static constexpr qint64 kPackageBytes = qint64(512) << 20;
    // Everything a package unpacks to, in all.
    static constexpr qint64 kUnpackedBytes = qint64(1) << 30;
    // Left free on the temporary folder's disk and, beyond the rounding to
    // its blocks, on the card.
    static constexpr qint64 kSpaceReserve = qint64(4) << 20;

    qint64 listingBytes = kListingBytes;
    qint64 packageBytes = kPackageBytes;
    qint64 unpackedBytes = kUnpackedBytes;
    qint64 spaceReserve = kSpaceReserve;

    std::chrono::milliseconds connectTimeout{std::chrono::seconds(30)};
    // A transfer slower than this for `lowSpeedTime` (or a server that does
    // not answer a command for that long) has stalled.
    long lowSpeedBytesPerSecond = 1024;
    std::chrono::seconds lowSpeedTime{60};
    // The listing and the download together, however slowly the server
    // keeps them alive.
    std::chrono::milliseconds deadline{std::chrono::minutes(30)};
};

} // namespace kp
