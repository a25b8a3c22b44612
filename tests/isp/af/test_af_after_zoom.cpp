// Autofocus after a zoom, in-process on the stepped clock: the ISP block with the sample library
// drives the AN41908 model, the focus statistics come from the chart through the lens's blur.
// The move's end starts the autofocus. A zoom that the tracking ends on the chart's curve leaves
// the picture sharp, and it stays sharp: from the stop on the focus never goes beyond twice the
// depth of focus there. A zoom that ends off the curve (the chart moved while the lens zoomed)
// gets the full search and is focused within the frames the search took before the check came.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "../ae_rig.h"
#include "af_loop_rig.h"
#include "isp/af/af.h"
#include "isp/af/zoomtrack.h"

namespace {

using namespace af_loop;
using sim::LensDesign;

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

TEST_P(SearchesWhenOutOfFocus, FocusesInTheFramesAFullSearchTakes)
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
    std::printf("%s: focused %d frames after the stop, %.1f steps off\n", c.name, frames, start);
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

// A continuous zoom left running into the end of its travel, no stop sent: the lens standing at
// its end has stopped, and the autofocus takes over as after a stop, so it follows the scene. The
// chart moves once the lens stands at the tele end; at the wide end the chart stood at 1 m all the
// way, where the tracking's curve (taken at 10 m) is two depths of focus off. Before, the move
// never ended and autofocus stayed off: 193 steps off at tele, 3.7 at wide, for good.
struct RunIn {
    const char *name;
    double from;             // zoom motor steps, on the chart's curve at 10 m
    uint8_t zoom;            // the continuous zoom command's byte
    double before, after;    // where the chart stands while the lens zooms, and once it stands
    double end;              // the end of travel it runs into
};

class RunsIntoItsEnd : public AfterZoom, public testing::WithParamInterface<RunIn> {};

TEST_P(RunsIntoItsEnd, TheAutofocusTakesOver)
{
    const RunIn &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(starting_at(c.from));
    distance(c.before);
    ASSERT_EQ(visca({0x81, 1, 4, 0x07, c.zoom, 0xFF}), 0);
    ASSERT_GE(frames_until([&] { return std::fabs(zoom_pos() - c.end) < 1 && lens_still(); }, 600), 0);
    distance(c.after);
    const double dof = depth_of_focus(zoom_pos());
    ASSERT_GE(frames_until([&] { return task() == LENS_TASK_AF_FOCUSED && std::fabs(defocus()) <= dof; }, 600), 0)
        << c.name << ": task " << task() << ", " << defocus() << " steps off";
    for (int i = 0; i < 60; ++i) {
        sim::frames_step(1);
        ASSERT_LE(std::fabs(defocus()), dof) << c.name << ": and stays in focus";
    }
    EXPECT_EQ(sys_result.af.zoomtrack.zoom_track_running, 0u) << "the move has ended";
}

INSTANTIATE_TEST_SUITE_P(Ends, RunsIntoItsEnd,
                         testing::Values(RunIn{"TeleThenTheChartNearer", 100, 0x27, 10, 5, LensDesign::zoom_tele_step},
                                         RunIn{"WideWithTheChartNear", 1300, 0x37, 1, 1, LensDesign::zoom_wide_step}),
                         [](const testing::TestParamInfo<RunIn> &i) { return std::string(i.param.name); });

// From wide, a zoom tele at the top speed taken over after some frames by a zoom direct: where the
// direct ends with the lens in focus, no full search runs (the focus stays within twice the depth
// of focus); wherever it ends, it ends in focus. Ten runs, the tele started with the autofocus
// focused or still searching at the wide end (as on a fresh camera), taken over sooner or later.
struct Takeover {
    int searching;   // frames into a search at the wide end when the tele starts; -1 focused
    int frames;      // frames of the tele before the direct
    uint32_t to;     // the direct's VISCA zoom
};

class DirectTakesOver : public AfterZoom, public testing::WithParamInterface<Takeover> {};

TEST_P(DirectTakesOver, EndsInFocus)
{
    const Takeover &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(starting_at(LensDesign::zoom_wide_step));
    if (c.searching >= 0) {
        ASSERT_TRUE(manual());
        ASSERT_TRUE(automatic());
        sim::frames_step(c.searching);
    }
    ASSERT_EQ(visca({0x81, 1, 4, 0x07, 0x27, 0xFF}), 0);
    sim::frames_step(c.frames);
    ASSERT_EQ(visca({0x81, 1, 4, 0x47, uint8_t(c.to >> 12 & 15), uint8_t(c.to >> 8 & 15), uint8_t(c.to >> 4 & 15),
                     uint8_t(c.to & 15), 0xFF}),
              0);
    ASSERT_GE(frames_until([] { return task() < LENS_TASK_CONT_ZOOM; }, 300), 0);
    const double dof = depth_of_focus(zoom_pos()), at_end = std::fabs(defocus());
    double worst = at_end;
    bool searched = false;
    ASSERT_GE(frames_until([&] {
                  worst = std::max(worst, std::fabs(defocus()));
                  searched |= task() == LENS_TASK_FIRST_ROUND;
                  return task() == LENS_TASK_AF_FOCUSED;
              },
              300),
              0);
    const std::string run = "stop " + std::to_string(at_end) + " off, depth of focus " + std::to_string(dof);
    std::printf("takeover: zoom %.0f, %s, worst %.2f, end %.2f, %s\n", zoom_pos(), run.c_str(), worst, defocus(),
                searched ? "searched" : "no search");
    if (at_end <= dof) {
        EXPECT_FALSE(searched) << run;
        EXPECT_LE(worst, 2 * dof) << run;
    }
    EXPECT_LE(std::fabs(defocus()), dof) << run << ": ends in focus";
}

INSTANTIATE_TEST_SUITE_P(Runs, DirectTakesOver,
                         testing::Values(Takeover{-1, 8, 0x1000}, Takeover{-1, 10, 0x2000}, Takeover{-1, 12, 0x1000},
                                         Takeover{-1, 14, 0x2000}, Takeover{4, 6, 0x1000}, Takeover{4, 10, 0x2000},
                                         Takeover{10, 8, 0x2000}, Takeover{10, 12, 0x1000}, Takeover{16, 10, 0x1000},
                                         Takeover{16, 14, 0x2000}));

// Watches until the autofocus is focused again: how far the focus went from the in-focus
// position, and whether the full search ran.
struct Settle {
    bool focused = false, searched = false;
    double worst = 0;
};

Settle settle(int budget)
{
    Settle r;
    bool left = false;
    const int n = frames_until(
        [&] {
            r.worst = std::max(r.worst, std::fabs(defocus()));
            r.searched |= task() == LENS_TASK_FIRST_ROUND;
            left |= task() != LENS_TASK_AF_FOCUSED;
            return left && task() == LENS_TASK_AF_FOCUSED;
        },
        budget);
    r.focused = n >= 0;
    return r;
}

// A preset recall sends the focus mode and the AF mode in force (8x 01 04 38 02, 57 00) with the
// lens standing in focus: the autofocus looks a step either side and stays. Before, each restarted
// the full search: the focus went 13 steps out at tele and back.
class RepeatedFocusSettings : public AfterZoom, public testing::WithParamInterface<double> {};

TEST_P(RepeatedFocusSettings, KeepTheFocus)
{
    ASSERT_NO_FATAL_FAILURE(starting_at(GetParam()));
    const double dof = depth_of_focus(zoom_pos());
    for (const std::vector<uint8_t> &cmd : {std::vector<uint8_t>{0x81, 1, 4, 0x38, 0x02, 0xFF}, {0x81, 1, 4, 0x57, 0x00, 0xFF}}) {
        ASSERT_EQ(visca(cmd), 0);
        const Settle r = settle(300);
        ASSERT_TRUE(r.focused);
        EXPECT_FALSE(r.searched) << "command " << int(cmd[3]) << " at zoom " << zoom_pos();
        EXPECT_LE(r.worst, 2 * dof) << "command " << int(cmd[3]) << " at zoom " << zoom_pos();
        EXPECT_LE(std::fabs(defocus()), dof);
    }
}

INSTANTIATE_TEST_SUITE_P(Zooms, RepeatedFocusSettings, testing::Values(double(LensDesign::zoom_tele_step), 1300.0));

// The scene changes for a moment (its detail dims for longer than monitoring waits) and comes
// back with the lens standing in focus: the restart finds it there. Before, the full search ran
// from a sharp picture.
TEST_F(AfterZoom, APassingChangeKeepsTheFocus)
{
    ASSERT_NO_FATAL_FAILURE(starting_at(LensDesign::zoom_tele_step));
    const double dof = depth_of_focus(zoom_pos());
    sim::SceneParams p = sim::scene_params();
    p.detail = 0.6;
    sim::scene_params_set(p);
    ASSERT_GE(frames_until([] { return task() != LENS_TASK_AF_FOCUSED; }, 60), 0) << "monitoring restarts";
    p.detail = 1;
    sim::scene_params_set(p);
    const Settle r = settle(300);
    ASSERT_TRUE(r.focused);
    EXPECT_FALSE(r.searched);
    EXPECT_LE(r.worst, 2 * dof);
    EXPECT_LE(std::fabs(defocus()), dof);
}

// Manual focus handed over to automatic where the lens stands: monitoring compares what follows
// with the sharpness there. With the scene unchanged it stays; a change is seen as one. Before,
// it compared with the sharpness of the last search, wherever that was (here the wide end's,
// 0.6 of the tele picture's): it restarted at once, and missed a scene that dimmed to that level.
TEST_F(AfterZoom, ManualHandedToAutomaticMonitorsThePictureThere)
{
    ASSERT_NO_FATAL_FAILURE(starting_at(LensDesign::zoom_tele_step));
    EXPECT_LT(frames_until([] { return task() != LENS_TASK_AF_FOCUSED; }, 100), 0) << "the unchanged scene restarted it";
}

// The light jumps while the check runs after a stop (a late frame upsets the exposure the same
// way): the stability gate holds the search, and once the picture is steady again it begins anew
// where the lens stands, in focus, and keeps it. Before, that new beginning was the full search.
TEST_F(AfterZoom, ACheckDisturbedByTheLightKeepsTheFocus)
{
    ASSERT_NO_FATAL_FAILURE(starting_at(LensDesign::zoom_tele_step));
    const double dof = depth_of_focus(zoom_pos());
    ASSERT_EQ(visca({0x81, 1, 4, 0x38, 0x02, 0xFF}), 0);
    ASSERT_GE(frames_until([] { return task() == LENS_TASK_FOCUS_CHECK; }, 20), 0);
    const double lux = sim::scene_params().lux;
    sim::scene_lux_ramp(lux / 3, 0);
    sim::frames_step(4);
    sim::scene_lux_ramp(lux, 0);
    const Settle r = settle(400);
    ASSERT_TRUE(r.focused);
    EXPECT_FALSE(r.searched);
    EXPECT_LE(r.worst, 2 * dof);
    EXPECT_LE(std::fabs(defocus()), dof);
}

// The exposure settles while the check runs (after a zoom the field of view, and so the picture's
// brightness, has changed; in real time the picture brightened 1.3 % over the check's frames):
// the sharpness changes with the brightness between the check's points, which are therefore
// taken against it, and the lens standing in focus stays. Before, a side brightened by a percent
// or two flattened the top below the check's share and the full search ran.
class ACheckWhileTheLightDrifts : public AfterZoom, public testing::WithParamInterface<double> {};

TEST_P(ACheckWhileTheLightDrifts, KeepsTheFocus)
{
    ASSERT_NO_FATAL_FAILURE(starting_at(1300));
    const double dof = depth_of_focus(zoom_pos());
    const double lux = sim::scene_params().lux;
    ASSERT_EQ(visca({0x81, 1, 4, 0x38, 0x02, 0xFF}), 0);
    ASSERT_GE(frames_until([] { return task() == LENS_TASK_FOCUS_CHECK; }, 20), 0);
    sim::scene_lux_ramp(lux * GetParam(), 0.2);
    const Settle r = settle(400);
    sim::scene_lux_ramp(lux, 0);
    ASSERT_TRUE(r.focused);
    EXPECT_FALSE(r.searched) << "light x" << GetParam();
    EXPECT_LE(r.worst, 2 * dof) << "light x" << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Light, ACheckWhileTheLightDrifts, testing::Values(1.02, 1.04, 1.06, 0.96));

// A focus command while a continuous zoom runs (a preset recall, a mode switch) leaves the zoom
// running; its stop then starts the autofocus in the mode in force. Before, the command took the
// lens task over: the zoom halted where it was, still counted as running.
struct DuringZoom {
    const char *name;
    std::vector<uint8_t> cmd;
    uint32_t after_stop;  // the task once the lens stands
};

class FocusCommandDuringAZoom : public AfterZoom, public testing::WithParamInterface<DuringZoom> {};

TEST_P(FocusCommandDuringAZoom, LetsItRun)
{
    const DuringZoom &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(starting_at(LensDesign::zoom_wide_step));
    ASSERT_EQ(visca({0x81, 1, 4, 0x07, 0x27, 0xFF}), 0);
    sim::frames_step(3);
    ASSERT_EQ(visca(c.cmd), 0);
    const double z = zoom_pos();
    sim::frames_step(5);
    EXPECT_GT(zoom_pos(), z + 100) << c.name << ": the zoom goes on";
    EXPECT_EQ(task(), LENS_TASK_CONT_ZOOM) << c.name;
    ASSERT_EQ(visca({0x81, 1, 4, 0x07, 0x00, 0xFF}), 0);
    ASSERT_GE(frames_until([&] { return task() == c.after_stop; }, 300), 0) << c.name << ": task " << task();
    EXPECT_LE(std::fabs(defocus()), depth_of_focus(zoom_pos())) << c.name;
    ASSERT_TRUE(automatic());
}

INSTANTIATE_TEST_SUITE_P(Commands, FocusCommandDuringAZoom,
                         testing::Values(DuringZoom{"Auto", {0x81, 1, 4, 0x38, 0x02, 0xFF}, LENS_TASK_AF_FOCUSED},
                                         DuringZoom{"NormalAf", {0x81, 1, 4, 0x57, 0x00, 0xFF}, LENS_TASK_AF_FOCUSED},
                                         DuringZoom{"Manual", {0x81, 1, 4, 0x38, 0x03, 0xFF}, LENS_TASK_MANUAL_FOCUS}),
                         [](const testing::TestParamInfo<DuringZoom> &i) { return std::string(i.param.name); });

}  // namespace
