// ISP, VPSS and VO brought up in-process on the simulated module with the sample attribute
// library, as start-up does: the group takes the video input's size, the output its timing from
// the video input's frame rate, and a video-format command (ISP first, then VO, as the engine
// sends it) moves the output timing while the group keeps the size it was created with.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "block_entries.h"
#include "chain_up.h"
#include "base/qf_gpio.h"
#include "qf_test.h"
#include "sim.h"
#include "sys_result.h"
#include "vo/vo_block.h"
#include "vo_model.h"
#include "vpss_model.h"

namespace {

using Records = qft::SampleRecords;

class VideoChain : public ::testing::Test {
protected:
    static inline Records rec;
    static inline int vpss_init = -99, vo_init = -99;
    static inline std::string printed;

    static void SetUpTestSuite()
    {
        ASSERT_TRUE(qft::chain_buses_open(rec));
        testing::internal::CaptureStdout();
        qft::isp_block_up(rec);
        vpss_init = qft::vpss_block_up(rec);
        // The output alone: the encoder is not part of what is checked here.
        qf_vout_vo_register();
        qf_vo_attr_set(&rec.vo);
        vo_init = qf_vo_init();
        printed = testing::internal::GetCapturedStdout();
    }

    static void both(const std::vector<uint8_t> &cmd)
    {
        qf_isp_visca_ctrl(cmd.data(), static_cast<uint32_t>(cmd.size()));
        qf_vo_visca_ctrl(cmd.data(), static_cast<uint32_t>(cmd.size()));
    }
};

std::vector<uint8_t> format_cmd(uint32_t code)
{
    return {0x81, 0x01, 0x04, 0x24, 0x72, uint8_t(code >> 4), uint8_t(code & 0x0F), 0xFF};
}

TEST_F(VideoChain, GroupTakesTheVideoInputSizeAndTheOutputItsRate)
{
    EXPECT_EQ(vpss_init, 0) << printed;
    EXPECT_EQ(vo_init, 0) << printed;
    auto g = sim::vpss_group(0);
    EXPECT_TRUE(g.created && g.started);
    EXPECT_EQ(g.max_w, sys_result.vi.width);
    EXPECT_EQ(g.max_h, sys_result.vi.height);
    EXPECT_EQ(g.max_w, 1920u);
    EXPECT_TRUE(sim::vpss_channel(0, 0).enabled);
    EXPECT_TRUE(sim::bound("16:0:0 -> 7:0:0")) << "video input feeds the group";

    auto v = sim::vo_view();
    EXPECT_EQ(v.intf_type, 16u);
    EXPECT_EQ(v.timing_fps, 25u);
    EXPECT_EQ(v.layer_fps, sys_result.vi.frame_rate);
    EXPECT_TRUE(v.showing);
    EXPECT_EQ(sys_result.vout.width, 1920u);
    EXPECT_EQ(sys_result.vout.height, 1080u);
    EXPECT_EQ(sys_result.vout.output_format, 8u);
}

TEST_F(VideoChain, VideoFormatCommandMovesTheOutputTiming)
{
    struct Case {
        uint32_t code, fps, sync;
    };
    const Case cases[] = {{6, 30, 4}, {20, 50, 9}, {19, 60, 10}, {8, 25, 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        both(format_cmd(c.code));
        EXPECT_EQ(sys_result.vi.frame_rate, c.fps);
        auto v = sim::vo_view();
        EXPECT_EQ(v.intf_sync, c.sync);
        EXPECT_EQ(v.layer_fps, c.fps);
        EXPECT_TRUE(v.showing);
        EXPECT_EQ(sys_result.vout.output_format, c.code);
        // The group keeps the size it was created with and stays fed.
        EXPECT_EQ(sim::vpss_group(0).max_w, 1920u);
        EXPECT_TRUE(sim::bound("16:0:0 -> 7:0:0"));
        EXPECT_TRUE(sim::bound("7:0:0 -> 15:0:0"));
    }
    // A format this sensor does not offer changes nothing.
    both(format_cmd(33));
    EXPECT_EQ(sim::vo_view().intf_sync, 3u);
    EXPECT_EQ(sys_result.vout.output_format, 8u);
}

}  // namespace
