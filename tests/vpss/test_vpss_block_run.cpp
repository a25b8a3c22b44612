// VPSS bring-up on the simulated module and its 40 ms run thread on the module's stepped clock. The tests run in order: the
// failing bring-ups first (they start nothing), then the one that starts the thread.
#include <gtest/gtest.h>

#include "base/qf_gpio.h"
#include "clock.h"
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

class VpssBlockRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        qft::unit_root();
        if (s32Gpiofd < 0) {
            ASSERT_EQ(qf_gpio_init(), 0);
        }
        vpsst::register_all();
        set_vi_area(1920, 1080, 30);
    }
};

TEST_F(VpssBlockRun, GroupFailureStartsNothing)
{
    sim::fault_set("HI_MPI_VPSS_CreateGrp", 0, 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(qf_vpss_init(), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("start VPSS GROUP failed!"), std::string::npos) << out;
    EXPECT_TRUE(log().names().empty());
    EXPECT_FALSE(sim::vpss_channel(0, 0).enabled);
    EXPECT_FALSE(sim::vpss_group(0).created);
}

TEST_F(VpssBlockRun, ChannelFailureStartsNoChild)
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

size_t runs_of(const char *child)
{
    size_t n = 0;
    for (const auto &e : log().copy()) n += e.what == std::string(child) + ".run";
    return n;
}

TEST_F(VpssBlockRun, BringUpMakesTheGroupAndChannelAndTicksEvery40ms)
{
    sim::clock_set(sim::ClockMode::stepped);
    const uint32_t knots[16] = {100, 100, 141, 200, 283, 400, 566, 800, 1131, 1600, 2263, 3200, 4525, 6400, 9051, 12800};
    static vpss_attr_s rec;
    std::memcpy(rec.gamma.iso_knots, knots, sizeof knots);
    ASSERT_EQ(qf_vpss_attr_set(&rec), 0);
    log().take();

    // The exposure's gain and the lens's zoom position, as their owners publish them.
    ae_result_s ae = sys_result.ae;
    ae.gain = 1234;
    sys_result_publish(sys_result.ae, ae);
    af_result_s af = sys_result.af;
    af.zoomtrack.zoom_position = 0x2000;
    sys_result_publish(sys_result.af, af);

    log().result[3] = 4;  // DENOISE init fails: printed, SHARP and SHADING still initialised
    log().result[5] = 7;  // the last child init's result is the block's
    testing::internal::CaptureStdout();
    EXPECT_EQ(qf_vpss_init(), 7);
    std::string out = testing::internal::GetCapturedStdout();
    log().result[3] = log().result[5] = 0;
    EXPECT_NE(out.find(">>>> VPSS denoise block init failed!"), std::string::npos) << out;

    // Group and channel as the camera path needs them: the video input's size, noise reduction
    // on, the picture mirrored and flipped for the module's mounting.
    auto g = sim::vpss_group(0);
    EXPECT_TRUE(g.created && g.started);
    EXPECT_EQ(g.max_w, 1920u);
    EXPECT_EQ(g.max_h, 1080u);
    EXPECT_TRUE(g.nr_enabled);
    auto c = sim::vpss_channel(0, 0);
    EXPECT_TRUE(c.enabled);
    EXPECT_EQ(c.width, 1920u);
    EXPECT_EQ(c.height, 1080u);
    EXPECT_TRUE(c.mirror);
    EXPECT_TRUE(c.flip);

    // Children initialised in their order; ICR gets a table that works the board's pins.
    auto ev = log().copy();
    ASSERT_GE(ev.size(), 6u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(ev[i].what, std::string(vpsst::kChild[i]) + ".init");
    ASSERT_NE(ev[0].info, nullptr);
    const icr_ctrl_s pins = *static_cast<const icr_ctrl_s *>(ev[0].info);
    ASSERT_NE(pins.pfn_dir_set, nullptr);
    ASSERT_NE(pins.pfn_value_set, nullptr);
    ASSERT_NE(pins.pfn_value_get, nullptr);
    pins.pfn_dir_set(9, 6, 1);
    pins.pfn_value_set(9, 6, 1);
    EXPECT_EQ(sim::gpio_level(9, 6), 1);
    pins.pfn_value_set(9, 6, 0);
    EXPECT_EQ(sim::gpio_level(9, 6), 0);
    pins.pfn_dir_set(9, 7, 0);
    sim::gpio_drive(9, 7, 1);
    EXPECT_EQ(pins.pfn_value_get(9, 7), 1);
    sim::gpio_drive(9, 7, 0);
    EXPECT_EQ(pins.pfn_value_get(9, 7), 0);

    // Ticks on the module's clock: one every 40 ms, nothing between. First the clock is brought
    // to a tick, a millisecond at a time.
    sim::time_advance(0);
    const size_t first = runs_of("SHADING");
    for (int ms = 0; ms < 40 && runs_of("SHADING") == first; ++ms) sim::time_advance_ms(1);
    ASSERT_EQ(runs_of("SHADING"), first + 1);
    log().take();
    const uint32_t icr0 = sys_result_word(sys_result.icr, 0), image0 = sys_result_word(sys_result.image, 0),
                   denoise0 = sys_result_word(sys_result.denoise, 0), shading0 = sys_result_word(sys_result.shading, 0);
    for (int tick = 1; tick <= 4; ++tick) {
        sim::time_advance_ms(39);
        ASSERT_EQ(runs_of("SHADING"), static_cast<size_t>(tick - 1)) << "nothing before the period is over";
        sim::time_advance_ms(1);
        ASSERT_EQ(runs_of("SHADING"), static_cast<size_t>(tick));
    }

    // Every child's run, in the tick order, with the staged inputs.
    ev = log().copy();
    ASSERT_EQ(ev.size() % 6, 0u);
    for (size_t i = 0; i + 6 <= ev.size(); i += 6) {
        for (int k = 0; k < 6; ++k) ASSERT_EQ(ev[i + k].what, std::string(vpsst::kChild[k]) + ".run") << i + k;
        EXPECT_EQ(ev[i].words[0], 1234u);  // ICR: the AE gain
        gamma_info_s gamma;
        std::memcpy(&gamma, ev[i + 2].words, sizeof gamma);
        EXPECT_EQ(gamma.iso_level, qf_vpss_iso_level(gamma.iso, knots));  // GAMMA: ISO and its level
        EXPECT_EQ(gamma.zoom_position, 0x2000u);                          // and the zoom position
        denoise_info_s denoise;
        std::memcpy(&denoise, ev[i + 3].words, sizeof denoise);
        EXPECT_EQ(denoise.iso, gamma.iso);  // DENOISE: the same ISO
    }
    // Each child publishes into its own area once a tick: an area handed to two children, or to
    // none, would move by another count.
    const uint32_t ticks = static_cast<uint32_t>(ev.size() / 6);
    EXPECT_EQ(sys_result_word(sys_result.icr, 0) - icr0, ticks);
    EXPECT_EQ(sys_result_word(sys_result.image, 0) - image0, ticks);
    EXPECT_EQ(sys_result_word(sys_result.denoise, 0) - denoise0, ticks);
    EXPECT_EQ(sys_result_word(sys_result.shading, 0) - shading0, ticks);
    EXPECT_TRUE(sim::clock_stalled().empty());
}

}  // namespace
