// Autofocus after a zoom, in-process on the stepped clock: the ISP block with the sample library
// drives the AN41908 model, the focus statistics come from the chart through the lens's blur.
// The move's end starts the autofocus. A zoom that the tracking ends on the chart's curve leaves
// the picture sharp, and it stays sharp: from the stop on the focus never goes beyond twice the
// depth of focus there. A zoom that ends off the curve (the chart moved while the lens zoomed)
// gets the full search and is focused within the frames the search took before the check came.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "../ae_rig.h"
#include "af_loop_rig.h"
#include "isp/af/af.h"
#include "isp/af/zoomtrack.h"

namespace {

using namespace af_loop;
using sim::LensDesign;

// The focus error whose blur disc stays within a pixel's radius at a zoom position.
double depth_of_focus(double zoom)
{
    double e = 0;
    while (sim::lens_blur_radius_px_at(zoom, e + 0.1) <= 1.0) e += 0.1;
    return e;
}

void distance(double m)
{
    sim::SceneParams p = sim::scene_params();
    p.object_distance_m = m;
    sim::scene_params_set(p);
}

// The VISCA focus value that the firmware turns into the motor position nearest `step`.
uint32_t focus_value(double step)
{
    const lens_init_info_s &g = g_autofocus.InitInfo;
    const double guess = 0x1000 + (step - g.focus_min) * 0xB000 / (g.focus_max - g.focus_min);
    uint32_t best = 0x1000;
    for (double v = std::max(guess - 64, double(0x1000)); v <= std::min(guess + 64, double(0xC000)); ++v)
        if (std::fabs(GetFocusRealPos(uint32_t(v)) - step) < std::fabs(GetFocusRealPos(best) - step)) best = uint32_t(v);
    return best;
}

bool lens_still()
{
    return !sim::lens::busy_now(sim::lens::Axis::zoom) && !sim::lens::busy_now(sim::lens::Axis::focus);
}

class AfterZoom : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ae_rig::bring_up_with_lens();
    }
    void SetUp() override
    {
        ae_rig::chart_settled();
        ASSERT_NO_FATAL_FAILURE(on_the_charts_curve());
    }

    // In manual focus, zoom and focus go directly to the tele end in focus on the chart, where the
    // curves lie far apart and the tracking takes the chart's curve from the focus exactly.
    static void on_the_charts_curve()
    {
        ASSERT_TRUE(manual());
        const uint32_t v = focus_value(sim::lens_in_focus_step(LensDesign::zoom_tele_step, sim::scene_params().object_distance_m));
        ASSERT_EQ(visca({0x81, 1, 4, 0x47, 4, 0, 0, 0, uint8_t(v >> 12 & 15), uint8_t(v >> 8 & 15), uint8_t(v >> 4 & 15),
                         uint8_t(v & 15), 0xFF}),
                  0);
        const uint32_t target = GetFocusRealPos(v);
        const auto &lens = g_autofocus.stAutoFocusFunc;
        ASSERT_GE(frames_until([&] { return lens.pfn_focus_now_get() == target && lens.pfn_zoom_now_get() == GetZoomRealPos(0x4000) &&
                                            task() == LENS_TASK_MANUAL_FOCUS && lens_still(); },
                               300),
                  0);
        ASSERT_LE(std::fabs(defocus()), 1.0);
    }

    // From manual focus to automatic without a search: the mode toggle keeps the task, and the
    // stopped manual focus hands over to monitoring where the lens stands.
    static void automatic_here()
    {
        ASSERT_EQ(g_autofocus.af_mode, AF_MODE_MANUAL);
        const double f = focus_pos();
        ASSERT_EQ(visca({0x81, 1, 4, 0x38, 0x10, 0xFF}), 0);
        ASSERT_GE(frames_until([] { return task() == LENS_TASK_AF_FOCUSED; }, 20), 0);
        ASSERT_EQ(focus_pos(), f);
    }

    // Continuous zoom at the top speed toward `to`, with `during` run once the lens moves; stops
    // once the zoom motor has passed `to`. Or a zoom direct to `to`, which stops there by itself.
    static bool zoom(double to, bool direct = false, const std::function<void()> &during = {})
    {
        if (direct) {
            const uint32_t v = GetZoomSonyPos(static_cast<int32_t>(to));
            if (visca({0x81, 1, 4, 0x47, uint8_t(v >> 12 & 15), uint8_t(v >> 8 & 15), uint8_t(v >> 4 & 15), uint8_t(v & 15), 0xFF}) != 0)
                return false;
            if (during) during();
            return frames_until([] { return task() == LENS_TASK_ZOOM_DIRECT; }, 10) >= 0;
        }
        const bool tele = to > zoom_pos();
        if (visca({0x81, 1, 4, 0x07, static_cast<uint8_t>(tele ? 0x27 : 0x37), 0xFF}) != 0) return false;
        if (during) during();
        if (frames_until([&] { return tele ? zoom_pos() >= to : zoom_pos() <= to; }, 3000) < 0) return false;
        return visca({0x81, 1, 4, 0x07, 0x00, 0xFF}) == 0;
    }

    // Starts at `from` on the chart's curve in automatic focus, monitoring.
    static void starting_at(double from)
    {
        if (from < LensDesign::zoom_tele_step - 50) {
            ASSERT_TRUE(zoom(from));
            ASSERT_GE(frames_until([] { return task() == LENS_TASK_MANUAL_FOCUS && lens_still(); }, 100), 0);
        }
        ASSERT_NO_FATAL_FAILURE(automatic_here());
    }
};

