/*
 * Checks PercentEncode from two sides. A table of byte strings pins the exact output, including
 * that letters and characters such as "-" are escaped too, and a round trip over the 256 byte
 * values confirms that a small decoder gets the input back. The decoder is lenient, so the shape
 * of each triple is checked separately.
 */
#include "web/PercentEncode.h"

#include <gtest/gtest.h>

#include <charconv>
#include <string>
#include <string_view>

namespace {

using namespace std::string_view_literals;

struct EncodeCase {
    std::string_view bytes;
    std::string_view expected;
};

class PercentEncodeTest : public testing::TestWithParam<EncodeCase> {};

TEST_P(PercentEncodeTest, EscapesEveryByte) {
    EXPECT_EQ(PercentEncode(GetParam().bytes), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    PercentEncode, PercentEncodeTest,
    testing::Values(EncodeCase{"", ""}, EncodeCase{"abc", "%61%62%63"}, EncodeCase{"\t", "%09"},
                    EncodeCase{"\0"sv, "%00"}, EncodeCase{" +&=.-_~", "%20%2B%26%3D%2E%2D%5F%7E"},
                    EncodeCase{"\xE4", "%E4"},
                    EncodeCase{"\xE4\xB8\xAD", "%E4%B8%AD"},  // 中 in UTF-8: nine characters
                    EncodeCase{"\xFF", "%FF"}));

// Skips the first character of each triple unread and takes the next two as hex, so "%E4" gives
// the byte E4; an incomplete triple at the end is dropped.
std::string Decode(std::string_view encoded) {
    std::string bytes;
    for (std::size_t pos = 0; pos + 3 <= encoded.size(); pos += 3) {
        unsigned value = 0;
        std::from_chars(encoded.data() + pos + 1, encoded.data() + pos + 3, value, 16);
        bytes += static_cast<char>(value);
    }
    return bytes;
}

bool IsEscape(std::string_view triple) {
    const auto upperHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
    return triple[0] == '%' && upperHex(triple[1]) && upperHex(triple[2]);
}

TEST(PercentEncode, AllByteValuesRoundTrip) {
    std::string all;
    for (int value = 0; value < 256; ++value) all += static_cast<char>(value);
    const std::string encoded = PercentEncode(all);
    // Has to end the test on a mismatch: IsEscape indexes three characters, which a shorter last
    // triple would not have.
    ASSERT_EQ(encoded.size(), 3 * all.size());
    for (std::size_t pos = 0; pos < encoded.size(); pos += 3) {
        EXPECT_TRUE(IsEscape(std::string_view(encoded).substr(pos, 3))) << pos;
    }
    EXPECT_EQ(Decode(encoded), all);
}

}  // namespace
