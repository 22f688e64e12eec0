#pragma once
// Reads the server's name listing as it arrives and keeps the newest package
// version it names.
//
// A byte below 32 when read as a signed 8-bit number (0-31 and 128-255) ends
// a line; each line is matched against the package name. A line split between
// two pieces of the transfer is joined before it is matched, and the text
// after the last line end is matched when the listing is complete.

#include "firmware/api/FirmwareVersion.h"

#include <cstddef>
#include <string>

namespace kp {

class FirmwareListingParser {
public:
    // Raises `best` (kept by the caller across listings) as names arrive.
    explicit FirmwareListingParser(FirmwareVersion& best) : m_best(best) { }

    // One piece of the listing, in transfer order.
    void Feed(const char* data, std::size_t size);
    // The listing is complete: an unterminated last line counts too.
    void Finish();

    // Lines longer than this are cut: a package name with its version is far
    // shorter, and a server that never ends a line must not fill the memory.
    static constexpr std::size_t kMaxLine = 4096;

private:
    void MatchLine();

    FirmwareVersion& m_best;
    std::string m_line;
};

} // namespace kp
