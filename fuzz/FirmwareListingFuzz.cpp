// Fuzz target: the firmware server's name listing, which arrives in pieces
// of any size. The same bytes are fed whole, split at every position, a byte
// at a time and in pieces of sizes the input itself picks.
//
// Checks, besides the sanitizers' own: the newest version found does not
// depend on how the listing was cut into pieces; it never goes down from
// where it started; and it only moves when the listing names a package.

#include "FuzzSupport.h"

#include "firmware/FirmwareListing.h"
#include "firmware/FirmwareTransfer.h"

#include <string_view>
#include <vector>

namespace {

// Listings above this size are skipped: the split at every position makes
// each run quadratic in the size.
constexpr std::size_t kMaxListing = 2048;

kp::FirmwareVersion Parse(const kp::FirmwareVersion& start, const char* data, std::size_t size,
                          const std::vector<std::size_t>& cuts)
{
    kp::FirmwareVersion best = start;
    kp::FirmwareListingParser parser(best);
    kp::FirmwareTransfer::ListingSink sink{parser, kp::FirmwareLimits::kListingBytes};
    // Each piece through the transfer's own callback, from a buffer of its
    // own, so that reading past a piece is caught.
    auto feed = [&sink](const char* piece, std::size_t length) {
        std::vector<char> buffer(piece, piece + length);
        KP_FUZZ_CHECK(kp::FirmwareTransfer::ParseFirmwareListing(buffer.data(), 1, length, &sink) == length);
    };
    std::size_t from = 0;
    for (const std::size_t cut : cuts) {
        feed(data + from, cut - from);
        from = cut;
    }
    feed(data + from, size - from);
    parser.Finish();
    return best;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    if (size > kMaxListing)
        return 0;
    const char* data = reinterpret_cast<const char*>(bytes);

    for (const kp::FirmwareVersion& start : {kp::FirmwareVersion{0, 0, 0}, kp::FirmwareVersion{1, 10, 2}}) {
        const kp::FirmwareVersion whole = Parse(start, data, size, {});
        kp::FirmwareVersion found = whole;
        KP_FUZZ_CHECK(!kp::RaiseFirmwareVersion(found, start)); // never below the start
        if (!(whole == start))
            KP_FUZZ_CHECK(std::string_view(data, size).find("TK310_V") != std::string_view::npos);

        for (std::size_t cut = 0; cut <= size; ++cut)
            KP_FUZZ_CHECK(Parse(start, data, size, {cut}) == whole);

        std::vector<std::size_t> everyByte;
        for (std::size_t at = 1; at < size; ++at)
            everyByte.push_back(at);
        KP_FUZZ_CHECK(Parse(start, data, size, everyByte) == whole);

        // Pieces whose sizes come from the listing's own bytes.
        std::vector<std::size_t> pieces;
        for (std::size_t at = 0, i = 0; i < size; ++i) {
            at += 1 + bytes[i] % 37;
            if (at >= size)
                break;
            pieces.push_back(at);
        }
        KP_FUZZ_CHECK(Parse(start, data, size, pieces) == whole);
    }
    return 0;
}
