// The command templates: the builder fills a row's fields from the end, the senders hand a built
// row to one block without checks or replies, and every row, built at the bounds of the values its
// command takes, passes the check of the command family it belongs to.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "app/visca_templates.h"
#include "visca_cmd_harness.h"

namespace {

using vct::norm;

std::string build(uint32_t row, uint64_t value, int *len = nullptr)
{
    uint8_t out[VISCA_TEMPLATE_MAX];
    std::memset(out, 0xEE, sizeof out);
    int n = Visca_SetCmd_trans(row, 0, static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32), out, nullptr);
    if (len) *len = n;
    return n < 0 ? "" : qft::to_hex(qft::Bytes(out, out + n));
}

TEST(Templates, BuilderFillsTheFieldsFromTheEnd)
{
    struct {
        uint32_t row;
        uint64_t value;
        const char *cmd;
    } cases[] = {
        {12, 0xAB, "81 01 04 43 00 00 0A 0B FF"},
        {60, 0x01020304, "81 01 04 40 05 01 02 03 04 FF"},
        {2, 0x123, "81 01 04 06 03 FF"},                        // bits beyond the field are dropped
        {76, 0x10C, "81 01 04 40 1B 0C FF"},                    // a byte field takes a whole byte
        {63, 0x61234567, "81 01 04 40 08 06 01 02 03 04 05 06 07 FF"},
        {80, 0x0102030405060708, "81 01 04 40 20 01 02 03 04 05 06 07 08 FF"},  // the high word too
        {71, 0xA, "81 01 04 40 10 02 0A FF"},                   // the fixed byte before the field stays
        {92, 0x1C, "81 01 04 1F 21 01 00 01 0C FF"},
        {44, 0xFFFF, "81 01 04 3F 01 7F FF"},                   // no field: the template as it is
        {72, 0xFEDCBA987654, "81 01 04 40 11 0F 0E 0D 0C 0B 0A 09 08 07 06 05 04 FF"},
    };
    for (const auto &c : cases) {
        int len = 0;
        EXPECT_EQ(build(c.row, c.value, &len), norm(c.cmd)) << c.row;
        EXPECT_EQ(len, static_cast<int>(qft::hex_bytes(c.cmd).size())) << c.row;
    }
}

