/*
 * Checks the byte layout and contents of the tray icon record for both handle widths, whatever the
 * word size of the test program. The layout test compares sizes and offsets with a table of
 * literal numbers. The other tests fill zeroed records through PrepareTrayAdd and
 * PrepareTrayBalloon and read the fields back, with titles and texts chosen around the capacity of
 * their fields.
 */
#include "app/TrayRecord.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace {

struct Offsets {
    std::size_t size, hWnd, uID, uFlags, uCallbackMessage, hIcon, szTip, dwState, szInfo, uTimeout,
        szInfoTitle, dwInfoFlags;
};

// The braces fill Offsets by position, so this list must keep the member order of Offsets.
template <class Layout>
Offsets OffsetsOf() {
    return {sizeof(Layout),
            offsetof(Layout, hWnd),
            offsetof(Layout, uID),
            offsetof(Layout, uFlags),
            offsetof(Layout, uCallbackMessage),
            offsetof(Layout, hIcon),
            offsetof(Layout, szTip),
            offsetof(Layout, dwState),
            offsetof(Layout, szInfo),
            offsetof(Layout, uTimeout),
            offsetof(Layout, szInfoTitle),
            offsetof(Layout, dwInfoFlags)};
}

// The 64-bit record aligns its handles to 8 bytes.
TEST(TrayRecord, LayoutsAreTheShellsVersionFiveRecord) {
    const Offsets thirtyTwo = OffsetsOf<TrayRecordLayout<std::uint32_t>>();
    const Offsets sixtyFour = OffsetsOf<TrayRecordLayout<std::uint64_t>>();
    // The expected numbers follow from field widths: with 64-bit handles uCallbackMessage ends at
    // 24 + 4 = 28, so hIcon moves up to 32, and from szTip on each offset is 16 above its 32-bit
    // value.
    const struct {
        const char* field;
        // A pointer to member lets the loop below read the same field from both Offsets objects.
        std::size_t Offsets::*offset;
        std::size_t thirtyTwo, sixtyFour;
    } rows[] = {
        {"size", &Offsets::size, 488, 504},
        {"hWnd", &Offsets::hWnd, 4, 8},
        {"uID", &Offsets::uID, 8, 16},
        {"uFlags", &Offsets::uFlags, 12, 20},
        {"uCallbackMessage", &Offsets::uCallbackMessage, 16, 24},
        {"hIcon", &Offsets::hIcon, 20, 32},
        {"szTip", &Offsets::szTip, 24, 40},
        {"dwState", &Offsets::dwState, 152, 168},
        {"szInfo", &Offsets::szInfo, 160, 176},
        {"uTimeout", &Offsets::uTimeout, 416, 432},
        {"szInfoTitle", &Offsets::szInfoTitle, 420, 436},
        {"dwInfoFlags", &Offsets::dwInfoFlags, 484, 500},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(thirtyTwo.*row.offset, row.thirtyTwo) << row.field;
        EXPECT_EQ(sixtyFour.*row.offset, row.sixtyFour) << row.field;
    }
}

TEST(TrayRecord, AddFillsTheFixedFieldsAndPadsTheTip) {
    TrayRecordLayout<std::uint64_t> record{};
    // Without this fill the padding check below would pass even if only the text were copied,
    // since the record starts zeroed.
    std::memset(record.szTip, 'x', sizeof record.szTip);
    PrepareTrayAdd<std::uint64_t>(record, 0x1234, 0x5678);
    EXPECT_EQ(record.cbSize, 504u);
    EXPECT_EQ(record.hWnd, 0x1234u);
    EXPECT_EQ(record.uID, 0u);
    // NIF_MESSAGE, NIF_ICON and NIF_TIP together: 1 + 2 + 4.
    EXPECT_EQ(record.uFlags, 7u);
    EXPECT_EQ(record.uCallbackMessage, 0x402u);
    EXPECT_EQ(record.hIcon, 0x5678u);
    EXPECT_EQ(std::string(record.szTip), "Talvoren\xA3\xA1");
    // The tip is 8 letters and one double-byte character, 10 bytes in all, so bytes 10 to 127 must
    // be zero.
    for (std::size_t i = 10; i < sizeof record.szTip; ++i) ASSERT_EQ(record.szTip[i], '\0') << i;
}

