// Zoom tracking's per-frame limits on the sample lens: the frame-rate families' maximum step, the
// zoom step of each speed, and a tracking step that shrinks its zoom move until the focus change
// fits the maximum step.
#include <gtest/gtest.h>

#include <cstdlib>

#include "lens_optics.h"
#include "zoomtrack_fixture.h"

namespace {

class TrackingSteps : public ::testing::Test {
protected:
    void SetUp() override
    {
        zoomtrack_state_reset();
        ASSERT_TRUE(zt_fixture::load(sample_zoomtrack_curve(), zt_fixture::geometry(10, sim::LensDesign::focus_travel - 10)));
        FZ_ResetZoomAddr();
    }
    void TearDown() override { zoomtrack_state_reset(); }
};

TEST_F(TrackingSteps, MaximumStepFollowsTheFrameRateFamily)
{
    struct Case {
        uint32_t frame_rate, curve_stepmax, maximum;
    } const cases[] = {
        {25, 184, 184}, {50, 184, 184}, {0, 184, 184},   // the 25 family: (40 - 7) * 5.6
        {30, 184, 145}, {60, 184, 145}, {24, 184, 145},  // the 30 family: (33 - 7) * 5.6
        {25, 100, 100}, {30, 100, 100}, {25, 0, 0},      // never above the curve's own limit
    };
    for (const auto &c : cases) {
        zoomtrack_run_info.frame_rate = c.frame_rate;
        stepmax = c.curve_stepmax;
        FZ_MaxStepSet();
        EXPECT_EQ(g_ucdts_maxstep, c.maximum) << c.frame_rate << " fps, curve limit " << c.curve_stepmax;
    }
}

TEST_F(TrackingSteps, SpeedSetsTheZoomStepFromEightToTheMaximum)
{
    zoomtrack_run_info.frame_rate = 25;
    FZ_MaxStepSet();
    struct Case {
        int32_t speed;
        uint16_t step;
    } const cases[] = {{1, 8}, {7, 184}, {4, 96}, {0, 8}, {-3, 8}, {9, 184}};
    for (const auto &c : cases) {
        FZ_SetFZSpeed(c.speed);
        EXPECT_EQ(g_ucdts, c.step) << "speed " << c.speed;
        EXPECT_EQ(pps, 30u);
    }
    zoomtrack_run_info.frame_rate = 30;
    FZ_MaxStepSet();
    FZ_SetFZSpeed(7);
    EXPECT_EQ(g_ucdts, 145);
}

// Wide to tele and back at each speed and family: no frame's zoom or focus change passes the
// maximum step, every frame goes forward, and the focus is the line's curve at the new zoom.
TEST_F(TrackingSteps, EveryTrackingStepStaysWithinTheMaximumStep)
{
    for (uint32_t fps : {25u, 30u}) {
        zoomtrack_run_info.frame_rate = fps;
        FZ_MaxStepSet();
        for (int32_t speed : {1, 4, 7}) {
            FZ_SetFZSpeed(speed);
            for (int16_t line : {int16_t(2000), int16_t(1920), int16_t(1600), int16_t(800)}) {
                FZ_SetLineNumber(line);
                for (int dir : {1, -1}) {
                    int32_t z = dir > 0 ? g_uwZoomStartAddr : g_uwZoomEndAddr;
                    int32_t f = fevregn_func(uint16_t(g_wLineNumber), GetNKp(int16_t(z)));
                    const int32_t end = dir > 0 ? g_uwZoomEndAddr : g_uwZoomStartAddr;
                    int frames = 0;
                    while (z != end && frames < 1000) {
                        int32_t nz, nf;
                        GetFZValue(z, f, dir, &nz, &nf);
                        SCOPED_TRACE(testing::Message() << fps << " fps speed " << speed << " line " << line << " dir " << dir
                                                        << " at " << z);
                        ASSERT_GT((nz - z) * dir, 0) << "the zoom goes forward";
                        EXPECT_LE(std::abs(nz - z), g_ucdts);
                        EXPECT_LE(std::abs(nf - f), g_ucdts_maxstep);
                        EXPECT_EQ(nf, fevregn_func(uint16_t(g_wLineNumber), GetNKp(int16_t(nz))));
                        z = nz, f = nf, ++frames;
                    }
                    EXPECT_EQ(z, end);
                }
            }
        }
    }
}

// With the focus far from the curve (after a line change) no zoom position passes the focus test:
// the step shrinks to the start and holds there, never backwards past it.
TEST_F(TrackingSteps, StepNeverGoesBackPastItsStart)
{
    zoomtrack_run_info.frame_rate = 25;
    FZ_MaxStepSet();
    FZ_SetFZSpeed(7);
    FZ_SetLineNumber(1000);
    for (int dir : {1, -1}) {
        const int32_t z0 = 1300;
        const int32_t far_off = fevregn_func(1000, GetNKp(int16_t(z0))) - 1000;
        int32_t z, f;
        GetFZValue(z0, far_off, dir, &z, &f);
        EXPECT_GE((z - z0) * dir, 0) << dir;
        EXPECT_LE(std::abs(z - z0), 4) << dir;
        EXPECT_EQ(f, fevregn_func(1000, GetNKp(int16_t(z)))) << dir;
    }
}

TEST_F(TrackingSteps, NudgeSizeRunsFromTheWideToTheTeleValue)
{
    // A lens nudging 2000 / 500 = 4 lines at the wide end and 2 at the tele end.
    g_uwFZLineOffset = 500;
    g_uwFZLineShift = 2;
    g_wLineNumber = 500;
    g_ulFocusNearLimit = 0;
    g_wFZ_INDEX = 1;  // the first nudges of a run go toward far
    ChangLineNum(zoomtrack_tables.ZOOMSTEP[0], 0);
    EXPECT_EQ(g_wLineNumber, 504);
    g_wLineNumber = 500;
    ChangLineNum(zoomtrack_tables.ZOOMSTEP[ZoomPointNum - 1], 0);
    EXPECT_EQ(g_wLineNumber, 502);
    // The sample lens does not nudge.
    ASSERT_TRUE(zt_fixture::load(sample_zoomtrack_curve()));
    g_wLineNumber = 500;
    g_wFZ_INDEX = 1;
    ChangLineNum(zoomtrack_tables.ZOOMSTEP[0], 0);
    EXPECT_EQ(g_wLineNumber, 500);
}

}  // namespace