// Each name stands for the command its row builds: the bytes after 81 01 04 that tell the command.
TEST(Templates, EachNamedRowHoldsTheCommandOfItsName)
{
    struct {
        visca_row row;
        const char *head;
    } rows[] = {
        // clang-format off
        {ROW_POWER, "00"}, {ROW_ZOOM_STOP, "07 00"}, {ROW_DZOOM_ONOFF, "06"}, {ROW_DZOOM_MODE, "36"},
        {ROW_DZOOM_STOP, "06 00"}, {ROW_FOCUS_MODE, "38"}, {ROW_FOCUS_NEAR_LIMIT, "28"}, {ROW_AF_SENSITIVITY, "58"},
        {ROW_AF_MODE, "57"}, {ROW_AF_INTERVAL, "27"}, {ROW_INITIALIZE, "19"}, {ROW_WB_MODE, "35"}, {ROW_R_GAIN, "43"},
        {ROW_B_GAIN, "44"}, {ROW_AE_MODE, "39"}, {ROW_SLOW_SHUTTER, "5A"}, {ROW_SHUTTER, "4A"}, {ROW_IRIS, "4B"},
        {ROW_GAIN, "4C"}, {ROW_GAIN_LIMIT, "2C"}, {ROW_BRIGHT, "4D"}, {ROW_EXPCOMP_ONOFF, "3E"}, {ROW_EXPCOMP, "4E"},
        {ROW_BACKLIGHT, "33"}, {ROW_SPOT_AE, "59"}, {ROW_SPOT_AE_POSITION, "29"}, {ROW_WD, "3D"}, {ROW_DEFOG, "37"},
        {ROW_APERTURE, "42"}, {ROW_NR, "53"}, {ROW_GAMMA, "5B"}, {ROW_STABILIZER, "34"}, {ROW_LR_REVERSE, "61"},
        {ROW_FREEZE, "62"}, {ROW_PICTURE_EFFECT, "63"}, {ROW_MIN_SHUTTER, "12"}, {ROW_MIN_SHUTTER_LIMIT, "13"},
        {ROW_FLIP, "66"}, {ROW_ICR, "01"}, {ROW_AUTO_ICR, "51"}, {ROW_ICR_THRESHOLD, "21"},
        {ROW_ICR_ALARM_REPLY, "31"}, {ROW_EMPTY, ""}, {ROW_MEMORY_RESET, "3F 00"}, {ROW_MEMORY_SET, "3F 01"},
        {ROW_MEMORY_RECALL, "3F 02"}, {ROW_DISPLAY, "15"}, {ROW_REG_VIDEO_FORMAT, "24 72"}, {ROW_REG_74, "24 74"},
        {ROW_REG_DZOOM_MAX, "24 52"}, {ROW_REG_56, "24 56"}, {ROW_COLOUR_GAIN, "49"}, {ROW_COLOUR_HUE, "4F"},
        {ROW_CAM_1E, "1E"}, {ROW_HLC, "14"}, {ROW_MENU, "DF"}, {ROW_EXT_DEFOG_FIXED, "40 01"}, {ROW_EXT_HLC, "40 02"},
        {ROW_EXT_CONTRAST, "40 03"}, {ROW_EXT_AE_TARGET, "40 04"}, {ROW_EXT_GAIN_LIMITS, "40 05"},
        {ROW_EXT_SHUTTER_LIMITS, "40 06"}, {ROW_EXT_IRIS_LIMITS, "40 07"}, {ROW_EXT_STORED_TABLE, "40 08"},
        {ROW_EXT_09, "40 09"}, {ROW_EXT_0A, "40 0A"}, {ROW_EXT_AUTO_SLOW_SHUTTER_LEVEL, "40 0B"},
        {ROW_EXT_SLOW_SHUTTER_LIMIT, "40 0C"}, {ROW_EXT_0E, "40 0E"}, {ROW_EXT_0F, "40 0F"}, {ROW_EXT_10, "40 10"},
        {ROW_EXT_10_02, "40 10 02"}, {ROW_EXT_11, "40 11"}, {ROW_EXT_12, "40 12"}, {ROW_EXT_13, "40 13"},
        {ROW_EXT_14, "40 14"}, {ROW_EXT_DZOOM_MAX, "40 1B"}, {ROW_EXT_1C, "40 1C"}, {ROW_EXT_1D, "40 1D"},
        {ROW_EXT_1F, "40 1F"}, {ROW_EXT_20, "40 20"}, {ROW_EXT_22, "40 22"}, {ROW_EXT_30, "40 30"},
        {ROW_EXT_40, "40 40"}, {ROW_EXT_41, "40 41"}, {ROW_EXT_AE_VALUE, "40 4E"}, {ROW_EXT_AE_TOLERANCE, "40 51"},
        {ROW_EXT_ZOOM_SPEED, "40 23"}, {ROW_EXT_ICR_GAP, "40 25"}, {ROW_EXT_ICR_DELAY, "40 26"},
        {ROW_REG_THRESHOLD_SCALE, "24 5F"}, {ROW_ICR_LOW_FACTOR, "1F 21 00"}, {ROW_ICR_ALT_THRESHOLD, "1F 21 01"},
        {ROW_EXT_ZOOM_RATIO_STYLE, "40 65"},
        // clang-format on
    };
    static_assert(std::size(rows) == VISCA_TEMPLATE_ROWS);
    bool seen[VISCA_TEMPLATE_ROWS] = {};
    for (const auto &r : rows) {
        ASSERT_LT(r.row, VISCA_TEMPLATE_ROWS);
        EXPECT_FALSE(seen[r.row]) << "row " << r.row << " named twice";
        seen[r.row] = true;
        const visca_cmd_template_s &t = Visca_cmd_set[r.row];
        const size_t n = qft::hex_bytes(r.head).size();
        if (n == 0) {
            EXPECT_EQ(t.length, 0u) << r.row;
            continue;
        }
        ASSERT_GT(t.length, 3 + n) << r.row;
        EXPECT_EQ(qft::to_hex(qft::Bytes(t.bytes, t.bytes + 3 + n)), norm(std::string("81 01 04 ") + r.head)) << r.row;
    }
}

TEST(Templates, RowsOutsideTheTableAndTheEmptyRowBuildNothing)
{
    for (uint32_t row : {0u, 94u, 1000u}) {
        uint8_t out[VISCA_TEMPLATE_MAX];
        std::memset(out, 0xEE, sizeof out);
        uint32_t len = 0;
        EXPECT_EQ(Visca_SetCmd_trans(row, 0, 1, 0, out, &len), -1) << row;
        EXPECT_EQ(len, 0u);
        for (uint8_t b : out) EXPECT_EQ(b, 0xEE) << "output untouched";
    }
    int len = -5;
    EXPECT_EQ(build(42, 7, &len), "");
    EXPECT_EQ(len, 0);
}