struct CutCase {
    std::size_t titleLength, textLength, keptTitle, keptText;
};

class BalloonCuts : public ::testing::TestWithParam<CutCase> {};

TEST_P(BalloonCuts, TextKeeps255BytesAndTitle63) {
    const CutCase c = GetParam();
    TrayRecordLayout<std::uint32_t> record{};
    PrepareTrayAdd<std::uint32_t>(record, 1, 2);
    PrepareTrayBalloon(record, std::string(c.titleLength, 't'), std::string(c.textLength, 'b'));
    EXPECT_EQ(std::string(record.szInfoTitle), std::string(c.keptTitle, 't'));
    EXPECT_EQ(std::string(record.szInfo), std::string(c.keptText, 'b'));
    // NIF_INFO alone: the balloon replaces the 7 set by PrepareTrayAdd, where adding to it would
    // give 23.
    EXPECT_EQ(record.uFlags, 16u);
    EXPECT_EQ(record.dwInfoFlags, 1u);
    EXPECT_EQ(record.hIcon, 2u);  // the icon and tip stay as added
    EXPECT_EQ(std::string(record.szTip), "Talvoren\xA3\xA1");
}

// Each field keeps one byte for the terminating zero, so 63 and 255 bytes just fit into 64 and
// 256, and one byte more is cut.
INSTANTIATE_TEST_SUITE_P(Lengths, BalloonCuts,
                         ::testing::Values(CutCase{63, 255, 63, 255}, CutCase{64, 256, 63, 255},
                                           CutCase{0, 0, 0, 0}, CutCase{100, 1000, 63, 255}));

// A cut never leaves half a double-byte character, which the shell would show as garbage.
TEST(TrayRecord, CutsKeepDoubleByteCharactersWhole) {
    const std::string zhong = "\xD6\xD0";  // 中
    // In the first case the character would need title bytes 62 and 63, but 63 belongs to the
    // terminator, so it is dropped whole. In the second it ends exactly at the limit and stays. In
    // the third a lone lead byte ends the input; it has no partner to lose and fits, so it is
    // kept.
    struct Case {
        std::string title, text, keptTitle, keptText;
    } cases[] = {
        {std::string(62, 't') + zhong, std::string(254, 'b') + zhong, std::string(62, 't'),
         std::string(254, 'b')},
        {std::string(61, 't') + zhong, std::string(253, 'b') + zhong, std::string(61, 't') + zhong,
         std::string(253, 'b') + zhong},
        {std::string(62, 't') + "\xD6", std::string(254, 'b') + "\xD6",
         std::string(62, 't') + "\xD6", std::string(254, 'b') + "\xD6"},
    };
    for (const Case& c : cases) {
        TrayRecordLayout<std::uint32_t> record{};
        PrepareTrayBalloon(record, c.title, c.text);
        EXPECT_EQ(std::string(record.szInfoTitle), c.keptTitle);
        EXPECT_EQ(std::string(record.szInfo), c.keptText);
    }
}

TEST(TrayRecord, ASecondBalloonReplacesTheFirstWhole) {
    TrayRecordLayout<std::uint32_t> record{};
    PrepareTrayBalloon(record, "first title", "a long first balloon text");
    PrepareTrayBalloon(record, "t2", "short");
    // The comparison stops at the first zero byte, so it needs a terminator right after the new
    // text; without one it would read "shortg first balloon text".
    EXPECT_STREQ(record.szInfo, "short");
    EXPECT_STREQ(record.szInfoTitle, "t2");
}

}  // namespace
