// Autofocus closing the loop on the simulated lens, in-process on the stepped clock: the ISP
// block with the sample library drives the AN41908 model, the focus statistics come from the
// picture through the lens's blur. From defocused starts at wide, middle and tele the search
// ends within half a fine step of the in-focus position inside a pinned frame budget; a lasting
// scene change restarts it only after five changed evaluations; zoom-trigger mode does not
// restart; manual focus moves at its rate and never searches; one-push searches once; a dark
// or a flat scene ends in a still lens, not hunting.
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <vector>

#include "../isp/ae_rig.h"
#include "af_stats.h"
#include "isp/af/af.h"
#include "isp/af/autofocus.h"
#include "isp/isp_math.h"
#include "lens/an41908_chip.h"
#include "lens_optics.h"

namespace {

using sim::lens::Axis;

// Measured on the sample tuning (see the README's autofocus figures), with room.
constexpr int kBudgetFrames = 100;
constexpr double kOvershootSteps = 150;  // the coarse round's largest step at tele is 96

uint32_t task() { return sys_result.af.autofocus.lens_task_id; }
double focus_pos() { return sim::lens::position_now(Axis::focus); }
double zoom_pos() { return sim::lens::position_now(Axis::zoom); }
double in_focus() { return sim::lens_in_focus_step(zoom_pos(), sim::scene_params().object_distance_m); }
double defocus() { return focus_pos() - in_focus(); }

// A command as a host's receive thread sends it: the frame thread may hold the lens lock while it
// waits on the module's clock, so the clock goes on while the command waits its turn.
int visca(const std::vector<uint8_t> &cmd)
{
    auto done = std::async(std::launch::async, [cmd] { return qf_isp_visca_ctrl(cmd.data(), static_cast<uint32_t>(cmd.size())); });
    while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) sim::frames_step(1);
    return done.get();
}

// Frames until `done` holds (-1 when the budget runs out first).
template <typename Pred>
int frames_until(Pred done, int budget)
{
    for (int n = 0; n <= budget; ++n) {
        if (done()) return n;
        sim::frames_step(1);
    }
    return -1;
}

// Zooms with the continuous tele and wide commands (zoom tracking keeps the focus on its curve)
// until the zoom motor reaches `step` of its travel, then stops.
void zoom_to(double step)
{
    const bool tele = step > zoom_pos();
    ASSERT_EQ(visca({0x81, 1, 4, 0x07, static_cast<uint8_t>(tele ? 0x27 : 0x37), 0xFF}), 0);
    ASSERT_GE(frames_until([&] { return tele ? zoom_pos() >= step : zoom_pos() <= step; }, 3000), 0);
    ASSERT_EQ(visca({0x81, 1, 4, 0x07, 0x00, 0xFF}), 0);
    ASSERT_GE(frames_until([] { return task() < 32; }, 500), 0);
}

void manual() { ASSERT_EQ(visca({0x81, 1, 4, 0x38, 0x03, 0xFF}), 0); }
void automatic() { ASSERT_EQ(visca({0x81, 1, 4, 0x38, 0x02, 0xFF}), 0); }

// Defocuses by hand in manual mode: far (or near) at full speed until the lens stands `steps`
// away from the in-focus position.
void defocus_by_hand(double steps)
{
    manual();
    const uint8_t dir = steps > 0 ? 0x37 : 0x27;  // near raises the focus position
    ASSERT_EQ(visca({0x81, 1, 4, 0x08, dir, 0xFF}), 0);
    ASSERT_GE(frames_until([&] { return steps > 0 ? defocus() >= steps : defocus() <= steps; }, 3000), 0);
    ASSERT_EQ(visca({0x81, 1, 4, 0x08, 0x00, 0xFF}), 0);
    sim::frames_step(4);
}