TEST(Templates, LengthIsStoredOnlyWhereTheCallerLeftZero)
{
    uint8_t out[VISCA_TEMPLATE_MAX];
    uint32_t len = 0;
    EXPECT_EQ(Visca_SetCmd_trans(12, 0, 1, 0, out, &len), 9);
    EXPECT_EQ(len, 9u);
    len = 3;
    EXPECT_EQ(Visca_SetCmd_trans(12, 0, 1, 0, out, &len), 9);
    EXPECT_EQ(len, 3u);
}

class Senders : public ::testing::Test {
protected:
    void SetUp() override
    {
        qft::unit_root();
        vct::reset();
    }
};

TEST_F(Senders, EachHandsTheBuiltRowToItsBlockWithoutReplies)
{
    EXPECT_EQ(visca_vo_set(76, 0, 12, 0), 0);
    EXPECT_EQ(visca_isp_set(59, 0, 0x3A, 0), 0);
    EXPECT_EQ(visca_vpss_set(40, 0, 14, 0), 0);
    EXPECT_EQ(visca_osd_set(93, 0, 2, 0), 0);
    auto r = vct::take_routed();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].block, "VO");
    EXPECT_EQ(qft::to_hex(r[0].bytes), norm("81 01 04 40 1B 0C FF"));
    EXPECT_EQ(r[1].block, "ISP");
    EXPECT_EQ(qft::to_hex(r[1].bytes), norm("81 01 04 40 04 03 0A FF"));
    EXPECT_EQ(r[2].block, "VPSS");
    EXPECT_EQ(qft::to_hex(r[2].bytes), norm("81 01 04 21 00 00 00 0E FF"));
    EXPECT_EQ(r[3].block, "OSD");
    EXPECT_EQ(qft::to_hex(r[3].bytes), norm("81 01 04 40 65 02 FF"));
    EXPECT_TRUE(vct::take_replies().empty());
    std::lock_guard lk(visca_engine_lock());
    EXPECT_EQ(visca_info.u32DzoomMax, 0u) << "no mirror update";
}

TEST_F(Senders, RowsThatBuildNothingReachNoBlock)
{
    EXPECT_EQ(visca_vo_set(0, 0, 2, 0), 0);
    EXPECT_EQ(visca_vo_set(42, 0, 2, 0), 0);
    EXPECT_EQ(visca_isp_set(94, 0, 2, 0), 0);
    EXPECT_TRUE(vct::take_routed().empty());
}

TEST_F(Senders, ResultIsTheEntrysOrZeroWithoutOne)
{
    {
        std::lock_guard lk(visca_engine_lock());
        visca_ctrl_func.pfn_vpss_visca_ctrl = [](const uint8_t *, uint32_t) { return -7; };
        visca_ctrl_func.pfn_osd_visca_ctrl = nullptr;
    }
    EXPECT_EQ(visca_vpss_set(29, 0, 2, 0), -7);
    EXPECT_EQ(visca_osd_set(46, 0, 2, 0), 0);
}

// ---- every row against its own family's check ------------------------------------------------------

using Prep = std::function<void()>;

enum Expect { ACCEPTED, REFUSED_FORM, NO_ROW };

struct RowBounds {
    uint32_t row;
    uint64_t lo, hi;     // the values the command takes at the ends of its range
    Expect expect = ACCEPTED;
    Prep prep = {};
};

Prep ae_mode(uint32_t m)
{
    return [=] { vct::set_area_word(&vct::snap().ae, 0, m); };
}
Prep wb_manual()
{
    return [] { vct::set_area_word(&vct::snap().awb, 0, 5); };
}
Prep separate_dzoom()
{
    return [] { vct::snap().scaler.dzoom_mode = 1; };
}
Prep second_scale()
{
    return [] { visca_info.u32Reg5F = 8; };
}

