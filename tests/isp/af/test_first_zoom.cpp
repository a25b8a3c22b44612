// The first zoom after power-up, in-process on the stepped clock: the ISP block with the sample
// library homes the simulated lens and autofocus searches once at the wide end, then the zoom
// goes from wide to tele at the top speed. At the wide end every distance beyond a few metres
// comes into focus within a step or two, so that search cannot pick the chart's curve; the
// tracking keeps the library's start curve through it, and the focus follows the chart at the
// module's default distance all the way to tele and ends sharp there. (A process of its own: the
// start-up happens once.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "../ae_rig.h"
#include "af_loop_rig.h"
#include "isp/af/af.h"

namespace {

using namespace af_loop;
using sim::LensDesign;

// The focus error whose blur disc stays within a pixel's radius at the tele end.
double tele_depth_of_focus()
{
    double e = 0;
    while (sim::lens_blur_radius_px_at(LensDesign::zoom_tele_step, e + 0.1) <= 1.0) e += 0.1;
    return e;
}

TEST(FirstZoom, AfterPowerUpFollowsTheChartToTeleWithinTheDepthOfFocus)
{
    ae_rig::bring_up_with_lens();
    ASSERT_EQ(sim::scene_params().object_distance_m, 10);
    ASSERT_TRUE(automatic());
    ASSERT_GE(frames_until([] { return task() == LENS_TASK_AF_FOCUSED; }, 3000), 0) << "the start-up search ends";
    EXPECT_LE(std::fabs(zoom_pos() - LensDesign::zoom_wide_step), 0.5) << "homing counts the lens where it stands";

    const double dof = tele_depth_of_focus();
    ASSERT_EQ(visca({0x81, 1, 4, 0x07, 0x27, 0xFF}), 0);
    int frames = 0, within = 0;
    double worst = 0;
    ASSERT_GE(frames_until(
                  [&] {
                      const double e = std::fabs(defocus());
                      ++frames, within += e <= dof;
                      worst = std::max(worst, e);
                      return sys_result.af.zoomtrack.zoom_end_status == 1 && !sim::lens::busy_now(sim::lens::Axis::zoom);
                  },
                  200),
              0)
        << "the zoom reaches the tele end";
    const double end = defocus();
    ASSERT_EQ(visca({0x81, 1, 4, 0x07, 0x00, 0xFF}), 0);
    // Before: the line solved from the start-up search's end ended the zoom ~2200 steps off.
    EXPECT_LE(std::fabs(end), dof) << "ends sharp at tele";
    EXPECT_GE(within, frames * 3 / 4) << within << " of " << frames << " frames within " << dof << " steps";
    EXPECT_LE(worst, 3 * dof);

    // The stop starts the autofocus at a lens standing in focus: it stays there, no full search
    // swinging out, and monitoring keeps it. Before, the full search ran and ended off the top.
    double after = std::fabs(defocus());
    bool searched = false;
    ASSERT_GE(frames_until(
                  [&] {
                      after = std::max(after, std::fabs(defocus()));
                      searched |= task() == LENS_TASK_FIRST_ROUND;
                      return task() == LENS_TASK_AF_FOCUSED;
                  },
                  600),
              0)
        << "the autofocus ends";
    for (int i = 0; i < 250; ++i) sim::frames_step(1), after = std::max(after, std::fabs(defocus()));
    std::printf("after the stop: %s, farthest %.1f steps, %.1f steps off 250 frames on (depth of focus %.1f)\n",
                searched ? "full search" : "no full search", after, std::fabs(defocus()), dof);
    EXPECT_FALSE(searched);
    EXPECT_LE(after, 2 * dof);
    EXPECT_LE(std::fabs(defocus()), dof);
}

}  // namespace