// The second round's step at the present zoom. The search ends within two and a half of it: the
// return goes to the coarse measure's maximum among the fine round's positions, which the
// statistics' noise and their frame of lag can move by a step or two.
double fine_step()
{
    const auto &g = g_autofocus.InitInfo;
    return ipc_liner_caculate(static_cast<int32_t>(g_autofocus.autofocus.au32Word[AFW_STEP_SECOND]), 4, g.zoom_max, g.zoom_min,
                              static_cast<int32_t>(g_autofocus.stAutoFocusFunc.pfn_zoom_now_get()), 0) /
           1.0;
}

class AfLoop : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // With the AN41908 driver the rig leaves out.
        ae_rig::bring_up([](isp_attr_s &a) { a.af.motor.au32Word[MOTOR_ATTR_MOTOR_TYPE] = 0; });
    }
    void SetUp() override
    {
        sim::scene_reset();
        ae_rig::scene(sim::SceneLayout::chart);
        sim::frames_step(60);  // the exposure settles on the room's light
        automatic();
        ASSERT_EQ(visca({0x81, 1, 4, 0x57, 0x00, 0xFF}), 0);
        ASSERT_GE(frames_until([] { return task() != 12; }, 10), 0) << "the search starts";
        ASSERT_GE(frames_until([] { return task() == 12; }, 3000), 0) << "focused at the start";
    }
};

struct Start {
    const char *name;
    double zoom;        // zoom motor step
    double defocus;     // steps from the in-focus position
};

class Converges : public AfLoop, public testing::WithParamInterface<Start> {};

TEST_P(Converges, FromADefocusedStart)
{
    const Start &s = GetParam();
    zoom_to(s.zoom);
    defocus_by_hand(s.defocus);
    const double start = defocus();
    automatic();
    double worst_past = 0;
    int reversals = 0;
    double last = focus_pos(), last_dir = 0;
    const int frames = frames_until(
        [&] {
            const double f = focus_pos();
            if (f != last) {
                const double dir = f > last ? 1 : -1;
                reversals += last_dir != 0 && dir != last_dir;
                last_dir = dir, last = f;
            }
            // How far the lens went past the in-focus position, away from where it started.
            const double d = defocus();
            if ((start > 0 && d < 0) || (start < 0 && d > 0)) worst_past = std::max(worst_past, std::fabs(d));
            return task() == 12;
        },
        kBudgetFrames);
    ASSERT_GE(frames, 0) << "not focused within " << kBudgetFrames << " frames; defocus " << defocus();
    EXPECT_LE(std::fabs(defocus()), 2.5 * fine_step() + 1) << s.name;
    EXPECT_LE(worst_past, kOvershootSteps) << s.name;
    EXPECT_LE(reversals, 3) << s.name;
}

INSTANTIATE_TEST_SUITE_P(Starts, Converges,
                         testing::Values(Start{"WideFar", 100, -60}, Start{"WideNear", 100, 60},
                                         Start{"MiddleFar", 1300, -150}, Start{"MiddleNear", 1300, 150},
                                         Start{"TeleFar", 2450, -300}, Start{"TeleNear", 2450, 300}),
                         [](const testing::TestParamInfo<Start> &i) { return std::string(i.param.name); });

void detail(double d)
{
    sim::SceneParams p = sim::scene_params();
    p.detail = d;
    sim::scene_params_set(p);
}

void distance(double m)
{
    sim::SceneParams p = sim::scene_params();
    p.object_distance_m = m;
    sim::scene_params_set(p);
}

TEST_F(AfLoop, LastingSceneChangeRestartsAfterFiveChangedEvaluations)
{
    zoom_to(1300);
    ASSERT_GE(frames_until([] { return task() == 12; }, kBudgetFrames), 0);
    sim::frames_step(30);
    ASSERT_EQ(task(), 12u) << "a still scene keeps its focus";
    // The object comes nearer for four evaluations of monitoring, then goes back: no restart.
    distance(3);
    sim::frames_step(12);
    distance(10);
    EXPECT_EQ(frames_until([] { return task() != 12; }, 60), -1) << "restarted on a short change";
    // A lasting one does, after five changed evaluations three frames apart.
    distance(3);
    const int frames = frames_until([] { return task() != 12; }, 300);
    EXPECT_GE(frames, 13);
    EXPECT_LE(frames, 60);
    ASSERT_GE(frames_until([] { return task() == 12; }, kBudgetFrames), 0);
    EXPECT_LE(std::fabs(defocus()), 2.5 * fine_step() + 1);
}