struct OnCurve {
    const char *name;
    double from, to;  // zoom motor steps
    bool direct;      // a zoom direct, not the continuous zoom and its stop
};

class StaysInFocus : public AfterZoom, public testing::WithParamInterface<OnCurve> {};

// Before, the search that the stop started took the focus 48 steps off (12 px of blur) at tele and
// 21 to 30 at the middle, and back, over a second. Measured since: the check's step beside the
// stop at most (3.8 steps at tele from a stop 1.8 off, inside the depth of focus).
TEST_P(StaysInFocus, FromTheStopOn)
{
    const OnCurve &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(starting_at(c.from));
    ASSERT_TRUE(zoom(c.to, c.direct));
    double worst = 0, at_stop = -1;
    bool searched = false;
    auto watch = [&] {
        worst = std::max(worst, std::fabs(defocus()));
        if (at_stop < 0 && task() < LENS_TASK_CONT_ZOOM) at_stop = std::fabs(defocus());
        searched |= task() < LENS_TASK_AF_FOCUSED;
    };
    ASSERT_GE(frames_until([&] { return watch(), searched && task() == LENS_TASK_AF_FOCUSED; }, 300), 0)
        << "the stop starts the autofocus, and it ends";
    for (int i = 0; i < 60; ++i) sim::frames_step(1), watch();  // and monitoring keeps it
    const double dof = depth_of_focus(zoom_pos());
    ASSERT_LE(at_stop, dof) << c.name << ": the zoom ends on the chart's curve";
    EXPECT_LE(worst, 2 * dof) << c.name << ": stopped at zoom " << zoom_pos() << ", depth of focus " << dof;
    EXPECT_LE(std::fabs(defocus()), dof) << c.name;
    EXPECT_EQ(task(), LENS_TASK_AF_FOCUSED);
}

INSTANTIATE_TEST_SUITE_P(Zooms, StaysInFocus,
                         testing::Values(OnCurve{"TeleToMiddle", 2500, 1300, false}, OnCurve{"MiddleToTele", 1300, 2450, false},
                                         OnCurve{"WideToTele", 100, 2450, false}, OnCurve{"WideToMiddle", 100, 1300, false},
                                         OnCurve{"MiddleToWide", 1300, 150, false},
                                         OnCurve{"TeleToMiddleDirect", 2500, 1300, true}),
                         [](const testing::TestParamInfo<OnCurve> &i) { return std::string(i.param.name); });

struct OffCurve {
    const char *name;
    double from, to;  // zoom motor steps
    bool direct;      // a zoom direct (where a stop in the middle lands varies with the command's frame)
    double metres;    // where the chart goes while the lens zooms (from 10)
    int frames;       // from the stop until focused: what a full search from the stop takes
};

class SearchesWhenOutOfFocus : public AfterZoom, public testing::WithParamInterface<OffCurve> {};

TEST_P(SearchesWhenOutOfFocus, AsFastAsBefore)
{
    const OffCurve &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(starting_at(c.from));
    ASSERT_TRUE(zoom(c.to, c.direct, [&] { distance(c.metres); }));
    ASSERT_GE(frames_until([] { return task() < LENS_TASK_CONT_ZOOM; }, 100), 0);
    const double start = defocus();
    ASSERT_GT(std::fabs(start), 2 * depth_of_focus(zoom_pos())) << "the zoom ends out of focus";
    const int frames = frames_until(
        [] { return task() == LENS_TASK_AF_FOCUSED && std::fabs(defocus()) <= fine_step() / 2; }, 300);
    ASSERT_GE(frames, 0) << c.name << ": not focused from " << start << "; defocus " << defocus();
    EXPECT_LE(frames, c.frames) << c.name << " from " << start;
}

// Each bound is the most frames of 20 runs that a full search takes from the stop when it starts
// at once (its start then waits up to two frames for monitoring's pace): the check in front of it
// must cost no frames. When the chart went farther, the check's two steps take the place of that
// wait; when it came nearer, the check turns the first round toward it (51, 49, 51, 37, 39, 34 and
// 36 frames).
INSTANTIATE_TEST_SUITE_P(Zooms, SearchesWhenOutOfFocus,
                         testing::Values(OffCurve{"TeleChartNearer", 1300, 2450, false, 5, 70},  // 193 steps off
                                         OffCurve{"TeleChartFarther", 1300, 2450, false, 30, 50},  // 124
                                         OffCurve{"TeleChartFar", 1300, 2450, false, 100, 56},  // 167
                                         OffCurve{"TeleChartSlightlyNearer", 1300, 2450, false, 8, 50},  // 49
                                         OffCurve{"TeleChartSlightlyFarther", 1300, 2450, false, 13, 40},  // 42
                                         OffCurve{"MiddleChartNearer", 2500, 1300, true, 3, 44},  // 22
                                         OffCurve{"MiddleChartNear", 2500, 1300, true, 2, 48}),  // 37
                         [](const testing::TestParamInfo<OffCurve> &i) { return std::string(i.param.name); });

}  // namespace
