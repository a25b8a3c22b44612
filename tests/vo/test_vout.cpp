// VOUT on the simulated module: bring-up, the timing by frame rate, the video-format and power
// commands. The tests share one simulated output and run in order.
#include <gtest/gtest.h>

#include "base/qf_math.h"
#include "mpi/mpi_sys.h"
#include "mpi/mpi_vo.h"
#include "qf_test.h"
#include "sim.h"
#include "vo/vo_block.h"
#include "vo/vout.h"
#include "vo_model.h"

namespace {

using qft::hex_bytes;

void set_vi_fps(uint32_t fps)
{
    vi_result_s vi{0, 0, 1920, 1080, fps};
    sys_result_publish(sys_result.vi, vi);
}

void set_formats(std::initializer_list<uint32_t> codes)
{
    sns_result_s sns = sys_result.sns;
    sns.format_count = static_cast<uint32_t>(codes.size());
    std::fill(std::begin(sns.format_list), std::end(sns.format_list), 0);
    std::copy(codes.begin(), codes.end(), sns.format_list);
    sys_result_publish(sys_result.sns, sns);
}

vout_info_s info{&sys_result.vi, &sys_result.sns};

std::string last_args(const std::string &call)
{
    auto j = sim::journal_entries(call);
    return j.empty() ? std::string() : j.back().args;
}

int format_command(uint8_t p, uint8_t q)
{
    uint8_t cmd[8] = {0x81, 0x01, 0x04, 0x24, 0x72, p, q, 0xFF};
    return qf_vo_vout_visca_ctrl(cmd, 8, &sys_result.vout);
}

void mark_area()
{
    vout_result_s marker{1, 2, 3};
    sys_result_publish(sys_result.vout, marker);
}

bool area_is(uint32_t w, uint32_t h, uint32_t f)
{
    return sys_result.vout.width == w && sys_result.vout.height == h && sys_result.vout.output_format == f;
}

class Vout : public ::testing::Test {
protected:
    void SetUp() override
    {
        qft::unit_root();
        ASSERT_EQ(qf_vout_vo_register(), 0);
        set_formats({8, 6, 19, 20});
    }
};

TEST(VoutTiming, FollowsTheVideoInputFrameRate)
{
    struct Case {
        uint32_t fps, sync, format;
    };
    const Case cases[] = {{50, VO_OUTPUT_1080P50, 20}, {60, VO_OUTPUT_1080P60, 19}, {30, VO_OUTPUT_1080P30, 6},
                          {25, VO_OUTPUT_1080P25, 8},  {0, VO_OUTPUT_1080P25, 8},   {24, VO_OUTPUT_1080P25, 8}};
    for (const auto &c : cases) {
        uint32_t f = 0;
        EXPECT_EQ(static_cast<uint32_t>(vout_timing(c.fps, &f)), c.sync) << c.fps;
        EXPECT_EQ(f, c.format) << c.fps;
    }
}

TEST(VoutFormats, SupportedCodesAreTheFirstCountOfTheList)
{
    sns_result_s sns{};
    sns.format_count = 2;
    sns.format_list[0] = 8;
    sns.format_list[1] = 6;
    sns.format_list[2] = 20;
    EXPECT_TRUE(sns_format_supported(&sns, 6));
    EXPECT_FALSE(sns_format_supported(&sns, 20));  // beyond the count
    sns.format_count = 0;
    EXPECT_FALSE(sns_format_supported(&sns, 8));
    // A count larger than the list never reads past it.
    sns.format_count = 1000;
    sns.gain_unit = 33;
    EXPECT_FALSE(sns_format_supported(&sns, 33));
    EXPECT_TRUE(sns_format_supported(&sns, 20));
    EXPECT_FALSE(sns_format_supported(nullptr, 8));
}

TEST_F(Vout, FailedBringUpPublishesNothing)
{
    set_vi_fps(30);
    mark_area();
    sim::fault_set("HI_MPI_VO_SetPubAttr", 0, 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(qf_vo_vout_init(&info, nullptr, &sys_result.vout), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("failed with 0xa00080f1!"), std::string::npos) << out;
    EXPECT_TRUE(area_is(1, 2, 3));
    EXPECT_FALSE(sim::vo_view().dev_enabled);
}

TEST_F(Vout, BringUpShowsGroupZeroOnBt1120)
{
    set_vi_fps(30);
    sim::journal_clear();
    ASSERT_EQ(qf_vo_vout_init(&info, nullptr, &sys_result.vout), 0);
    EXPECT_EQ(last_args("HI_MPI_VO_SetPubAttr"), "dev=0 bg=0xff intf=16 sync=4");
    EXPECT_EQ(last_args("HI_MPI_VO_SetDispBufLen"), "layer=0 len=3");
    EXPECT_EQ(last_args("HI_MPI_VO_SetVideoLayerAttr"),
              "layer=0 disp=0,0,1920,1080 image=1920x1080 fps=30 pixfmt=23 double=0 cluster=0");
    EXPECT_EQ(last_args("HI_MPI_VO_SetChnAttr"), "layer=0 chn=0 prio=0 rect=0,0,1920,1080 deflicker=0");
    EXPECT_EQ(last_args("HI_MPI_SYS_Bind"), std::to_string(HI_ID_VPSS) + ":0:0 -> " + std::to_string(HI_ID_VOU) + ":0:0");
    // The calls in the order the device needs them.
    std::vector<std::string> calls;
    for (const auto &e : sim::journal_entries("HI_MPI_")) calls.push_back(e.call);
    EXPECT_EQ(calls, (std::vector<std::string>{"HI_MPI_VO_SetPubAttr", "HI_MPI_VO_Enable", "HI_MPI_VO_SetDispBufLen",
                                               "HI_MPI_VO_SetVideoLayerAttr", "HI_MPI_VO_EnableVideoLayer",
                                               "HI_MPI_VO_GetVideoLayerAttr", "HI_MPI_VO_SetChnAttr",
                                               "HI_MPI_VO_EnableChn", "HI_MPI_SYS_Bind"}));
    EXPECT_TRUE(area_is(1920, 1080, 6));
    auto v = sim::vo_view();
    EXPECT_TRUE(v.dev_enabled && v.layer_enabled && v.chn_enabled && v.bound && v.showing);
    EXPECT_EQ(v.timing_fps, 30u);
    // The output sends frames at the timing's rate.
    EXPECT_TRUE(qft::wait_until([] { return sim::vo_view().picture_frames >= 3; }));
}

TEST_F(Vout, FirstFormatCommandReinitialisesEvenForTheRunningFormat)
{
    set_vi_fps(30);
    sim::journal_clear();
    mark_area();
    EXPECT_EQ(format_command(0x00, 0x06), 0);
    std::vector<std::string> calls;
    for (const auto &e : sim::journal_entries("HI_MPI_")) calls.push_back(e.call);
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0], "HI_MPI_VO_DisableChn");
    EXPECT_EQ(calls[1], "HI_MPI_VO_DisableVideoLayer");
    EXPECT_EQ(calls[2], "HI_MPI_VO_Disable");
    EXPECT_EQ(calls.back(), "HI_MPI_VO_EnableChn");  // the binding is left in place
    EXPECT_TRUE(area_is(1920, 1080, 6));
    EXPECT_EQ(Lastframe, 6u);

