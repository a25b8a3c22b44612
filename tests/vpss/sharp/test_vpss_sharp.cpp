// SHARP: the aperture level and its commands, Bayer and YUV sharpening by ISO level with the
// level's offset saturated, init, the run flag, and the area's one byte.
#include <gtest/gtest.h>

#include "qf_test.h"
#include "../tuning_support.h"
#include "vpss_result.h"
#include "vpss/sharp/sharp.h"

namespace {

using tunet::Bytes;
using tunet::len;

constexpr uint32_t kKnots[16] = {100, 100, 141, 200, 283, 400, 566, 800, 1131, 1600, 2263, 3200, 4525, 6400, 9051, 12800};

sharp_attr_s &attr()
{
    static sharp_attr_s a;
    return a;
}

class Sharp : public ::testing::Test {
protected:
    void SetUp() override
    {
        qft::unit_root();
        tunet::stores_reset();
        sharp_attr_s &a = attr();
        std::memset(&a, 0, sizeof a);
        a.bayer_head[0] = 1;
        a.bayer_head[1] = 0;
        a.bayer_head[2] = 0;
        std::memcpy(a.iso_knots, kKnots, sizeof kKnots);
        tunet::ramp(a.bayer_b12, 100, 40);
        tunet::ramp(a.bayer_b13, 200, 10);
        tunet::ramp(a.bayer_h14, 1000, 70000);
        a.yuv_head[0] = 1;
        a.yuv_head[1] = 0;
        tunet::ramp(a.yuv_w8, 64, 64);
        tunet::ramp(a.yuv_b12, 1, 1);
        tunet::ramp(a.yuv_b13, 2, 2);
        tunet::ramp(a.yuv_b14, 3, 3);
        tunet::ramp(a.yuv_b15, 400, 400);
        ipc_sharp_reset();
        ASSERT_EQ(sharp_attr_set(&a), 0);
    }

