// Package names, version order and the listing parser.
#include "firmware/api/FirmwareUpdateService.h"
#include "firmware/api/FirmwareVersion.h"
#include "firmware/FirmwareListing.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

using kp::FirmwareVersion;

namespace {

// Tables of literal inputs drive the functions that recognise and build package names, read the
// TLS setting and order versions, and the parser that finds the newest package in a directory
// listing. The listing tests go through parseInPieces, which cuts the text into chunks as a
// network would and returns the best version found. That parser accepts a line by the same name
// rules the first table spells out and keeps a version by the same order the raise table checks,
// so a change to either shows up in both places.
struct NameCase {
    const char* line;
    bool matches;
    FirmwareVersion version;
};

TEST(FirmwarePackageName, MatchesLikeScanf)
{
    const NameCase cases[] = {
        {"TK310_V1.2.3_KOV.zip", true, {1, 2, 3}},
        {"TK310_V1.10.2_KOV.zip", true, {1, 10, 2}},
        {"TK310_V1.2.3_KOV.zip.sig", true, {1, 2, 3}}, // what follows the third number plays no part
        {"TK310_V1.2.3", true, {1, 2, 3}},
        {"TK310_V1.2.3x", true, {1, 2, 3}},
        {"TK310_V 1. 2. 3_KOV.zip", true, {1, 2, 3}}, // %d skips blanks
        {"TK310_V+1.-2.3_KOV.zip", true, {1, -2, 3}}, // and takes a sign
        {"TK310_V007.08.09_KOV.zip", true, {7, 8, 9}},
        {"TK310_V2147483647.1.1_KOV.zip", true, {INT_MAX, 1, 1}},
        {"TK310_V-2147483648.1.1_KOV.zip", true, {INT_MIN, 1, 1}},
        // A number an int cannot hold names no package that could be asked
        // for: not a package name at all.
        {"TK310_V2147483648.0.0_KOV.zip", false, {}},
        {"TK310_V-2147483649.0.0_KOV.zip", false, {}},
        {"TK310_V1.99999999999.0_KOV.zip", false, {}},
        {"TK310_V1.0.99999999999999999999999_KOV.zip", false, {}},
        {" TK310_V1.2.3_KOV.zip", false, {}}, // leading blank
        {"tk310_V1.2.3_KOV.zip", false, {}},
        {"XTK310_V1.2.3_KOV.zip", false, {}},
        {"TK320_V1.2.3_KOV.zip", false, {}},
        {"TK310_V1.2_KOV.zip", false, {}},
        {"TK310_V1..3_KOV.zip", false, {}},
        {"TK310_V1.2.", false, {}},
        {"TK310_V1,2,3_KOV.zip", false, {}},
        {"TK310_V", false, {}},
        {"", false, {}},
    };
    for (const NameCase& c : cases) {
        // No row expects -7, so a matcher that stores the first numbers before failing on a later
        // one, as in "TK310_V1.2_KOV.zip", is caught by the check for an untouched version.
        FirmwareVersion version{-7, -7, -7};
        EXPECT_EQ(kp::MatchFirmwarePackageName(c.line, &version), c.matches) << c.line;
        if (c.matches) {
            EXPECT_EQ(version, c.version) << c.line;
        } else {
            EXPECT_EQ(version, (FirmwareVersion{-7, -7, -7})) << c.line << ": untouched";
        }
    }
}

// `best` is changed in place by the call; `result` is what it must hold afterwards, whether or not
// the candidate won.
struct RaiseCase {
    FirmwareVersion best;
    FirmwareVersion candidate;
    FirmwareVersion result;
};

// The setting's words; an empty one is the default, a mistyped one the safe
// reading.
TEST(FirmwareTlsSetting, WordsAndTheSafeReadingOfAnyOther)
{
    using Tls = kp::FirmwareTls;
    const struct {
        const char* text;
        Tls tls;
        bool known;
    } cases[] = {
        {"", Tls::Try, true},    {"try", Tls::Try, true},           {" Require ", Tls::Require, true},
        {"OFF", Tls::Off, true}, {"requried", Tls::Require, false}, {"yes", Tls::Require, false},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected flag, so a parser that never writes it fails on
        // every row.
        bool known = !c.known;
        EXPECT_EQ(kp::ParseFirmwareTls(QString::fromLatin1(c.text), &known), c.tls) << c.text;
        EXPECT_EQ(known, c.known) << c.text;
    }
}

TEST(FirmwareVersionOrder, MostSignificantFirst)
{
    const RaiseCase cases[] = {
        {{1, 2, 10}, {1, 10, 2}, {1, 10, 2}}, // numbers, not text
        {{1, 10, 2}, {1, 2, 10}, {1, 10, 2}}, {{0, 0, 0}, {0, 3, 4}, {0, 3, 4}},  {{1, 9, 9}, {2, 0, 0}, {2, 0, 0}},
        {{2, 0, 0}, {1, 9, 9}, {2, 0, 0}},    {{1, 2, 3}, {1, 2, 4}, {1, 2, 4}},  {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}},
        {{1, 2, 3}, {1, 3, 0}, {1, 3, 0}},    {{0, 0, 0}, {-1, 5, 5}, {0, 0, 0}},
    };
    for (const RaiseCase& c : cases) {
        FirmwareVersion best = c.best;
        const bool changed = kp::RaiseFirmwareVersion(best, c.candidate);
        EXPECT_EQ(best, c.result);
        // The return value must be true only when `best` really moved: an equal candidate (1.2.3
        // against 1.2.3) or a lower one (-1.5.5 against 0.0.0) gives false.
        EXPECT_EQ(changed, !(c.result == c.best));
    }
}

