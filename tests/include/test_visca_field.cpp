// The VISCA field codec: nibble fields read the ways the commands join their bytes, written back
// one nibble a byte; whole-byte fields big-endian; packets that read 0 past their end; the up/down
// level steps.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "visca_field.h"

namespace {

using visca_field::join;

TEST(ViscaField, NibbleFieldsJoinTheirBytesAsTheCommandsDo)
{
    struct {
        std::array<uint8_t, 6> f;
        size_t at;
        unsigned n;
        join how;
        uint32_t value;
    } cases[] = {
        {{0x00, 0x01, 0x02, 0x03, 0x04, 0xFF}, 1, 4, join::add, 0x1234},
        {{0x00, 0x01, 0x02, 0x03, 0x04, 0xFF}, 1, 4, join::bit_or, 0x1234},
        {{0x00, 0x01, 0x02, 0x03, 0x04, 0xFF}, 1, 4, join::low, 0x1234},
        {{0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0xFF}, 0, 5, join::add, 0xFFFFF},
        {{0x0A, 0x0B, 0x0C, 0xFF, 0x00, 0x00}, 0, 3, join::add, 0xABC},
        {{0x07, 0xFF, 0x00, 0x00, 0x00, 0x00}, 0, 1, join::add, 0x7},
        // A byte above 0F reaches into the place above: added, ORed, or cut to its low nibble.
        {{0x11, 0x10, 0xFF, 0x00, 0x00, 0x00}, 0, 2, join::add, 0x120},
        {{0x11, 0x10, 0xFF, 0x00, 0x00, 0x00}, 0, 2, join::bit_or, 0x110},
        {{0x11, 0x10, 0xFF, 0x00, 0x00, 0x00}, 0, 2, join::low, 0x10},
        {{0x00, 0x00, 0xFE, 0xFE, 0xFE, 0xFE}, 2, 4, join::add, 0x10EEDE},
        {{0x00, 0x00, 0xFE, 0xFE, 0xFE, 0xFE}, 2, 4, join::bit_or, 0xFFFFE},
        {{0x00, 0x00, 0xFE, 0xFE, 0xFE, 0xFE}, 2, 4, join::low, 0xEEEE},
        // What reaches past the field is cut: after the sum, or after the upper half's sum.
        {{0x0F, 0x0F, 0x0F, 0x0F, 0x00, 0x00}, 0, 4, join::add_cut, 0xFFFF},
        {{0x00, 0x00, 0xFE, 0xFE, 0xFE, 0xFE}, 2, 4, join::add_cut, 0x0EEDE},
        {{0x21, 0x00, 0x00, 0x00, 0x00, 0x00}, 0, 4, join::add_cut, 0x1000},
        {{0x00, 0x00, 0xFE, 0xFE, 0xFE, 0xFE}, 2, 4, join::add_upper_cut, 0xDE00 + 0xFE0 + 0xFE},
        {{0x21, 0x03, 0x1F, 0x22, 0x00, 0x00}, 0, 4, join::add_upper_cut, 0x1300 + 0x1F0 + 0x22},
        {{0x01, 0x02, 0x03, 0x04, 0x00, 0x00}, 0, 4, join::add_upper_cut, 0x1234},
    };
    for (const auto &c : cases)
        EXPECT_EQ(visca_field::nibbles(c.f.data(), c.at, c.n, c.how), c.value)
            << "at " << c.at << ", " << c.n << " nibbles, join " << int(c.how);
}

TEST(ViscaField, APacketReadsZeroPastItsEnd)
{
    const uint8_t f[] = {0x81, 0x01, 0x04, 0x24, 0x72, 0x01, 0x04, 0xFF};
    const visca_field::packet whole{f, sizeof f}, cut{f, 6}, none{nullptr, 8};
    EXPECT_EQ(visca_field::video_format(whole), 0x14u);
    EXPECT_EQ(visca_field::video_format(f), 0x14u);
    EXPECT_EQ(visca_field::video_format(cut), 0x10u);
    EXPECT_EQ(visca_field::nibbles(none, 0, 4), 0u);
    EXPECT_EQ(visca_field::bytes(cut, 4, 4), 0x72010000u);
    // Each byte's low nibble: a byte above 0F never reaches the other place.
    const uint8_t high[] = {0, 0, 0, 0, 0, 0x31, 0x2F};
    EXPECT_EQ(visca_field::video_format(high), 0x1Fu);
}

TEST(ViscaField, LevelStepsKeepEachFormOfALevelAboveTheTop)
{
    using visca_field::above_top;
    struct {
        uint32_t level;
        uint8_t p;
        above_top form;
        uint32_t stepped;
    } cases[] = {
        {5, 0x00, above_top::back_to_top, 7},   {5, 0x02, above_top::back_to_top, 6},
        {5, 0x03, above_top::back_to_top, 4},   {0, 0x03, above_top::back_to_top, 0},
        {14, 0x02, above_top::back_to_top, 14}, {5, 0x01, above_top::back_to_top, 5},
        {40, 0x02, above_top::back_to_top, 14}, {40, 0x03, above_top::back_to_top, 14},
        {40, 0x02, above_top::top_on_up, 14},   {40, 0x03, above_top::top_on_up, 39},
        {40, 0x02, above_top::kept_on_up, 40},  {40, 0x03, above_top::kept_on_up, 39},
        {13, 0x02, above_top::kept_on_up, 14},  {0, 0x03, above_top::kept_on_up, 0},
        {40, 0x00, above_top::kept_on_up, 7},   {40, 0x04, above_top::top_on_up, 40},
    };
    for (const auto &c : cases)
        EXPECT_EQ(visca_field::step(c.level, c.p, 7, 14, c.form), c.stepped)
            << c.level << " p " << int(c.p) << " form " << int(c.form);
    // Levels 1 to 4 do not exist: up lands on 5, down on 0, a level at or past 5 stays.
    EXPECT_EQ(visca_field::past_gap(1, 0x02, 5), 5u);
    EXPECT_EQ(visca_field::past_gap(4, 0x03, 5), 0u);
    EXPECT_EQ(visca_field::past_gap(0, 0x03, 5), 0u);
    EXPECT_EQ(visca_field::past_gap(3, 0x01, 5), 3u);
    EXPECT_EQ(visca_field::past_gap(5, 0x03, 5), 5u);
    EXPECT_EQ(visca_field::past_gap(17, 0x00, 5), 17u);
}

TEST(ViscaField, NibblesOnlyRefusesAnyByteAbove0F)
{
    const uint8_t f[] = {0x81, 0x00, 0x0F, 0x07, 0x10, 0xFF};
    EXPECT_TRUE(visca_field::nibbles_only(f, 1, 3));
    EXPECT_FALSE(visca_field::nibbles_only(f, 1, 4));
    EXPECT_FALSE(visca_field::nibbles_only(f, 0, 1));
    EXPECT_TRUE(visca_field::nibbles_only(f, 5, 0));
}

TEST(ViscaField, WrittenNibblesReadBackAndDropTheHigherOnes)
{
    uint8_t out[8];
    for (uint32_t v = 0; v <= 0xFFFF; ++v) {
        visca_field::put_nibbles(out, 2, 4, v);
        ASSERT_TRUE(visca_field::nibbles_only(out, 2, 4));
        ASSERT_EQ(visca_field::nibbles(out, 2, 4), v);
    }
    visca_field::put_nibbles(out, 0, 2, 0xABCD);
    EXPECT_EQ(out[0], 0x0C);
    EXPECT_EQ(out[1], 0x0D);
    visca_field::put_nibbles(out, 0, 3, 0x1234);
    EXPECT_EQ(visca_field::nibbles(out, 0, 3), 0x234u);
}

TEST(ViscaField, ByteFieldsAreBigEndian)
{
    const uint8_t f[] = {0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(visca_field::bytes(f, 0, 4), 0x12345678u);
    EXPECT_EQ(visca_field::bytes(f, 1, 2), 0x3456u);
    EXPECT_EQ(visca_field::byte_of(0x12345678, 0, 4), 0x12);
    EXPECT_EQ(visca_field::byte_of(0x12345678, 0, 2), 0x56);
    EXPECT_EQ(visca_field::byte_of(0x12345678, 1, 2), 0x78);
}

}  // namespace