    static sharp_result_s tick(uint32_t iso, uint8_t level)
    {
        sharp_info_s info{iso, level};
        sharp_result_s area{0xEE, {0xEE, 0xEE, 0xEE}};
        EXPECT_EQ(ipc_sharp_run(&info, &area), 0);
        return area;
    }
    static void cmd(const Bytes &b) { EXPECT_EQ(ipc_sharp_visca_ctrl(b.data(), len(b), nullptr), 0); }
};

TEST_F(Sharp, ApertureCommandsStayInsideTheirRange)
{
    struct Step {
        Bytes cmd;
        int8_t level;
    };
    const Step steps[] = {
        {{0x81, 1, 4, 0x02, 0x02, 0xFF}, 9},
        {{0x81, 1, 4, 0x42, 0, 0, 0, 0x0F, 0xFF}, 15},
        {{0x81, 1, 4, 0x02, 0x02, 0xFF}, 15},  // up at the top stays
        {{0x81, 1, 4, 0x02, 0x00, 0xFF}, 8},   // reset
        {{0x81, 1, 4, 0x42, 0, 0, 0, 0x00, 0xFF}, 0},
        {{0x81, 1, 4, 0x02, 0x03, 0xFF}, 0},   // down at the bottom stays
        {{0x81, 1, 4, 0x42, 0, 0, 0x07, 0x20, 0xFF}, 15},  // 0x20 positive past 14; byte 6 unused
        {{0x81, 1, 4, 0x42, 0, 0, 0, 0x90, 0xFF}, 0},      // negative
        {{0x81, 1, 4, 0x42, 0, 0, 0, 0x0E, 0xFF}, 14},
        {{0x81, 1, 4, 0x02, 0x05, 0xFF}, 14},  // not a known step
        {{0x81, 1, 4, 0x42}, 0},               // cut short: the value reads 0
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(qft::to_hex(s.cmd));
        cmd(s.cmd);
        EXPECT_EQ(ipc_sharp_state().sharp_level, s.level);
    }
}

TEST_F(Sharp, StrengthsFollowIsoAndLevelSaturated)
{
    struct Case {
        Bytes level_cmd;
        uint32_t iso;
        uint8_t iso_level;
        uint8_t d, ud;
        uint16_t luma;
    };
    const Case cases[] = {
        {{0x81, 1, 4, 0x02, 0x00, 0xFF}, 50, 1, 100, 200, 1000},            // level 8: as the tables
        {{0x81, 1, 4, 0x42, 0, 0, 0, 15, 0xFF}, 50, 1, 177, 255, 1000},      // +77; 277 saturates
        {{0x81, 1, 4, 0x42, 0, 0, 0, 0, 0xFF}, 12800, 15, 0, 0, 65535},      // 40 - 88 and 10 - 88 stop at 0; 70000 at 16 bits
        {{0x81, 1, 4, 0x42, 0, 0, 0, 9, 0xFF}, 1131, 8, 79, 110, 37800},     // entry 8 + 11
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(qft::to_hex(c.level_cmd));
        cmd(c.level_cmd);
        tick(c.iso, c.iso_level);
        mpi_isp_bayer_sharpen_attr_s b = sim::isp_bayer_sharpen_store().value();
        EXPECT_EQ(b.bManual, 1u);
        EXPECT_EQ(b.u8SharpenD, c.d);
        EXPECT_EQ(b.u8SharpenUd, c.ud);
        EXPECT_EQ(b.u16LumaThd, c.luma);
        EXPECT_TRUE(tunet::bytes_are_sentinel(b, 16, sizeof b));

        mpi_isp_yuv_sharpen_attr_s y = sim::isp_yuv_sharpen_store().value();
        EXPECT_EQ(y.bManual, 1u);
        EXPECT_EQ(y.u32SharpenStrength, 64u);
        EXPECT_EQ(y.au8Strength[0], 1);
        EXPECT_EQ(y.au8Strength[2], 3);
        EXPECT_EQ(y.au8Strength[3], 255);
        for (uint8_t s : y.au8Shoot) EXPECT_EQ(s, 20);
        EXPECT_EQ(y.u8DetailCtrl, 0);
        EXPECT_TRUE(tunet::bytes_are_sentinel(y, 22, sizeof y));
    }
}

TEST_F(Sharp, AreaGetsItsFirstByteOnlyEvenWhenStopped)
{
    cmd({0x81, 1, 4, 0x42, 0, 0, 0, 11, 0xFF});
    sharp_result_s a = tick(100, 1);
    EXPECT_EQ(a.sharpness_level, 11);
    for (uint8_t b : a.reserved) EXPECT_EQ(b, 0xEE);

    testing::internal::CaptureStdout();
    ipc_sharp_private_ctrl(Bytes{0xFE, 58, 2, 0}.data(), 4);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("sharp_run:0"), std::string::npos);
    tunet::stores_reset();
    cmd({0x81, 1, 4, 0x02, 0x03, 0xFF});
    EXPECT_EQ(tick(100, 1).sharpness_level, 10);
    EXPECT_EQ(sim::isp_bayer_sharpen_store().status().sets, 0u);
    EXPECT_EQ(sim::isp_yuv_sharpen_store().status().sets, 0u);
    // Other private items do nothing.
    ipc_sharp_private_ctrl(Bytes{0xFE, 58, 1, 1}.data(), 4);
    EXPECT_EQ(ipc_sharp_state().sharp_run, 0);
}

TEST_F(Sharp, InitPutsTheHeadsAndClearsTheYuvCurves)
{
    ASSERT_EQ(ipc_sharp_init(nullptr, nullptr, nullptr), 0);
    mpi_isp_bayer_sharpen_attr_s b = sim::isp_bayer_sharpen_store().value();
    EXPECT_EQ(b.bEnable, 1u);
    EXPECT_EQ(b.enOpType, 0u);
    EXPECT_EQ(b.bManual, 0u);
    EXPECT_TRUE(tunet::bytes_are_sentinel(b, 12, sizeof b));
    mpi_isp_yuv_sharpen_attr_s y = sim::isp_yuv_sharpen_store().value();
    EXPECT_EQ(y.bEnable, 1u);
    EXPECT_EQ(y.bManual, 0u);
    for (uint32_t w : y.au32Auto) EXPECT_EQ(w, 0u);
    EXPECT_TRUE(tunet::bytes_are_sentinel(y, 8, 32));

    sim::fault_set("HI_MPI_ISP_GetBayerSharpenAttr", 0, 1);
    testing::internal::CaptureStdout();
    ipc_sharp_init(nullptr, nullptr, nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(">>>> BayerSHARP PARA GET failed!"), std::string::npos);
    EXPECT_EQ(sim::isp_yuv_sharpen_store().status().sets, 2u);
}

}  // namespace