TEST(FirmwarePackageName, NamesFromVersion)
{
    EXPECT_EQ(kp::FirmwarePackageName({1, 10, 2}), QStringLiteral("TK310_V1.10.2_KOV.zip"));
    EXPECT_EQ(kp::FirmwarePackageFolderName({1, 10, 2}), QStringLiteral("TK310_V1.10.2_KOV"));
}

// The parser works on the local `best` it is given, so the result can be read from there after
// Finish. `pieceSize` must be above zero or the loop would never advance.
FirmwareVersion parseInPieces(const std::string& listing, std::size_t pieceSize, FirmwareVersion best = {})
{
    kp::FirmwareListingParser parser(best);
    for (std::size_t at = 0; at < listing.size(); at += pieceSize)
        parser.Feed(listing.data() + at, std::min(pieceSize, listing.size() - at));
    // Needed before reading `best`: a last line with no line end is counted only here.
    parser.Finish();
    return best;
}

TEST(FirmwareListing, PicksTheNewestWhateverThePieces)
{
    // The two highest versions must lose: 9.9.9 follows a blank and 8.0.0 follows "OLD_". 1.9.99
    // comes after 1.10.2, so taking the last match would fail too.
    const std::string listing = "readme.txt\r\nTK310_V1.2.10_KOV.zip\r\n TK310_V9.9.9_KOV.zip\r\n"
                                "TK310_V1.10.2_KOV.zip\r\nOLD_TK310_V8.0.0_KOV.zip\r\nTK310_V1.9.99_KOV.zip\r\n";
    // A first piece of each length puts a cut at every offset, including inside a number and
    // between \r and \n.
    for (std::size_t piece = 1; piece <= listing.size(); ++piece) {
        EXPECT_EQ(parseInPieces(listing, piece), (FirmwareVersion{1, 10, 2})) << "pieces of " << piece;
    }
}

TEST(FirmwareListing, LineEnds)
{
    // Every byte below 32 and every byte from 128 up ends a line.
    EXPECT_EQ(parseInPieces("x\tTK310_V1.2.3_KOV.zip", 100), (FirmwareVersion{1, 2, 3}));
    EXPECT_EQ(parseInPieces("x\x80TK310_V1.2.3_KOV.zip", 100), (FirmwareVersion{1, 2, 3}));
    // The explicit length, 14, keeps the zero byte and the 12 characters after it; without it the
    // string would end at "x".
    EXPECT_EQ(parseInPieces(std::string("x\0TK310_V1.2.3", 14), 100), (FirmwareVersion{1, 2, 3}));
    // Were 0xff not a line end, the rest would count as trailing text after the third number and
    // the result would be 1.2.3.
    EXPECT_EQ(parseInPieces("TK310_V1.2.3\xffTK310_V1.2.4", 100), (FirmwareVersion{1, 2, 4}));
    // A last line without an end counts once the listing is complete.
    EXPECT_EQ(parseInPieces("a\nTK310_V3.0.1_KOV.zip", 4), (FirmwareVersion{3, 0, 1}));
}

TEST(FirmwareListing, KeepsTheBestOfEarlierListings)
{
    EXPECT_EQ(parseInPieces("TK310_V1.0.0_KOV.zip\n", 8, {2, 0, 0}), (FirmwareVersion{2, 0, 0}));
    // No Feed call happens for an empty listing; Finish alone must leave the starting version as
    // it is.
    EXPECT_EQ(parseInPieces("", 8, {2, 0, 0}), (FirmwareVersion{2, 0, 0}));
}

TEST(FirmwareListing, EndlessLineIsCutNotStored)
{
    std::string listing = "TK310_V4.5.6";
    listing.append(10 * kp::FirmwareListingParser::kMaxLine, 'z');
    listing += "\nTK310_V4.5.5\n";
    // The second line is lower, so 4.5.6 can only come from the kept start of the overlong line.
    EXPECT_EQ(parseInPieces(listing, 1000), (FirmwareVersion{4, 5, 6}));
}

TEST(FirmwareListing, OverflowingVersionIsSkipped)
{
    // 4294967297 does not fit an int. Clamped to INT_MAX it would outrank 1.2.3, so the whole line
    // has to be dropped.
    EXPECT_EQ(parseInPieces("TK310_V4294967297.0.0_KOV.zip\nTK310_V1.2.3_KOV.zip\n", 7), (FirmwareVersion{1, 2, 3}));
}

} // namespace
