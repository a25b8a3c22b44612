// The simulated focus statistics behind the ISP's statistics call, with the ISP block running on
// the stepped clock and the lens's motors standing (or moving) where each test puts them: the
// bands fall with defocus, the fine band faster; a flat scene has only noise, which grows with
// the gain; a frame's statistics show the lens during that frame, up to the sync that hands them
// on however late the host runs the frame thread; a focus or zoom moving during the exposure
// smears; luminance and highlights; the low-light filter the firmware sets; the control socket's
// report.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "../../isp/ae_rig.h"
#include "af_stats.h"
#include "lens_optics.h"
#include "mpi/mpi_isp.h"
#include "mpi/mpi_isp_awb.h"
#include "mpi/mpi_isp_statistics.h"
#include "qf_seam.h"

namespace {

struct Sums {
    double v1 = 0, h1 = 0, v2 = 0, h2 = 0, y = 0, hl = 0;
    double coarse() const { return v1 + h1; }
    double fine() const { return v2 + h2; }
};

Sums read_stats()
{
    static mpi_isp_statistics_s *st = new mpi_isp_statistics_s;
    EXPECT_EQ(HI_MPI_ISP_GetStatistics(0, st), 0);
    Sums s;
    for (const auto &row : st->stAfZone)
        for (const auto &z : row) s.v1 += z.u16V1, s.h1 += z.u16H1, s.v2 += z.u16V2, s.h2 += z.u16H2, s.y += z.u16Y, s.hl += z.u16HlCnt;
    return s;
}

constexpr double kTele = 2500, kWide = 100;

double in_focus(double zoom) { return sim::lens_in_focus_step(zoom, sim::scene_params().object_distance_m); }

// The lens standing still.
void lens_at(double zoom, double focus)
{
    sim::af_lens_provider_set([zoom, focus](uint64_t, sim::AfLensSample *s) {
        s->zoom_step = zoom, s->focus_step = focus;
        return true;
    });
}

class AfStats : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ae_rig::bring_up([](isp_attr_s &) {});
        // The lens stands where each test puts it: no AF run moves it or sets the filter.
        qf_isp_af_unregister_callback();
    }
    void SetUp() override
    {
        sim::scene_reset();
        ae_rig::scene(sim::SceneLayout::chart);
        filter(0x9BFF);
        lens_at(kTele, in_focus(kTele));
        sim::frames_step(3);
    }
    void TearDown() override { sim::af_lens_provider_set(nullptr); }
    static void filter(uint16_t f)
    {
        mpi_isp_stats_cfg_s cfg{};
        ASSERT_EQ(HI_MPI_ISP_GetStatisticsConfig(0, &cfg), 0);
        cfg.au32Af[14] = f;
        ASSERT_EQ(HI_MPI_ISP_SetStatisticsConfig(0, &cfg), 0);
    }
    static Sums settled(int frames = 3)
    {
        sim::frames_step(static_cast<uint64_t>(frames));
        return read_stats();
    }
};

TEST_F(AfStats, BandsFallWithDefocusTheFineBandFaster)
{
    const double f0 = in_focus(kTele);
    const Sums sharp = settled();
    ASSERT_GT(sharp.fine(), 10000);
    double last_fine = sharp.fine(), last_coarse = sharp.coarse();
    for (double off : {10.0, 30.0, 90.0}) {
        lens_at(kTele, f0 + off);
        const Sums s = settled();
        EXPECT_LT(s.fine(), last_fine) << off;
        EXPECT_LT(s.coarse(), last_coarse) << off;
        last_fine = s.fine(), last_coarse = s.coarse();
    }
    lens_at(kTele, f0 - 30);
    const Sums near = settled();
    lens_at(kTele, f0 + 30);
    const Sums far = settled();
    EXPECT_NEAR(near.fine(), far.fine(), 0.02 * far.fine()) << "the same defocus either side";
    EXPECT_LT(far.fine() / sharp.fine(), far.coarse() / sharp.coarse());
    // At the wide end a step blurs more (a faster lens), so the same error costs more.
    lens_at(kWide, in_focus(kWide) + 10);
    const Sums wide_off = settled();
    lens_at(kWide, in_focus(kWide));
    const Sums wide_sharp = settled();
    EXPECT_LT(wide_off.fine() / wide_sharp.fine(), 0.5);
}

TEST_F(AfStats, FlatSceneHasOnlyNoiseWhichGrowsWithTheGain)
{
    const Sums chart = settled();
    sim::SceneParams p = sim::scene_params();
    p.detail = 0;
    sim::scene_params_set(p);
    const Sums flat = settled(40);
    EXPECT_LT(flat.fine(), 0.2 * chart.fine());
    p.lux = 2;  // the exposure raises the gain
    sim::scene_params_set(p);
    const Sums dark = settled(150);
    EXPECT_GT(dark.fine(), 2 * flat.fine()) << "noise at high gain";
}

