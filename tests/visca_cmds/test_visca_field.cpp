// The VISCA field codec: nibble fields read the three ways the commands join their bytes, written
// back one nibble a byte; whole-byte fields big-endian.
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
    };
    for (const auto &c : cases)
        EXPECT_EQ(visca_field::nibbles(c.f.data(), c.at, c.n, c.how), c.value)
            << "at " << c.at << ", " << c.n << " nibbles, join " << int(c.how);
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
