// The focus check that begins a search after a lens move, on scripted sharpness curves: a stop at
// the peak (or within the depth of focus of it) ends there after a step either side, moving no
// farther than the check's step; a stop a little beyond the points' reach climbs to the top; a
// stop out of focus gets the full search, toward the sharper side; searches not started by a
// move, manual focus and the lens-offset correction search as before, and so does a library
// without the check's tuning.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "af_search_rig.h"

namespace {

using namespace afrig;

constexpr uint32_t kLo = 800, kHi = 2000;  // the search range at tele
constexpr int kPeak = 1500;
constexpr int kCheckStep = 8;  // at tele, where the rig's lens stands

// The rig's tuning with the check: steps of 8 at tele, 2 at wide.
void with_check()
{
    auto &w = g_autofocus.autofocus.au32Word;
    w[AFW_CHECK_STEP] = kCheckStep;
    w[AFW_CHECK_STEP_WIDE] = 2;
    w[AFW_CHECK_CURVE] = 3;
    w[AFW_CHECK_RISE] = 13;
    w[AFW_CHECK_SIDE] = 2;
}

// A move has just ended with the focus at `focus`.
void after_a_move(int focus)
{
    reset(focus);
    with_check();
    lens.task = LENS_TASK_MOVE_ENDED;
}

struct Watch {
    int evaluations = -1;  // to the focused state
    bool searched = false; // the first round ran
    int lowest = 1 << 30, highest = -(1 << 30);
};

Watch to_focused(const Curve &curve)
{
    Watch r;
    for (int n = 1; n <= 2000; ++n) {
        evaluate(curve, kLo, kHi);
        r.searched |= lens.task == LENS_TASK_FIRST_ROUND;
        r.lowest = std::min(r.lowest, lens.focus), r.highest = std::max(r.highest, lens.focus);
        if (lens.task == LENS_TASK_AF_FOCUSED) {
            r.evaluations = n;
            break;
        }
    }
    return r;
}

struct CheckCase {
    const char *name;
    int stop;        // where the move left the focus; the peak is at 1500
    bool searched;   // the full search ran
    int tolerance;   // where it ended, steps from the peak
};

class FocusCheck : public testing::TestWithParam<CheckCase> {};

TEST_P(FocusCheck, EndsAtThePeak)
{
    const CheckCase &c = GetParam();
    after_a_move(c.stop);
    const Watch r = to_focused(bell(kPeak));
    ASSERT_GT(r.evaluations, 0) << "never focused";
    EXPECT_EQ(r.searched, c.searched);
    EXPECT_NEAR(lens.focus, kPeak, c.tolerance);
    if (!c.searched) {
        EXPECT_GE(r.lowest, c.stop - kCheckStep) << "the check stays within its step of the stop";
        EXPECT_LE(r.highest, c.stop + kCheckStep);
        EXPECT_LE(r.evaluations, 12);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Stops, FocusCheck,
    testing::Values(CheckCase{"AtThePeak", kPeak, false, 0},
                    // Beside it: the top of the parabola through the three points.
                    CheckCase{"JustFarther", kPeak - 5, false, 1}, CheckCase{"JustNearer", kPeak + 5, false, 1},
                    // A step and a half off: the nearer of the points seen.
                    CheckCase{"StepAndAHalfNearer", kPeak + 12, false, 4},
                    // On the curve's flank and beyond: the full search.
                    CheckCase{"FlankNearer", kPeak + 30, true, 6}, CheckCase{"FlankFarther", kPeak - 30, true, 6},
                    CheckCase{"FarNearer", kPeak + 200, true, 6}, CheckCase{"FarFarther", kPeak - 200, true, 6}),
    [](const testing::TestParamInfo<CheckCase> &i) { return std::string(i.param.name); });

// A stop a little farther off than the three points reach, where they still bend over as at a
// top: with the climb in the tuning the check goes on toward the sharper side a step at a time
// and ends on the top; without it, too short a climb, or where the points no longer bend (the
// curve's flank), the full search.
struct ClimbCase {
    const char *name;
    int stop;        // the peak is at 1500
    uint32_t climb;  // tuning: the most steps climbed
    bool searched;
};

class FocusCheckClimb : public testing::TestWithParam<ClimbCase> {};

TEST_P(FocusCheckClimb, EndsOnTheTop)
{
    const ClimbCase &c = GetParam();
    after_a_move(c.stop);
    g_autofocus.autofocus.au32Word[AFW_CHECK_CLIMB] = c.climb;
    const Watch r = to_focused(bell(kPeak));
    ASSERT_GT(r.evaluations, 0) << "never focused";
    EXPECT_EQ(r.searched, c.searched);
    EXPECT_NEAR(lens.focus, kPeak, c.searched ? 6 : 2);
    if (!c.searched) {
        // Its last point lies beyond the top by at most a step and a half (the one before it may
        // stand half a step short of the top).
        EXPECT_GE(r.lowest, std::min(c.stop, kPeak) - 3 * kCheckStep / 2);
        EXPECT_LE(r.highest, std::max(c.stop, kPeak) + 3 * kCheckStep / 2);
        EXPECT_LE(r.evaluations, 20);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Stops, FocusCheckClimb,
    testing::Values(ClimbCase{"NearerClimbsDown", kPeak + 14, 6, false}, ClimbCase{"FartherClimbsUp", kPeak - 14, 6, false},
                    ClimbCase{"NoClimbInTheTuning", kPeak + 14, 0, true}, ClimbCase{"ClimbTooShort", kPeak + 14, 1, true},
                    ClimbCase{"OnTheFlank", kPeak + 30, 6, true}, ClimbCase{"Far", kPeak - 200, 6, true}),
    [](const testing::TestParamInfo<ClimbCase> &i) { return std::string(i.param.name); });

// The first move of the full search after the check: its size and direction.
Move first_search_move(int stop)
{
    after_a_move(stop);
    const Curve curve = bell(kPeak);
    size_t before = 0;
    for (int n = 0; n < 20 && lens.task != LENS_TASK_FIRST_ROUND; ++n) {
        before = lens.moves.size();
        evaluate(curve, kLo, kHi);
    }
    return lens.moves.size() > before ? lens.moves.back() : Move{};
}

TEST(FocusCheckSearch, BeginsTowardTheSharperSide)
{
    const lens_init_info_s g = geometry();
    const Move nearer = first_search_move(kPeak - 200);  // the peak lies nearer
    EXPECT_EQ(nearer.dir, g.focus_up_dir);
    EXPECT_GT(nearer.steps, static_cast<uint32_t>(kCheckStep)) << "the coarse round's step";
    const Move farther = first_search_move(kPeak + 200);
    EXPECT_EQ(farther.dir, g.focus_down_dir);
    EXPECT_GT(farther.steps, static_cast<uint32_t>(kCheckStep));
}

TEST(FocusCheckSearch, ASharperStepNearerBeginsTheSearchAtOnce)
{
    // 50 steps below the peak the fine measures rise by a quarter over one step: no second point.
    after_a_move(kPeak - 50);
    evaluate(bell(kPeak), kLo, kHi);  // 13
    evaluate(bell(kPeak), kLo, kHi);  // 0
    evaluate(bell(kPeak), kLo, kHi);  // 22
    evaluate(bell(kPeak), kLo, kHi);  // 1: the check's first step
    ASSERT_EQ(lens.task, LENS_TASK_FOCUS_CHECK);
    EXPECT_EQ(lens.focus, kPeak - 50 + kCheckStep);
    evaluate(bell(kPeak), kLo, kHi);
    EXPECT_EQ(lens.task, LENS_TASK_FIRST_ROUND);
    EXPECT_GT(lens.focus, kPeak - 50 + kCheckStep) << "the coarse round's first step, nearer";
}

// Searches that begin the old way: the first move is the coarse round's, farther.
void expect_coarse_start()
{
    const Curve curve = bell(kPeak);
    for (int n = 0; n < 20 && lens.moves.empty(); ++n) evaluate(curve, kLo, kHi);
    ASSERT_FALSE(lens.moves.empty());
    EXPECT_EQ(lens.moves[0].steps, 24u) << "the first round's starting step at tele";
    EXPECT_EQ(lens.moves[0].dir, geometry().focus_down_dir);
}

TEST(FocusCheckWhen, OnlyAfterAMove)
{
    after_a_move(kPeak);
    lens.task = LENS_TASK_AF_START;  // a one push, a change of focus mode
    expect_coarse_start();
}

// Whether the search a command starts begins with the check: auto focus or normal AF asked for
// again while in force (a preset recall), or the infrared filter's focus shift, do; a one push or
// a change of mode search at once.
struct CommandStart {
    const char *name;
    std::vector<uint8_t> cmd;
    uint32_t mode_before;
    bool check;
};

class FocusCheckAfterACommand : public testing::TestWithParam<CommandStart> {};

TEST_P(FocusCheckAfterACommand, OrTheFullSearch)
{
    const CommandStart &c = GetParam();
    after_a_move(kPeak);
    task_set(LENS_TASK_AF_FOCUSED);
    g_autofocus.af_mode = c.mode_before;
    ASSERT_EQ(qf_autofocus_visca_ctrl(c.cmd.data(), static_cast<uint32_t>(c.cmd.size()), nullptr), 0);
    ASSERT_EQ(lens.task, LENS_TASK_AF_START) << c.name;
    const Curve curve = bell(kPeak);
    for (int n = 0; n < 20 && lens.moves.empty(); ++n) evaluate(curve, kLo, kHi);
    ASSERT_FALSE(lens.moves.empty()) << c.name;
    EXPECT_EQ(lens.moves[0].steps, c.check ? static_cast<uint32_t>(kCheckStep) : 24u) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, FocusCheckAfterACommand,
    testing::Values(CommandStart{"AutoAgain", {0x81, 1, 4, 0x38, 0x02, 0xFF}, AF_MODE_AUTO, true},
                    CommandStart{"NormalAfAgain", {0x81, 1, 4, 0x57, 0x00, 0xFF}, AF_MODE_AUTO, true},
                    CommandStart{"InfraredShift", {0x81, 1, 4, 0x01, 0x02, 0xFF}, AF_MODE_AUTO, true},
                    CommandStart{"AutoFromManual", {0x81, 1, 4, 0x38, 0x02, 0xFF}, AF_MODE_MANUAL, false},
                    CommandStart{"NormalAfFromManual", {0x81, 1, 4, 0x57, 0x00, 0xFF}, AF_MODE_MANUAL, false},
                    CommandStart{"OnePush", {0x81, 1, 4, 0x18, 0x01, 0xFF}, AF_MODE_MANUAL, false}),
    [](const testing::TestParamInfo<CommandStart> &i) { return std::string(i.param.name); });

TEST(FocusCheckWhen, NotDuringTheLensOffsetCorrection)
{
    after_a_move(kPeak);
    g_autofocus.afruninfo.lenscorrection_flag = 1;
    const Curve curve = bell(kPeak);
    evaluate(curve, kLo, kHi);  // 13, with the correction running
    g_autofocus.afruninfo.lenscorrection_flag = 0;
    expect_coarse_start();
}

TEST(FocusCheckWhen, NotWithoutItsTuning)
{
    after_a_move(kPeak);
    g_autofocus.autofocus.au32Word[AFW_CHECK_STEP] = 0;
    g_autofocus.autofocus.au32Word[AFW_CHECK_STEP_WIDE] = 0;
    expect_coarse_start();
}

TEST(FocusCheckWhen, ManualFocusAfterAMoveStandsStill)
{
    after_a_move(kPeak + 30);
    g_autofocus.af_mode = AF_MODE_MANUAL;
    for (int i = 0; i < 10; ++i) evaluate(bell(kPeak), kLo, kHi);
    EXPECT_EQ(lens.task, LENS_TASK_MANUAL_FOCUS);
    EXPECT_TRUE(lens.moves.empty());
}

TEST(FocusCheckStep, FollowsTheZoom)
{
    struct Row {
        int zoom;
        uint32_t step;
    } rows[] = {{2400, kCheckStep}, {1200, 5}, {0, 2}};
    for (const Row &r : rows) {
        reset(kPeak, r.zoom);
        with_check();
        lens.task = LENS_TASK_MOVE_ENDED;
        for (int n = 0; n < 10 && lens.task != LENS_TASK_FOCUS_CHECK; ++n) evaluate(bell(kPeak), kLo, kHi);
        ASSERT_FALSE(lens.moves.empty()) << r.zoom;
        EXPECT_EQ(lens.moves[0].steps, r.step) << r.zoom;
        EXPECT_EQ(lens.moves[0].dir, geometry().focus_up_dir) << r.zoom;
    }
}

TEST(FocusCheckStep, ALensThatDoesNotMoveGetsTheFullSearch)
{
    after_a_move(kPeak + 100);
    lens.stuck = true;
    const Watch r = to_focused(bell(kPeak));
    EXPECT_TRUE(r.searched) << "three equal points are no peak";
    EXPECT_GT(r.evaluations, 0) << "and the search still ends";
}

}  // namespace
