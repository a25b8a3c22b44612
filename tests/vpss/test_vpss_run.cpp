// VPSS bring-up on the simulated module and its 40 ms run thread. The tests run in order: the
// failing bring-ups first (they start nothing), then the one that starts the thread.
#include <gtest/gtest.h>

#include "app/qf_gpio.h"
#include "mpi/mpi_vpss.h"
#include "qf_test.h"
#include "sim.h"
#include "vpss_children.h"
#include "vpss_model.h"

namespace {

using vpsst::log;

void set_vi_area(uint32_t w, uint32_t h, uint32_t fps)
{
    vi_result_s vi{0, 0, w, h, fps};
    sys_result_publish(sys_result.vi, vi);
}

std::string args_of(const std::string &call)
{
    auto j = sim::journal_entries(call);
    return j.empty() ? std::string() : j.back().args;
}

class VpssRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        qft::unit_root();
        vpsst::register_all();
        for (int &r : log().result) r = 0;
        log().take();
        set_vi_area(1920, 1080, 30);
    }
};

TEST_F(VpssRun, GroupFailureStartsNothing)
{
    sim::fault_set("HI_MPI_VPSS_CreateGrp", 0, 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(qf_vpss_init(), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("start VPSS GROUP failed!"), std::string::npos) << out;
    EXPECT_TRUE(log().names().empty());
    EXPECT_TRUE(sim::journal_entries("HI_MPI_VPSS_SetChnAttr").empty());
    EXPECT_FALSE(sim::vpss_group(0).created);
}

TEST_F(VpssRun, ChannelFailureStartsNoChild)
{
    sim::fault_set("HI_MPI_VPSS_EnableChn", 0, 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(qf_vpss_init(), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("HI_MPI_VPSS_EnableChn failed with 0xa00080f1"), std::string::npos) << out;
    EXPECT_NE(out.find("start VPSS CHN failed!"), std::string::npos) << out;
    EXPECT_TRUE(log().names().empty());
    // Leave the module as it was for the next bring-up.
    ASSERT_EQ(HI_MPI_VPSS_StopGrp(0), 0);
    ASSERT_EQ(HI_MPI_VPSS_DestroyGrp(0), 0);
}

TEST_F(VpssRun, BringUpCreatesTheGroupAndChannelAndTicksEvery40ms)
{
    const uint32_t knots[16] = {100, 100, 141, 200, 283, 400, 566, 800, 1131, 1600, 2263, 3200, 4525, 6400, 9051, 12800};
    static vpss_attr_s rec;
    std::memcpy(rec.gamma.iso_knots, knots, sizeof knots);
    ASSERT_EQ(qf_vpss_attr_set(&rec), 0);
    log().take();

    // AE gain and AF zoom position, read by their place in their areas.
    uint32_t gain = 1234, zoom = 0x2000;
    std::memcpy(reinterpret_cast<uint8_t *>(&sys_result.ae) + 30 * 4, &gain, 4);
    std::memcpy(reinterpret_cast<uint8_t *>(&sys_result.af) + 12 * 4, &zoom, 4);

    log().result[3] = 4;  // DENOISE init fails: printed, SHARP and SHADING still initialised
    log().result[5] = 7;  // the last child init's result is the block's
    testing::internal::CaptureStdout();
    EXPECT_EQ(qf_vpss_init(), 7);
    std::string out = testing::internal::GetCapturedStdout();
    log().result[3] = log().result[5] = 0;
    EXPECT_NE(out.find(">>>> VPSS denoise block init failed!"), std::string::npos) << out;

    // Group and channel as the camera path needs them.
    EXPECT_EQ(args_of("HI_MPI_VPSS_CreateGrp"),
              "grp=0 maxw=1920 maxh=1080 pixfmt=23 ie=0 dci=0 nr=1 hist=0 die=2 "
              "words=1920,1080,23,0,0,1,0,2,0,0,0,1,0,0,1920,1080,0,0,0,0");
    EXPECT_EQ(args_of("HI_MPI_VPSS_SetChnAttr"),
              "grp=0 chn=0 sp=0 border=0 mirror=1 flip=1 srcfr=-1 dstfr=-1 borderw=0 bordercolor=0");
    EXPECT_EQ(args_of("HI_MPI_VPSS_SetChnMode"), "grp=0 chn=0 mode=1 w=1920 h=1080 double=0 pixfmt=23 compress=1");
    auto g = sim::vpss_group(0);
    EXPECT_TRUE(g.created && g.started);
    auto c = sim::vpss_channel(0, 0);
    EXPECT_TRUE(c.enabled);
    EXPECT_EQ(c.width, 1920u);
    EXPECT_EQ(c.height, 1080u);

    // Children initialised in their order, ICR with the GPIO access table.
    ASSERT_TRUE(qft::wait_until([] { return log().names().size() >= 6; }));
    auto ev = log().copy();
    for (int i = 0; i < 6; ++i) EXPECT_EQ(ev[i].what, std::string(vpsst::kChild[i]) + ".init");
    ASSERT_NE(ev[0].info, nullptr);
    EXPECT_EQ(static_cast<const icr_ctrl_s *>(ev[0].info)->pfn_value_get, &qf_gpio_value_get);
    EXPECT_EQ(ev[1].info, nullptr);

    // Ticks: every child's run, in the tick order, with the staged inputs.
    ASSERT_TRUE(qft::wait_until([] {
        int runs = 0;
        for (const auto &e : log().copy()) runs += e.what == "SHADING.run";
        return runs >= 5;
    }));
    ev = log().copy();
    std::vector<std::chrono::steady_clock::time_point> tick_starts;
    size_t i = 6;
    while (i + 6 <= ev.size() && tick_starts.size() < 4) {
        for (int k = 0; k < 6; ++k) ASSERT_EQ(ev[i + k].what, std::string(vpsst::kChild[k]) + ".run") << i + k;
        tick_starts.push_back(ev[i].t);
        EXPECT_EQ(ev[i].info, &vpss_info);
        EXPECT_EQ(ev[i].words[0], 1234u);  // ICR: the AE gain
        EXPECT_EQ(ev[i].area, &sys_result.icr);
        EXPECT_EQ(ev[i + 1].info, nullptr);  // IMAGE: the area alone
        EXPECT_EQ(ev[i + 1].area, &sys_result.image);
        EXPECT_EQ(ev[i + 2].info, &vpss_info.gamma_info);
        uint32_t iso = ev[i + 2].words[0];
        EXPECT_EQ(ev[i + 2].words[1] & 0xFF, qf_vpss_iso_level(iso, knots));
        EXPECT_EQ(ev[i + 2].words[2], 0x2000u);
        EXPECT_EQ(ev[i + 3].info, &vpss_info.denoise_info);
        EXPECT_EQ(ev[i + 3].words[0], iso);
        EXPECT_EQ(ev[i + 4].info, &vpss_info.sharp_info);
        EXPECT_EQ(ev[i + 5].info, &vpss_info.shading_input);
        EXPECT_EQ(ev[i + 5].area, &sys_result.shading);
        i += 6;
    }
    ASSERT_GE(tick_starts.size(), 3u);
    // The thread sleeps 40 ms after every tick.
    for (size_t k = 1; k < tick_starts.size(); ++k)
        EXPECT_GE(tick_starts[k] - tick_starts[k - 1], std::chrono::milliseconds(40));

    // The children publish their areas on every tick.
    uint32_t before;
    std::memcpy(&before, &sys_result.denoise, 4);
    EXPECT_TRUE(qft::wait_until([&] {
        uint32_t now;
        std::memcpy(&now, &sys_result.denoise, 4);
        return now > before + 2;
    }));
}

}  // namespace