    // The same code again does nothing, not even a publication.
    sim::journal_clear();
    mark_area();
    EXPECT_EQ(format_command(0x00, 0x06), 0);
    EXPECT_TRUE(sim::journal_entries("HI_MPI_").empty());
    EXPECT_TRUE(area_is(1, 2, 3));
    sys_result_publish(sys_result.vout, vout_result);
}

TEST_F(Vout, TimingFollowsTheNewFrameRate)
{
    set_formats({8, 6, 19, 20, 33, 34});
    struct Case {
        uint32_t vi_fps;
        uint8_t p, q;
        uint32_t sync, format;
    };
    const Case cases[] = {
        {50, 0x01, 0x04, VO_OUTPUT_1080P50, 20}, {60, 0x01, 0x03, VO_OUTPUT_1080P60, 19},
        {25, 0x00, 0x08, VO_OUTPUT_1080P25, 8},  {30, 0x00, 0x06, VO_OUTPUT_1080P30, 6},
        {25, 0x02, 0x01, VO_OUTPUT_1080P25, 8},  // 3 MP at 25: reports 1080p25
        {30, 0x02, 0x02, VO_OUTPUT_1080P30, 6},  // 3 MP at 30: reports 1080p30
        {50, 0x01, 0x04, VO_OUTPUT_1080P50, 20},
    };
    for (const auto &c : cases) {
        set_vi_fps(c.vi_fps);  // the ISP block has re-initialised the video input first
        EXPECT_EQ(format_command(c.p, c.q), 0);
        auto v = sim::vo_view();
        EXPECT_EQ(v.intf_sync, c.sync) << c.vi_fps;
        EXPECT_EQ(v.layer_fps, c.vi_fps);
        EXPECT_TRUE(v.showing);
        EXPECT_TRUE(area_is(1920, 1080, c.format)) << c.vi_fps;
    }
}