// clang-format off
const RowBounds kRows[] = {
    {1, 0, 0}, {2, 2, 3}, {3, 0, 1}, {4, 0, 0, ACCEPTED, separate_dzoom()}, {5, 2, 3}, {6, 0x1000, 0xF000}, {7, 2, 3}, {8, 0, 2},
    {9, 0, 0xFFFF}, {10, 1, 1}, {11, 0, 8}, {12, 0, 255, ACCEPTED, wb_manual()}, {13, 0, 255, ACCEPTED, wb_manual()},
    {14, 0, 0x0D}, {15, 2, 3}, {16, 0, 21, ACCEPTED, ae_mode(3)}, {17, 0, 17, ACCEPTED, ae_mode(3)},
    {18, 0, 15, ACCEPTED, ae_mode(3)}, {19, 4, 15}, {20, 0, 31, ACCEPTED, ae_mode(13)}, {21, 2, 3}, {22, 0, 14},
    {23, 2, 3}, {24, 2, 3}, {25, 0, 0xFFFF}, {26, 2, 3}, {27, 0x20, 0x3F}, {28, 0, 15}, {29, 0, 5}, {30, 0, 15},
    {31, 0, 3}, {32, 2, 3}, {33, 2, 3}, {34, 0, 4}, {35, 2, 3}, {36, 0, 0xFF}, {37, 2, 3}, {38, 2, 5}, {39, 2, 4},
    {40, 0, 28}, {41, 2, 3}, {43, 0, 0}, {44, 0, 0}, {45, 0, 0}, {46, 2, 3}, {47, 0x06, 0x14},
    {48, 0, 0xFF, REFUSED_FORM}, {49, 0x80, 0xFF}, {50, 0, 0xFF}, {51, 0, 14}, {52, 0, 14},
    {53, 0x000, 0x110, REFUSED_FORM}, {54, 0x00, 0x3F, REFUSED_FORM}, {55, 1, 2}, {56, 2, 3}, {57, 2, 3},
    {58, 0, 15}, {59, 0, 0xFF}, {60, 0, 0xFFFFFFFF}, {61, 0, 0xFFFFFF}, {62, 0, 0xFFFFFF}, {63, 0, 0x6FFFFFFF},
    {64, 2, 3}, {65, 0, 3}, {66, 1, 6}, {67, 0, 3}, {68, 2, 3}, {69, 0, 5}, {70, 0, 0x1FFFF}, {71, 0, 15},
    {72, 0, 0xFFFFFFFFFFFF, NO_ROW}, {73, 0, 0xFFFF}, {74, 0, 0xFFF}, {75, 0, 0xFF}, {76, 2, 12}, {77, 2, 3},
    {78, 0, 0xFF}, {79, 2, 3}, {80, 0, 0xFFFFFFFFFFFFFFFF}, {81, 0, 15}, {82, 2, 3}, {83, 0, 0xFF}, {84, 0, 0xFF},
    {85, 0x1111, 0xFFFF}, {86, 0, 31}, {87, 0, 7}, {88, 0, 4}, {89, 6, 64}, {90, 0, 0xFF},
    {91, 0, 0xFF, ACCEPTED, second_scale()}, {92, 0, 28, ACCEPTED, second_scale()}, {93, 0, 2},
};
// clang-format on

TEST_F(Senders, EveryRowAtItsBoundsPassesItsFamilysCheck)
{
    static_assert(std::size(kRows) == VISCA_TEMPLATE_ROWS - 2, "every row but 0 and the empty 42");
    std::vector<uint32_t> pending;
    for (const RowBounds &r : kRows) {
        for (uint64_t value : {r.lo, r.hi}) {
            SCOPED_TRACE(testing::Message() << "row " << r.row << " value " << std::hex << value);
            uint8_t cmd[VISCA_TEMPLATE_MAX];
            int len = Visca_SetCmd_trans(r.row, 0, static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32), cmd, nullptr);
            ASSERT_GT(len, 0);
            if (!qf_visca_family_find(VISCA_FAMILY_COMMAND, cmd[3])) {  // its family comes with its block
                if (pending.empty() || pending.back() != r.row) pending.push_back(r.row);
                continue;
            }
            vct::reset();
            {
                std::lock_guard lk(visca_engine_lock());
                const uint32_t formats[] = {8, 6, 20, 19};
                visca_info.u32FormatCount = 4;
                std::memcpy(visca_info.au32FormatList, formats, sizeof formats);
                if (r.prep) r.prep();
            }
            vct::send(0, qft::Bytes(cmd, cmd + len));
            auto replies = vct::take_replies();
            switch (r.expect) {
            case ACCEPTED:
                ASSERT_FALSE(replies.empty());
                EXPECT_EQ(replies[0], norm("90 41 FF"));
                break;
            case REFUSED_FORM:  // a form the family knows and refuses
                EXPECT_EQ(replies, std::vector<std::string>{norm("90 61 41 FF")});
                break;
            case NO_ROW:
                EXPECT_TRUE(replies.empty());
                break;
            }
        }
    }
    if (!pending.empty()) {
        std::string rows;
        for (uint32_t p : pending) rows += " " + std::to_string(p);
        std::printf("rows whose family is not built yet:%s\n", rows.c_str());
    }
}

}  // namespace
