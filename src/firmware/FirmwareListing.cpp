/*
 * Cuts the incoming bytes into lines in a bounded buffer that lives across calls, and raises the
 * caller's version for each line that matches.
 */
#include "firmware/FirmwareListing.h"

#include <algorithm>

namespace kp {

void FirmwareListingParser::Feed(const char* data, std::size_t size)
{
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < size; ++i) {
        // The cast makes byte 200 read as -56, so it ends a line too.
        if (static_cast<signed char>(data[i]) >= 32)
            continue;
        // Cannot wrap, since the buffer never exceeds kMaxLine.
        const std::size_t room = kMaxLine - m_line.size();
        m_line.append(data + lineStart, std::min(i - lineStart, room));
        MatchLine();
        lineStart = i + 1;
    }
    const std::size_t room = kMaxLine - m_line.size();
    m_line.append(data + lineStart, std::min(size - lineStart, room));
}

void FirmwareListingParser::Finish()
{
    MatchLine();
}

void FirmwareListingParser::MatchLine()
{
    FirmwareVersion candidate;
    if (MatchFirmwarePackageName(m_line, &candidate))
        RaiseFirmwareVersion(m_best, candidate);
    m_line.clear();
}

} // namespace kp