TEST_F(AfStats, AMoveShowsInTheStatisticsOfTheFrameItHappensIn)
{
    const double f0 = in_focus(kTele);
    const Sums sharp = settled();
    // The focus leaves the in-focus position just after this vertical sync and takes a whole
    // frame for its 40 steps: the statistics handed on at the next one saw it on its way, those
    // at the one after see it standing.
    const uint64_t t0 = qf_clock_ns();
    const double frame_ns = 1e9 / sim::last_frame().fps;
    sim::af_lens_provider_set([=](uint64_t t, sim::AfLensSample *s) {
        const double share = t <= t0 ? 0 : std::min(1.0, static_cast<double>(t - t0) / frame_ns);
        s->zoom_step = kTele, s->focus_step = f0 + 40 * share;
        return true;
    });
    sim::frames_step(1);
    const Sums moving = read_stats();
    sim::frames_step(1);
    const Sums standing = read_stats();
    EXPECT_LT(moving.fine(), 0.8 * sharp.fine()) << "the move shows at the next vertical sync";
    EXPECT_GT(moving.fine(), 2 * standing.fine()) << "a frame that saw the lens on its way";
}

TEST_F(AfStats, AFrameThreadRunningLateHandsOnTheLensUpToTheSync)
{
    const double f0 = in_focus(kTele);
    const Sums sharp = settled();
    // A loaded host runs the frame thread late: each frame's sync comes 400 ms of real time after
    // its start on the sensor's timetable, long after the frame's own period.
    const int slow = sim::frame_hook_add(1, [](const sim::FrameInfo &) {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    });
    sim::clock_set(sim::ClockMode::realtime);
    // The firmware moves the focus on a sync: the statistics the next sync hands on show the move,
    // as a board's would.
    ASSERT_EQ(HI_MPI_ISP_GetVDTimeOut(0, ISP_VD_FE_START, 5000), 0);
    const uint64_t t0 = qf_clock_ns();
    sim::af_lens_provider_set([=](uint64_t t, sim::AfLensSample *s) {
        s->zoom_step = kTele, s->focus_step = t <= t0 ? f0 : f0 + 40;
        return true;
    });
    ASSERT_EQ(HI_MPI_ISP_GetVDTimeOut(0, ISP_VD_FE_START, 5000), 0);
    const Sums moved = read_stats();
    sim::clock_set(sim::ClockMode::stepped);
    sim::frame_hook_remove(slow);
    EXPECT_LT(moved.fine(), 0.8 * sharp.fine()) << "the move shows at the next sync";
}

TEST_F(AfStats, MotorsMovingDuringTheExposureSmearThePicture)
{
    const double f0 = in_focus(kTele);
    const Sums sharp = settled();
    // The focus sweeps through the in-focus position during every frame.
    sim::af_lens_provider_set([f0](uint64_t t, sim::AfLensSample *s) {
        const double phase = static_cast<double>(t % 40'000'000) / 40'000'000;
        s->zoom_step = kTele, s->focus_step = f0 - 80 + 160 * phase;
        return true;
    });
    const Sums sweep = settled();
    EXPECT_LT(sweep.fine(), 0.7 * sharp.fine());
    // The zoom moving, the focus following it exactly.
    sim::af_lens_provider_set([](uint64_t t, sim::AfLensSample *s) {
        const double phase = static_cast<double>(t % 40'000'000) / 40'000'000;
        s->zoom_step = 1200 + 200 * phase, s->focus_step = in_focus(s->zoom_step);
        return true;
    });
    const Sums zooming = settled();
    lens_at(1300, in_focus(1300));
    const Sums still = settled();
    EXPECT_LT(zooming.fine(), 0.7 * still.fine());
}

TEST_F(AfStats, LuminanceAndHighlights)
{
    const Sums chart = settled();
    EXPECT_GT(chart.y, 255 * 200.0);
    EXPECT_LT(chart.y, 255 * 4095.0);
    sim::SceneParams p = sim::scene_params();
    p.layout = sim::SceneLayout::backlit;
    p.backlight_ratio = 40;
    p.motion = 0;
    sim::scene_params_set(p);
    const Sums backlit = settled(5);
    EXPECT_GT(backlit.hl, chart.hl + 100);
}

TEST_F(AfStats, LowLightFilterSmoothsTheNoise)
{
    sim::SceneParams p = sim::scene_params();
    p.detail = 0;
    p.lux = 2;
    sim::scene_params_set(p);
    const Sums normal = settled(150);
    filter(0xFBFF);
    const Sums low = settled(2);
    EXPECT_LT(low.fine(), 0.6 * normal.fine());
    EXPECT_EQ(sim::af_stats_filter(), 0xFBFF);
}

TEST_F(AfStats, ControlSocketReportsTheInFocusPositionForTheZoom)
{
    sim::SceneParams p = sim::scene_params();
    p.object_distance_m = 3;
    sim::scene_params_set(p);
    lens_at(kTele, 1200);
    sim::frames_step(2);
    const std::string out = sim::ctl_exec("af");
    const auto at = out.find("in_focus ");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_NEAR(std::atof(out.c_str() + at + 9), sim::lens_in_focus_step(kTele, 3), 0.1);
    EXPECT_NE(out.find("focus 1200.0"), std::string::npos) << out;
    EXPECT_NE(out.find("filter 0x9bff normal"), std::string::npos) << out;
    sim::af_lens_provider_set(nullptr);
    EXPECT_NE(sim::ctl_exec("af").find("lens none"), std::string::npos);
}

}  // namespace
