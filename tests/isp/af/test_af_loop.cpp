// Autofocus closing the loop on the simulated lens, in-process on the stepped clock: the ISP
// block with the sample library drives the AN41908 model, the focus statistics come from the
// picture through the lens's blur. From defocused starts at wide, middle and tele the search
// ends within the depth of focus of the in-focus position inside a pinned frame budget, going at
// most two fine steps past it and turning at most three times; a lasting
// scene change restarts it only after five changed evaluations; zoom-trigger mode does not
// restart; manual focus moves at its rate and never searches; one-push searches once; a dark
// or a flat scene ends in a still lens, not hunting.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "../ae_rig.h"
#include "af_loop_rig.h"
#include "isp/af/af.h"

namespace {

using namespace af_loop;

// Measured on the sample tuning from 54 starts across the zoom range, up to a whole tracking range
// of defocus: 54 to 88 frames (the same at 60 frames per second; the search is paced by frames),
// the wide end slowest (its steps are all 4 or 5). With room.
constexpr int kBudgetFrames = 100;
// The first round turns once two measures have fallen from their maximum; near the peak it moves
// by its smallest step, the fine step in the sample tuning. Measured: at most 1.45 of them past
// the in-focus position.
constexpr double kPastFineSteps = 2;

// The fine round visits positions a second-round step apart (12 at tele, three times the depth of
// focus); the search ends on the top of the sharpness through the sharpest of them and its two
// neighbours, within the depth of focus. Before, it ended on the sharpest of them: up to half a
// step off (5.9 of 6 at tele, 1.5 depths of focus).
double end_bound() { return depth_of_focus(zoom_pos()); }

void manual_on() { ASSERT_TRUE(manual()); }
void automatic_on() { ASSERT_TRUE(automatic()); }

class AfLoop : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // With the AN41908 driver the rig leaves out.
        ae_rig::bring_up_with_lens();
    }
    void SetUp() override
    {
        ae_rig::chart_settled();
        automatic_on();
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
    ASSERT_TRUE(zoom_to(s.zoom));
    ASSERT_TRUE(defocus_by_hand(s.defocus));
    const Search r = search(kBudgetFrames);
    ASSERT_GE(r.frames, 0) << "not focused within " << kBudgetFrames << " frames; defocus " << r.end;
    EXPECT_LE(std::fabs(r.end), end_bound()) << s.name << ", depth of focus " << end_bound();
    EXPECT_LE(r.past, kPastFineSteps * fine_step()) << s.name;
    EXPECT_LE(r.reversals, 3) << s.name;
}

INSTANTIATE_TEST_SUITE_P(Starts, Converges,
                         testing::Values(Start{"WideFar", 100, -60}, Start{"WideNear", 100, 60},
                                         Start{"MiddleFar", 1300, -150}, Start{"MiddleNear", 1300, 150},
                                         Start{"TeleFar", 2450, -300}, Start{"TeleNear", 2450, 300},
                                         Start{"TeleSlightlyFar", 2450, -60}, Start{"TeleSlightlyNear", 2450, 120}),
                         [](const testing::TestParamInfo<Start> &i) { return std::string(i.param.name); });

// From beyond the far curve at the wide end, where every step is 4 or 5 and each evaluation takes
// two frames: the search range reaches only a little past the far curve, so the search starts at
// its edge instead of crawling back from far outside. Measured: 65 frames before the range was
// narrowed, 37 after.
TEST_F(AfLoop, FarDefocusAtTheWideEndFocusesInUnderFiftyFrames)
{
    ASSERT_TRUE(zoom_to(100));
    ASSERT_GE(frames_until([] { return task() == LENS_TASK_AF_FOCUSED; }, kBudgetFrames), 0);
    ASSERT_TRUE(defocus_by_hand(-80));
    const Search r = search(kBudgetFrames);
    ASSERT_GE(r.frames, 0) << "not focused; defocus " << r.end;
    EXPECT_LE(r.frames, 50);
    EXPECT_LE(std::fabs(r.end), end_bound()) << "depth of focus " << end_bound();
    EXPECT_LE(r.past, kPastFineSteps * fine_step());
}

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
    ASSERT_TRUE(zoom_to(1300));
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
    EXPECT_LE(std::fabs(defocus()), end_bound()) << "depth of focus " << end_bound();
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
    manual_on();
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
    automatic_on();
}

TEST_F(AfLoop, OnePushSearchesOnceAndStaysManual)
{
    manual_on();
    distance(4);
    sim::frames_step(20);
    const double before = std::fabs(defocus());
    ASSERT_EQ(visca({0x81, 1, 4, 0x18, 0x01, 0xFF}), 0);
    ASSERT_GE(frames_until([] { return task() != 14; }, 10), 0) << "the one push starts a search";
    ASSERT_GE(frames_until([] { return task() == 14 && std::fabs(defocus()) <= end_bound(); }, kBudgetFrames), 0)
        << "from " << before;
    sim::frames_step(6);  // the return's last step ends
    distance(10);
    const double f = focus_pos();
    sim::frames_step(100);
    EXPECT_EQ(focus_pos(), f) << "no second search";
    automatic_on();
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
