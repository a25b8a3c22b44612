// The zoom-tracking curve model: locating and interpolating, the focus formula, line steps, the
// near limit, the search range, the position scales, and records refused before use.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "lens_optics.h"
#include "zoomtrack_fixture.h"

namespace {

class CurveModel : public ::testing::Test {
protected:
    zoomtrack_curve_s curve = zt_fixture::small_curve();
    void SetUp() override { ASSERT_TRUE(zt_fixture::load(&curve)); }
    void TearDown() override { zoomtrack_curve_unload(); }
};

TEST_F(CurveModel, LocatesZoomBetweenSamplesAndHoldsTheEnds)
{
    struct Case {
        int16_t zoom;
        uint32_t index, fraction;
    } const cases[] = {
        {100, 0, 0}, {104, 0, 1}, {112, 0, 3}, {116, 1, 0}, {120, 1, 1}, {131, 1, 3},
        {132, 2, 0},                           // tele end: that sample alone
        {140, 2, 0}, {2000, 2, 0},             // beyond the tele end
        {96, 0, 0}, {0, 0, 0}, {-400, 0, 0},  // below the wide end
    };
    for (const auto &c : cases) {
        const uint32_t loc = GetNKp(c.zoom);
        EXPECT_EQ(loc & 0xFFFF, c.index) << c.zoom;
        EXPECT_EQ(loc >> 16, c.fraction) << c.zoom;
    }
}

TEST_F(CurveModel, InterpolatesEachTable)
{
    struct Case {
        int kind;
        int16_t zoom;
        int32_t value;
    } const cases[] = {
        {3, 100, 2000}, {3, 104, 2300}, {3, 108, 2600}, {3, 116, 3200}, {3, 124, 4000}, {3, 132, 4800},
        {2, 104, 4096 * 2 + 4096 * 2 / 4}, {1, 120, 0},
        {4, 100, 100}, {4, 104, 104}, {4, 132, 132},  // the second position, read times four
        {0, 104, 0}, {5, 104, 0},                     // no such table
    };
    for (const auto &c : cases) EXPECT_EQ(GetDifValue(c.kind, GetNKp(c.zoom)), c.value) << c.kind << " @" << c.zoom;
}

TEST_F(CurveModel, FocusOfALineFollowsTheFormula)
{
    struct Case {
        uint16_t line;
        int16_t zoom;
        int32_t focus;
    } const cases[] = {
        {40, 100, 500}, {30, 100, 520}, {0, 100, 580},   // 2 steps per line at the wide sample
        {40, 116, 800}, {35, 116, 820}, {40, 132, 1200}, {0, 132, 1440},
        {40, 108, 650},                                   // halfway: both coefficients interpolated
        {50, 100, 480},                                   // past the reference line: farther still
    };
    for (const auto &c : cases) EXPECT_EQ(fevregn_func(c.line, GetNKp(c.zoom)), c.focus) << c.line << " @" << c.zoom;
}

TEST_F(CurveModel, NightAddsTheInfraredOffsetBeforeTheClamp)
{
    zoomtrack_run_info.icr_state = 2;
    EXPECT_EQ(fevregn_func(40, GetNKp(100)), 530);
    zoomtrack_run_info.icr_state = 3;
    EXPECT_EQ(fevregn_func(40, GetNKp(100)), 500);
    // A lens whose focus ends at 1450: the near line at tele stops there, night or day.
    ASSERT_TRUE(zt_fixture::load(&curve, zt_fixture::geometry(0, 1450)));
    zoomtrack_run_info.icr_state = 2;
    EXPECT_EQ(fevregn_func(0, GetNKp(132)), 1450);
    EXPECT_EQ(fevregn_func(40, GetNKp(132)), 1230);
}

TEST_F(CurveModel, LineStepIsTheFocusErrorOverTheSlope)
{
    // 2 steps per line: 20 steps of focus are 10 lines, 3 steps round to 2 lines.
    EXPECT_EQ(redhndel_func(20, GetNKp(100)), 4096 * 2);
    EXPECT_EQ(updata_linenumber_func(20, 20 * 1024, GetNKp(100)), 10);
    EXPECT_EQ(updata_linenumber_func(20, 3 * 1024, GetNKp(100)), 2);
    EXPECT_EQ(updata_linenumber_func(20, 0, GetNKp(100)), 0);
    // A large error does not wrap the intermediate.
    EXPECT_EQ(updata_linenumber_func(20, 20000 * 1024, GetNKp(100)), 10000);
    // A zero slope gives no step.
    const auto at = zoomtrack_curve_layout::of(3, 4);
    curve.tables[at.fevdelk] = 0;
    EXPECT_EQ(updata_linenumber_func(20, 20 * 1024, GetNKp(100)), 0);
}

TEST_F(CurveModel, LineSetterHoldsTheNearLimitAndTheFarthestLine)
{
    g_ulFocusNearLimit = 8;
    EXPECT_EQ(FZ_SetLineNumber(20), 20);
    EXPECT_EQ(FZ_SetLineNumber(2), 8);
    EXPECT_EQ(g_wLineNumber, 8);
    EXPECT_EQ(FZ_SetLineNumber(41), 40);
    EXPECT_EQ(FZ_SetLineNumber(-300), 8);
}

TEST_F(CurveModel, NearLimitValueSelectsItsLine)
{
    struct Case {
        uint16_t value;
        uint16_t line;
    } const cases[] = {
        {0xF000, 0}, {0xFFFF, 0}, {0xE000, 4}, {0x8000, 7 * 4}, {0x1000, 10 * 4}, {0x0FFF, 10 * 4}, {0x0000, 10 * 4},
        {0x6FFF, 9 * 4},
    };
    for (const auto &c : cases) {
        FZ_SetNearLimit(c.value);
        EXPECT_EQ(g_ulFocusNearLimit, c.line) << std::hex << c.value;
    }
}

TEST_F(CurveModel, SearchRangeWidensTheCurveBandByTheMargin)
{
    g_ulFocusNearLimit = 0;
    g_sFZGoalOutOffset.zoom_goal = 100;
    uint32_t r[4];
    AutoFocusRange(r);
    // margin: (8192 >> 9) + 32 = 48, times 4 = 192 steps around near 580 and far 500.
    EXPECT_EQ(r[0], 580u + 192);
    EXPECT_EQ(r[1], 500u - 192);
    EXPECT_EQ(r[2], 580u);
    EXPECT_EQ(r[3], 500u);
    // The far end clamps to the lens's focus range.
    g_sFZGoalOutOffset.zoom_goal = 132;
    ASSERT_TRUE(zt_fixture::load(&curve, zt_fixture::geometry(1100, 3000)));
    g_sFZGoalOutOffset.zoom_goal = 132;
    AutoFocusRange(r);
    EXPECT_EQ(r[1], 1100u);
    EXPECT_EQ(r[3], 1200u);
    // While the lens-offset correction runs the range is the whole lens.
    zoomtrack_run_info.lenscorrection_flag = 1;
    AutoFocusRange(r);
    EXPECT_EQ(r[0], 3000u);
    EXPECT_EQ(r[1], 1100u);
    EXPECT_EQ(r[2], 3000u);
    EXPECT_EQ(r[3], 1100u);
}

TEST_F(CurveModel, PositionScalesBothWays)
{
    struct Zoom {
        int32_t motor;
        uint16_t visca;
    } const zooms[] = {{100, 0}, {116, 0x2000}, {132, 0x4000}, {104, 0x0800}, {50, 0}, {3000, 0x4000}};
    for (const auto &z : zooms) EXPECT_EQ(GetZoomSonyPos(z.motor), z.visca) << z.motor;
    struct Back {
        uint32_t visca;
        uint16_t motor;
    } const backs[] = {{0, 100}, {0x2000, 116}, {0x4000, 132}, {0x5000, 132}, {0xFFFF, 132}, {0x0800, 104}};
    for (const auto &b : backs) EXPECT_EQ(GetZoomRealPos(b.visca), b.motor) << std::hex << b.visca;
    EXPECT_EQ(GetFocusSonyPos(0), 0x1000);
    EXPECT_EQ(GetFocusSonyPos(3000), 0xC000);
    EXPECT_EQ(GetFocusSonyPos(1500), 0x6800);
    EXPECT_EQ(GetFocusRealPos(0x0800), 0);
    EXPECT_EQ(GetFocusRealPos(0x1000), 0);
    EXPECT_EQ(GetFocusRealPos(0xC000), 3000);
    EXPECT_EQ(GetFocusRealPos(0xF000), 3000);
    EXPECT_EQ(GetFocusRealPos(0x6800), 1500);
    for (int32_t f = 0; f <= 3000; f += 7) EXPECT_NEAR(GetFocusRealPos(GetFocusSonyPos(f)), f, 1) << f;
}

TEST(CurveRecord, MalformedRecordsAreRefusedBeforeUse)
{
    using Mutate = std::function<void(zoomtrack_curve_s &)>;
    const auto at = zoomtrack_curve_layout::of(3, 4);
    const struct Case {
        const char *what;
        Mutate mutate;
    } cases[] = {
        {"all zero", [](zoomtrack_curve_s &c) { c = zoomtrack_curve_s{}; }},
        {"no zoom samples", [](zoomtrack_curve_s &c) { c.ZoomPointNum = 0; }},
        {"one zoom sample", [](zoomtrack_curve_s &c) { c.ZoomPointNum = 1; }},
        {"no line table", [](zoomtrack_curve_s &c) { c.LineNumCount = 0; }},
        {"zoom samples past the table", [](zoomtrack_curve_s &c) { c.ZoomPointNum = 400; }},
        {"line table past the table", [](zoomtrack_curve_s &c) { c.LineNumCount = 2040; }},
        {"huge counts", [](zoomtrack_curve_s &c) { c.ZoomPointNum = 0x40000000, c.LineNumCount = 0x40000000; }},
        {"reversed zoom samples", [at](zoomtrack_curve_s &c) { for (int i = 0; i < 3; ++i) c.tables[at.ZOOMSTEP + i] = 33 - 4 * i; }},
        {"uneven zoom samples", [at](zoomtrack_curve_s &c) { c.tables[at.ZOOMSTEP + 2] = 34; }},
        {"negative zoom samples", [at](zoomtrack_curve_s &c) { for (int i = 0; i < 3; ++i) c.tables[at.ZOOMSTEP + i] = -9 + 4 * i; }},
        {"reversed direct bounds", [](zoomtrack_curve_s &c) { c.ZOOMSTARTADDRMIN = 132, c.ZOOMSTARTADDRMAX = 100; }},
        {"reversed running range", [](zoomtrack_curve_s &c) { c.ZOOMENDADDRMIN = 120, c.ZOOMENDADDRMAX = 110; }},
        {"running range past the curves", [](zoomtrack_curve_s &c) { c.ZOOMENDADDRMAX = 200; }},
        {"direct bound below the curves", [](zoomtrack_curve_s &c) { c.ZOOMSTARTADDRMIN = 4; }},
        {"near limit past the farthest line", [at](zoomtrack_curve_s &c) { c.tables[at.hd + 3] = 11; }},
        {"negative near limit", [at](zoomtrack_curve_s &c) { c.tables[at.hd] = -1; }},
    };
    for (const auto &c : cases) {
        zoomtrack_curve_s rec = zt_fixture::small_curve();
        c.mutate(rec);
        EXPECT_NE(zoomtrack_curve_check(&rec), nullptr) << c.what;
        EXPECT_FALSE(zt_fixture::load(&rec)) << c.what;
        EXPECT_FALSE(zoomtrack_curve_present()) << c.what;
    }
    EXPECT_FALSE(zt_fixture::load(nullptr));
    const zoomtrack_curve_s good = zt_fixture::small_curve();
    EXPECT_EQ(zoomtrack_curve_check(&good), nullptr);
    EXPECT_TRUE(zt_fixture::load(&good));
    zoomtrack_curve_unload();
}

// The sample library's curves against the optical model they were fitted to.
class SampleLens : public ::testing::Test {
protected:
    const zoomtrack_curve_s *curve = sample_zoomtrack_curve();
    void SetUp() override
    {
        ASSERT_TRUE(zt_fixture::load(curve, zt_fixture::geometry(0, sim::LensDesign::focus_travel)));
    }
    void TearDown() override { zoomtrack_curve_unload(); }
    // The line of an object distance, as the library lays lines out (dioptres, 2000 = infinity).
    static uint16_t line_of(double metres) { return uint16_t(std::lround(2000 * (1 - 1 / (metres * 5.0)))); }
    static double distance_of(uint16_t line) { return line >= 2000 ? 1e9 : 1 / (5.0 * (2000 - line) / 2000); }
};

TEST_F(SampleLens, CurvesMatchTheOpticsWithinAFewSteps)
{
    EXPECT_EQ(zoomtrack_curve_check(curve), nullptr);
    for (int zoom = sim::LensDesign::zoom_wide_step; zoom <= sim::LensDesign::zoom_tele_step; zoom += 16 * 5) {
        for (uint16_t line : {2000, 1996, 1980, 1960, 1920, 1860, 1800}) {
            const double truth = sim::lens_in_focus_step(zoom, distance_of(line));
            if (truth > sim::LensDesign::focus_travel) continue;
            EXPECT_NEAR(fevregn_func(line, GetNKp(int16_t(zoom))), truth, 6) << "zoom " << zoom << " line " << line;
        }
    }
}

TEST_F(SampleLens, SlopesArePositiveAndFitSixteenBits)
{
    for (int zoom = sim::LensDesign::zoom_wide_step; zoom <= sim::LensDesign::zoom_tele_step; zoom += 16) {
        const uint32_t loc = GetNKp(int16_t(zoom));
        for (int line = 0; line <= SumLinenumGain; line += 10) {
            const int32_t r = redhndel_func(line, loc);
            EXPECT_GT(r, 0) << zoom << " line " << line;
            EXPECT_LT(r, 65536) << zoom << " line " << line;
        }
        EXPECT_LT(GetDifValue(2, loc), 65536) << zoom;
    }
}

// The slope the line solve divides by is the curve's own slope, so a solve lands on the line.
TEST_F(SampleLens, SlopeEstimateIsTheCurvesSlope)
{
    for (int zoom = sim::LensDesign::zoom_wide_step; zoom <= sim::LensDesign::zoom_tele_step; zoom += 16 * 10) {
        const uint32_t loc = GetNKp(int16_t(zoom));
        for (int line = 40; line <= SumLinenumGain - 40; line += 40) {
            // The curve's own slope over +-16 lines, in focus steps per line times 4096, before
            // the focus range clamps it.
            const double f_near = fevregn_func(uint16_t(line - 16), loc), f_far = fevregn_func(uint16_t(line + 16), loc);
            if (f_near >= zoomtack_InitInfo.focus_max || f_far <= zoomtack_InitInfo.focus_min) continue;
            const double slope = (f_near - f_far) / 32 * 4096;
            if (slope < 4096 * 2) continue;  // below two steps a line the focus cannot tell lines apart
            EXPECT_NEAR(redhndel_func(line, loc), slope, 0.15 * slope + 2048) << "zoom " << zoom << " line " << line;
        }
    }
}

TEST_F(SampleLens, NearLimitsRunFromInfinityToTheNearestLine)
{
    FZ_SetNearLimit(0xF000);
    EXPECT_EQ(g_ulFocusNearLimit, SumLinenumGain);
    FZ_SetNearLimit(0xC000);  // 10 m
    EXPECT_NEAR(g_ulFocusNearLimit, line_of(10.0), 4);
    FZ_SetNearLimit(0x1000);  // the nearest line: nothing is excluded
    EXPECT_EQ(g_ulFocusNearLimit, 0);
    FZ_SetNearLimit(0x0000);
    EXPECT_EQ(g_ulFocusNearLimit, 0);
}

}  // namespace
