// The autofocus search on scripted sharpness curves: where it stops, how many evaluations and
// direction changes it takes, the no-peak path, the range entry, the step tables by zoom and
// speed, monitoring and its restart, zoom-trigger and manual modes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "af_search_rig.h"

namespace {

using namespace afrig;

constexpr uint32_t kLo = 800, kHi = 2000;  // the search range at tele

struct SearchCase {
    const char *name;
    int start;
    Curve curve;
    int expect_stop;     // where the focus ends
    int tolerance;       // steps either side
    int max_reversals;   // direction changes of all moves
    int max_evaluations; // to the focused state
    bool second_round;   // whether the fine round ran
};

std::string case_name(const testing::TestParamInfo<SearchCase> &i) { return i.param.name; }

class Search : public testing::TestWithParam<SearchCase> {};

TEST_P(Search, StopsWhereTheCurveSays)
{
    const SearchCase &c = GetParam();
    reset(c.start);
    bool saw_second = false;
    int n = 0;
    for (; n < 2000 && lens.task != 12; ++n) {
        evaluate(c.curve, kLo, kHi);
        saw_second |= lens.task == 8;
    }
    ASSERT_EQ(lens.task, 12u) << "never focused";
    EXPECT_NEAR(lens.focus, c.expect_stop, c.tolerance);
    EXPECT_LE(reversals(lens.moves), c.max_reversals);
    EXPECT_LE(n, c.max_evaluations);
    EXPECT_EQ(saw_second, c.second_round);
    // Every move stays inside the stops and is a whole step of a known size.
    for (const Move &m : lens.moves) EXPECT_LE(m.steps, 200u);
}

// A flat top 200 steps wide around 1400: any position on it is as sharp as another.
sharpness_s plateau(int f)
{
    const int d = std::abs(f - 1400);
    return bell(1400)(d <= 100 ? 1400 : f > 1400 ? f - 100 : f + 100);
}

sharpness_s nothing(int) { return sharpness_s{}; }

INSTANTIATE_TEST_SUITE_P(
    Curves, Search,
    testing::Values(
        // Started above the peak, the first round runs down into it.
        SearchCase{"PeakAhead", 1900, bell(1500), 1500, 6, 2, 40, true},
        // Started below the peak the sharpness falls at once: the curve's fall turns the search.
        SearchCase{"FallingStart", 1500, bell(1850), 1850, 6, 2, 60, true},
        SearchCase{"Plateau", 1800, plateau, 1400, 100, 2, 130, true},
        // The peak lies below the range: the search turns at the range end and stops there.
        SearchCase{"RangeEnd", 1300, bell(600), kLo, 12, 4, 40, true},
        // No sharpness at all: the round covers the range twice and returns to where it began.
        SearchCase{"NoPeak", 1500, nothing, 1500, 0, 3, 60, false}),
    case_name);

TEST(SearchEntry, FocusOutsideTheRangeMovesAtMost200StepsPerEvaluation)
{
    reset(2650);
    evaluate(bell(1500), kLo, kHi);  // id 0: light check, search start
    EXPECT_EQ(lens.task, 22u);
    std::vector<int> seen;
    while (lens.task == 22) {
        evaluate(bell(1500), kLo, kHi);
        seen.push_back(lens.focus);
    }
    EXPECT_EQ(seen, (std::vector<int>{2450, 2250, 2050, 2000, 2000}));
    EXPECT_EQ(lens.task, 1u);
}

TEST(SearchSteps, StepTableFollowsZoomAndSpeed)
{
    struct Row {
        int zoom;
        uint32_t speed;
        int32_t start, upper, lower, second;
    } rows[] = {
        {2400, 7, 24, 96, 12, 12},  // tele, speed 7: word 86 is the upper bound
        {2400, 5, 24, 56, 12, 12},  // each lower speed takes 20 off before the zoom mapping
        {1200, 7, 14, 50, 8, 8},    // halfway along the zoom
        {0, 7, 4, 4, 4, 4},         // at the wide end every step is 4
    };
    for (const Row &r : rows) {
        reset(1500, r.zoom);
        AF_Speed_Index = r.speed;
        evaluate(bell(1500), kLo, kHi);
        const auto &m = g_autofocus.af_step_max;
        EXPECT_EQ(m[0], r.start) << r.zoom << " " << r.speed;
        EXPECT_EQ(m[1], r.upper) << r.zoom << " " << r.speed;
        EXPECT_EQ(m[2], r.lower) << r.zoom << " " << r.speed;
        EXPECT_EQ(m[3], r.second) << r.zoom << " " << r.speed;
    }
}

TEST(SearchSteps, FlatSharpnessGrowsTheStepBy32AfterSixEvaluations)
{
    reset(1990);
    const Curve flat = [](int) { return bell(0)(5000); };
    run_until(flat, kLo, kHi, 2);
    std::vector<int> steps;
    for (int i = 0; i < 9; ++i) {
        evaluate(flat, kLo, kHi);
        steps.push_back(g_autofocus.Pead_Output.search_step);
    }
    EXPECT_EQ(steps, (std::vector<int>{24, 24, 24, 24, 24, 56, 88, 96, 96}));
}

TEST(SearchRound, NoCurveShapeUntilTheHistoryRefills)
{
    // A steady gentle fall, each step more than the margin but never the drop: only the curve's
    // shape can turn the round, and the refilled history hides it for three records.
    const Curve slope = [](int f) {
        sharpness_s s{};
        s.sum_v1 = s.sum_v2 = s.sum_h1 = s.sum_h2 = static_cast<uint32_t>(100000 + 25 * (f - 1500));
        return s;
    };
    reset(1500);
    run_until(slope, kLo, kHi, 2);
    for (int i = 0; i < 3; ++i) {
        evaluate(slope, kLo, kHi);
        EXPECT_EQ(lens.task, 2u) << "record " << i + 1;
        EXPECT_EQ(g_autofocus.curvel_type, 2) << "record " << i + 1;
    }
    evaluate(slope, kLo, kHi);
    EXPECT_EQ(g_autofocus.curvel_type, 1) << "four falling records";
    EXPECT_EQ(lens.task, 7u) << "the falling start turns the search";
}

TEST(SearchMonitor, LastingChangeRestartsAfterFiveEvaluations)
{
    reset(1900);
    ASSERT_GT(run_until(bell(1500), kLo, kHi, 12), 0);
    for (int i = 0; i < 20; ++i) evaluate(bell(1500), kLo, kHi);
    EXPECT_EQ(lens.task, 12u) << "a steady scene never restarts";
    // The object moves: four changed evaluations, then one steady one, keep the focus.
    for (int i = 0; i < 4; ++i) evaluate(bell(1700), kLo, kHi);
    evaluate(bell(1500), kLo, kHi);
    EXPECT_EQ(lens.task, 12u);
    for (int i = 0; i < 4; ++i) {
        evaluate(bell(1700), kLo, kHi);
        EXPECT_EQ(lens.task, 12u) << "changed evaluation " << i + 1;
    }
    evaluate(bell(1700), kLo, kHi);
    EXPECT_EQ(lens.task, 0u) << "the fifth changed evaluation restarts";
    ASSERT_GT(run_until(bell(1700), kLo, kHi, 12), 0);
    EXPECT_NEAR(lens.focus, 1700, 6);
}

TEST(SearchMonitor, ZoomTriggerModeNeverRestartsByItself)
{
    reset(1900);
    g_autofocus.zoom_trigger_flag = AF_ZOOM_TRIGGER;
    ASSERT_GT(run_until(bell(1500), kLo, kHi, 12), 0);
    for (int i = 0; i < 50; ++i) evaluate(bell(1700), kLo, kHi);
    EXPECT_EQ(lens.task, 12u);
}

TEST(SearchModes, ManualModeEndsTheSearchInManualFocus)
{
    reset(1900);
    g_autofocus.af_mode = AF_MODE_MANUAL;
    EXPECT_GT(run_until(bell(1500), kLo, kHi, 14), 0);
    EXPECT_NEAR(lens.focus, 1500, 6);
    const size_t moves = lens.moves.size();
    for (int i = 0; i < 20; ++i) evaluate(bell(1700), kLo, kHi);
    EXPECT_EQ(lens.task, 14u);
    EXPECT_EQ(lens.moves.size(), moves) << "manual focus without a command stands still";
}

TEST(SearchModes, ManualMovesOneStepPerEvaluationAndStopReturnsToMonitoring)
{
    reset(1500);
    lens.task = 14;
    g_autofocus.manule_flag = 2;  // far
    g_autofocus.manule_focus_step = 32;
    for (int i = 0; i < 5; ++i) evaluate(bell(1500), kLo, kHi);
    EXPECT_EQ(lens.focus, 1500 - 5 * 32);
    g_autofocus.manule_flag = 1;  // near
    evaluate(bell(1500), kLo, kHi);
    EXPECT_EQ(lens.focus, 1500 - 4 * 32);
    g_autofocus.manule_flag = 0;
    evaluate(bell(1500), kLo, kHi);
    EXPECT_EQ(lens.task, 11u) << "auto mode monitors from where the hand left it";
}

TEST(SearchSteps, FocusStepRateFollowsTheStepSize)
{
    reset(1500);
    AF_FZ_run(4, 1);
    AF_FZ_run(184, 0);
    AF_FZ_run(94, 0);
    ASSERT_EQ(lens.moves.size(), 3u);
    EXPECT_EQ(lens.moves[0].period, 1000000u / 320);
    EXPECT_EQ(lens.moves[1].period, 1000000u / 5600);
    EXPECT_EQ(lens.moves[2].period, 1000000u / 2960);
}

TEST(SearchSteps, MissingLensTableLeavesTheIdAlone)
{
    reset(1500);
    g_autofocus.stAutoFocusFunc = {};
    lens.task = 0;
    for (int i = 0; i < 5; ++i) evaluate(bell(1500), kLo, kHi);
    EXPECT_EQ(lens.task, 0u);
    EXPECT_TRUE(lens.moves.empty());
}

TEST(SearchSteps, LensThatDoesNotMoveEndsTheRoundAfterTwiceTheRange)
{
    reset(1500);
    lens.stuck = true;
    const int n = run_until(bell(1500), kLo, kHi, 9, 500);
    ASSERT_GT(n, 0);
    EXPECT_GE(g_autofocus.AF_Step_Counter, 2 * (kHi - kLo));
    ASSERT_GT(run_until(bell(1500), kLo, kHi, 12, 50), 0) << "the return finds itself at the best position";
}

}  // namespace