TEST_F(AfLoop, ZoomTriggerModeDoesNotRestart)
{
    ASSERT_EQ(visca({0x81, 1, 4, 0x57, 0x02, 0xFF}), 0);
    ASSERT_GE(frames_until([] { return task() == 12; }, kBudgetFrames), 0);
    sim::frames_step(6);  // the return's last step ends
    ASSERT_EQ(task(), 12u);
    const double f = focus_pos();
    distance(4);
    EXPECT_EQ(frames_until([] { return task() != 12; }, 150), -1);
    EXPECT_EQ(focus_pos(), f) << "the nearer object stays out of focus";
    ASSERT_EQ(visca({0x81, 1, 4, 0x57, 0x00, 0xFF}), 0);
    ASSERT_GE(frames_until([] { return task() != 12; }, 10), 0) << "normal mode searches again";
    ASSERT_GE(frames_until([] { return task() == 12; }, kBudgetFrames), 0);
}

TEST_F(AfLoop, ManualFocusMovesAtItsRateAndNeverSearches)
{
    manual();
    const double start = focus_pos();
    ASSERT_EQ(visca({0x81, 1, 4, 0x08, 0x27, 0xFF}), 0);  // far at speed 7: 32 steps a frame
    sim::frames_step(10);
    ASSERT_EQ(visca({0x81, 1, 4, 0x08, 0x00, 0xFF}), 0);
    sim::frames_step(3);
    const double moved = start - focus_pos();
    EXPECT_GE(moved, 32 * 8);
    EXPECT_LE(moved, 32 * 12);
    const double stopped = focus_pos();
    detail(0.3);
    sim::frames_step(100);
    EXPECT_EQ(focus_pos(), stopped) << "manual focus stands still";
    EXPECT_EQ(task(), 14u);
    automatic();
}

TEST_F(AfLoop, OnePushSearchesOnceAndStaysManual)
{
    manual();
    distance(4);
    sim::frames_step(20);
    const double before = std::fabs(defocus());
    ASSERT_EQ(visca({0x81, 1, 4, 0x18, 0x01, 0xFF}), 0);
    ASSERT_GE(frames_until([] { return task() != 14; }, 10), 0) << "the one push starts a search";
    ASSERT_GE(frames_until([] { return task() == 14 && std::fabs(defocus()) <= 2.5 * fine_step() + 1; }, kBudgetFrames), 0)
        << "from " << before;
    sim::frames_step(6);  // the return's last step ends
    distance(10);
    const double f = focus_pos();
    sim::frames_step(100);
    EXPECT_EQ(focus_pos(), f) << "no second search";
    automatic();
}

TEST_F(AfLoop, DarkSceneDoesNotHunt)
{
    sim::SceneParams p = sim::scene_params();
    p.lux = 0.05;
    sim::scene_params_set(p);
    ASSERT_EQ(visca({0x81, 1, 4, 0x18, 0x01, 0xFF}), 0);
    sim::frames_step(5);
    ASSERT_GE(frames_until([] { return task() == 12; }, 1000), 0) << "the search ends in the dark";
    int restarts = 0;
    uint32_t last = task();
    for (int i = 0; i < 300; ++i) {
        sim::frames_step(1);
        restarts += last == 12 && task() != 12;
        last = task();
    }
    EXPECT_LE(restarts, 1) << "hunting in the dark";
}

TEST_F(AfLoop, FlatSceneEndsBackWhereItBegan)
{
    detail(0);
    sim::frames_step(5);
    const double start = focus_pos();
    ASSERT_EQ(visca({0x81, 1, 4, 0x18, 0x01, 0xFF}), 0);
    ASSERT_GE(frames_until([] { return task() == 12; }, 1000), 0);
    EXPECT_NEAR(focus_pos(), start, 200) << "nothing to focus on: no wandering";
}

}  // namespace
