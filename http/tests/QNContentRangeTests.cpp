/*
 * Checks QNContentRange::parse against header values it must read or refuse, and fitsAFile against
 * the signed 64-bit limit on file sizes and offsets. Each parsed range is turned into a "first
 * last length" string so that one table compares all three fields at once.
 */
#include "http/QNContentRange.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {

std::string described(const std::optional<unsigned long long>& value)
{
    return value ? std::to_string(*value) : "-";
}

// "first last length", with "-" for what the field does not say; "none"
// for a field that is refused.
std::string read(std::string_view field)
{
    auto range = QNContentRange::parse(field);
    if (!range)
        return "none";
    return described(range->first) + " " + described(range->last) + " " + described(range->completeLength);
}

} // namespace

TEST(QNContentRangeTest, ReadsByteRangesAndRefusesAnythingElse)
{
    // The cases expect a unit written with a capital letter and extra spaces to be read, but
    // reject a reversed range, a last byte at or past the length, a sign, a missing slash or
    // length, trailing text, another unit and a value of 2^64.
    const std::pair<const char*, const char*> cases[] = {
        { "bytes 150000-299999/300000", "150000 299999 300000" },
        { "bytes 0-0/1", "0 0 1" },
        { "Bytes  5-9/*", "5 9 -" },
        { "bytes */300000", "- - 300000" },
        { " bytes */0 ", "- - 0" },
        { "bytes */*", "none" },
        { "bytes 9-5/10", "none" },
        { "bytes 5-10/10", "none" },
        { "bytes 5-/10", "none" },
        { "bytes -5-9/10", "none" },
        { "bytes +5-9/10", "none" },
        { "bytes 5-9", "none" },
        { "bytes 5-9/10 extra", "none" },
        { "items 5-9/10", "none" },
        { "bytes5-9/10", "none" },
        { "bytes 18446744073709551616-18446744073709551617/*", "none" },
        { "", "none" },
    };
    for (const auto& [field, expected] : cases)
        EXPECT_EQ(read(field), expected) << '"' << field << '"';
}

// 9223372036854775807 is 2^63-1. The range ending at 9223372036854775806 has its next byte at
// 2^63-1, so it fits; the range ending one higher has its next byte at 2^63, so it does not.
TEST(QNContentRangeTest, ARangeFitsAFileOnlyBelowTwoToTheSixtyThree)
{
    // Each read as a range; whether a file could hold the body it speaks
    // of (its length, and the byte after its part).
    const std::pair<const char*, bool> cases[] = {
        { "bytes 0-999/9223372036854775807", true },
        { "bytes 9223372036854774807-9223372036854775806/*", true },
        { "bytes */9223372036854775807", true },
        { "bytes 0-999/9223372036854775808", false },
        { "bytes 0-999/18446744073709551615", false },
        { "bytes */9223372036854775808", false },
        { "bytes 9223372036854774808-9223372036854775807/*", false },
        { "bytes 18446744073709550616-18446744073709551615/*", false },
    };
    for (const auto& [field, fits] : cases) {
        auto range = QNContentRange::parse(field);
        ASSERT_TRUE(range) << '"' << field << '"';
        EXPECT_EQ(range->fitsAFile(), fits) << '"' << field << '"';
    }
}