TEST_F(Vout, UnsupportedFormatRepublishesTheAreaUnchanged)
{
    set_formats({8, 6});
    vout_result_s before = vout_result;
    mark_area();
    sim::journal_clear();
    EXPECT_EQ(format_command(0x01, 0x04), -1);  // 1080p50 is not in this sensor's list
    EXPECT_TRUE(area_is(before.width, before.height, before.output_format));
    EXPECT_TRUE(sim::journal_entries("HI_MPI_").empty());
    // Only the low nibbles count, and p is cut to 8 bits after the shift.
    EXPECT_EQ(format_command(0x30, 0x16), 0);  // code 6
    EXPECT_EQ(Lastframe, 6u);
}

TEST_F(Vout, FailedReinitKeepsTheAreaAndTheNextCommandRecovers)
{
    set_vi_fps(30);
    ASSERT_EQ(format_command(0x00, 0x06), 0);
    mark_area();
    set_vi_fps(25);
    sim::fault_set("HI_MPI_VO_SetVideoLayerAttr", 0, 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(format_command(0x00, 0x08), 0);  // answered 0 whether or not it worked
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("HI_MPI_VO_SetVideoLayerAttr failed with 0xa00080f1!"), std::string::npos) << out;
    EXPECT_NE(out.find("SAMPLE_COMM_VO_StartChn failed!"), std::string::npos) << out;
    EXPECT_TRUE(area_is(1, 2, 3));
    EXPECT_EQ(vout_result.output_format, 8u);  // chosen before the failing step
    EXPECT_FALSE(sim::vo_view().layer_enabled);

    set_vi_fps(60);
    EXPECT_EQ(format_command(0x01, 0x03), 0);
    EXPECT_TRUE(area_is(1920, 1080, 19));
    EXPECT_TRUE(sim::vo_view().showing);
}

TEST_F(Vout, PowerSwitchesOnlyTheChannel)
{
    mark_area();
    uint8_t off[6] = {0x81, 0x01, 0x04, 0x00, 0x03, 0xFF};
    EXPECT_EQ(qf_vo_vout_visca_ctrl(off, 6, &sys_result.vout), 0);
    auto v = sim::vo_view();
    EXPECT_FALSE(v.chn_enabled);
    EXPECT_FALSE(v.showing);
    EXPECT_TRUE(v.dev_enabled && v.layer_enabled);  // background colour still goes out
    uint64_t frames = v.frames, picture = v.picture_frames;
    EXPECT_TRUE(qft::wait_until([&] { return sim::vo_view().frames >= frames + 2; }));
    EXPECT_EQ(sim::vo_view().picture_frames, picture);

    uint8_t on[6] = {0x81, 0x01, 0x04, 0x00, 0x02, 0xFF};
    EXPECT_EQ(qf_vo_vout_visca_ctrl(on, 6, &sys_result.vout), 0);
    EXPECT_TRUE(sim::vo_view().showing);
    uint8_t other[6] = {0x81, 0x01, 0x04, 0x00, 0x05, 0xFF};
    sim::journal_clear();
    EXPECT_EQ(qf_vo_vout_visca_ctrl(other, 6, &sys_result.vout), 0);
    EXPECT_TRUE(sim::journal_entries("HI_MPI_VO").empty());
    EXPECT_TRUE(area_is(1, 2, 3));  // power never publishes

    // A platform failure is printed and still answered 0.
    sim::fault_set("HI_MPI_VO_EnableChn", 0, 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(qf_vo_vout_visca_ctrl(on, 6, &sys_result.vout), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("failed with 0xa00080f1!"), std::string::npos);
    sys_result_publish(sys_result.vout, vout_result);
}

TEST_F(Vout, OtherCommandsAndShortPacketsDoNothing)
{
    sim::journal_clear();
    for (auto hex : {"81 01 04 24 52 00 02 FF", "81 01 04 3D 02 FF", "81 01 04 24 72 00", "81 01 04"}) {
        auto b = hex_bytes(hex);
        EXPECT_EQ(qf_vo_vout_visca_ctrl(b.data(), static_cast<uint32_t>(b.size()), &sys_result.vout), 0) << hex;
    }
    EXPECT_TRUE(sim::journal_entries("HI_MPI_").empty());
}

}  // namespace
