// Privacy-mask geometry: the fixed tables against their rules, table lookup and whole-circle
// trigonometry at the values the masks depend on, the zoom average, and the projection of a PTZ
// mask (a table of head moves against the camera's field of view), in 64-bit where the products
// pass 32 bits.
#include <cmath>

#include "lens_optics.h"
#include "pm_fixture.h"

namespace {

using pmt::PrivacyMask;

double rad(int32_t a) { return a / 4096.0 * M_PI / 180; }

TEST(PrivacyMaskTables, FixedTablesFollowTheirRules)
{
    struct Row {
        uint32_t selector, points;
        double (*rule)(double deg);
        int32_t cap;
    } rows[] = {
        {1, 86, [](double d) { return 256 * std::tan(d * M_PI / 180); }, 65535},
        {2, 49, [](double d) { return 1024 / std::tan(d * M_PI / 180); }, INT32_MAX},
        {3, 33, [](double d) { return 2048 * std::sin(d * M_PI / 180); }, INT32_MAX},
        {10, 201, [](double d) { return d == 0 ? 65535 : 64 / std::sin(d * M_PI / 180); }, 65535},
        {11, 71, [](double d) { return 4096 / std::sin(d * M_PI / 180); }, INT32_MAX},
    };
    for (const Row &r : rows) {
        const pm_table_view t = pm_fixed_table(r.selector);
        ASSERT_EQ(t.n, r.points) << r.selector;
        for (uint32_t i = 0; i < t.n; ++i) {
            const double deg = t.points[i] / 4096.0;
            if (r.selector == 1 && t.points[i] >= 89.8 * 4096 - 1) {
                EXPECT_EQ(t.values[i], 65535) << deg;
                continue;
            }
            // A point stands within one unit of its nominal angle, a value within rounding of
            // the rule there.
            const double a = std::min<double>(r.cap, r.rule(deg - 1 / 4096.0)), b = std::min<double>(r.cap, r.rule(deg + 1 / 4096.0));
            EXPECT_GE(t.values[i], std::min(a, b) - 1) << "selector " << r.selector << " at " << deg;
            EXPECT_LE(t.values[i], std::max(a, b) + 1) << "selector " << r.selector << " at " << deg;
        }
    }
    // The arctangent: tan values (Q8) to angles, two points at 65535.
    const pm_table_view a = pm_fixed_table(5);
    ASSERT_EQ(a.n, 73u);
    EXPECT_EQ(a.points[3], 38);
    EXPECT_EQ(a.points[40], 512);
    EXPECT_EQ(a.values[71], 367723);
    EXPECT_EQ(a.values[72], 368640);
    for (uint32_t i = 0; i < 71; ++i) {
        const double exact = i <= 40 ? i * 0.05 : a.points[i] / 256.0;
        EXPECT_NEAR(a.values[i], std::atan(exact) * 180 / M_PI * 4096, 1.0) << i;
    }
}

TEST_F(PrivacyMask, LookupsAndTrigonometry)
{
    struct Row {
        const char *name;
        int32_t got, want;
    } rows[] = {
        {"tan at 90 degrees", AngleChange(0x5A000, 1), 65535},
        {"tan above 90 takes the first value", AngleChange(0x5A001, 1), 0},
        {"tan 45", AngleChange(45 * 4096, 1), 256},
        {"cosecant from 10 degrees at 90", AngleChange(0x5A000, 11), 4096},
        {"cosecant below 10 degrees at 5", AngleChange(5 * 4096, 10), 734},
        {"cot 10", AngleChange(10 * 4096, 2), 5807},
        {"arctangent of 1", AngleChange(256, 5), 184320},
        {"selector 4", AngleChange(100, 4), 0},
        {"unknown selector", AngleChange(100, 13), 0},
        {"field angle one above the last zoom", AngleChange(pm_zoom_last() + 1, 6), 0},
        {"size factor one above the last zoom", AngleChange(pm_zoom_last() + 1, 8), 0},
        {"field angle at the wide end: the lens's", AngleChange(0, 6),
         int32_t(std::lround(sim::lens_field_of_view_deg(sim::LensDesign::zoom_wide_step) / 2 * 4096))},
        {"below the first point", AngleChange(-5, 3), 0},
        {"sin 180", SIN_TAN_Count(0xB4000, 3), 0},
        {"sin 28.125 (a point)", SIN_TAN_Count(115200, 3), 965},
        {"sin 30 (between points)", SIN_TAN_Count(30 * 4096, 3), 1023},
        {"sin 151.875", SIN_TAN_Count(0xB4000 - 115200, 3), 965},
        {"sin 208.125", SIN_TAN_Count(0xB4000 + 115200, 3), -965},
        {"sin -28.125 (brought into the circle)", SIN_TAN_Count(-115200, 3), -965},
        {"tan 135", SIN_TAN_Count(135 * 4096, 1), -256},
        {"tan 225", SIN_TAN_Count(225 * 4096, 1), 256},
        {"tan 315", SIN_TAN_Count(315 * 4096, 1), -256},
        {"csc 30 (Q12)", SIN_TAN_Count(30 * 4096, 4), 8192},
        {"csc 150", SIN_TAN_Count(150 * 4096, 4), 8192},
        {"csc 330", SIN_TAN_Count(330 * 4096, 4), -8192},
        {"csc 185 (Q6)", SIN_TAN_Count(185 * 4096, 4), -734},
        {"the angle brought into the circle", SIN_TAN_Count(-10 * 4096, 0), 350 * 4096},
        {"above a turn", SIN_TAN_Count(370 * 4096, 0), 10 * 4096},
        {"abc", abc(-7), 7},
    };
    for (const Row &r : rows) EXPECT_EQ(r.got, r.want) << r.name;
    // Interpolation between points: tan 1 degree sits between 0 and 2.
    EXPECT_NEAR(AngleChange(4096, 1), 256 * std::tan(2 * M_PI / 180) / 2, 1);
    // The non-ascending run of the tan table (86.4 and 86.8 after 87) still interpolates.
    EXPECT_NEAR(AngleChange(static_cast<int32_t>(87.1 * 4096), 1), 256 * std::tan(87.1 * M_PI / 180), 60);
}

TEST_F(PrivacyMask, ZoomAverageWeighsTheOldestSamplesMost)
{
    struct Row {
        std::vector<uint16_t> samples;
        uint16_t avg;
    } rows[] = {
        {{1000}, 1000},
        {{1000, 2000}, (3 * 1000 + 2 * 2000) / 5},
        {{100, 200, 300, 400, 500}, (3 * 100 + 2 * 200 + 2 * 300 + 400 + 500) / 9},
        {{100, 200, 300, 400, 500, 600}, (3 * 200 + 2 * 300 + 2 * 400 + 500 + 600) / 9},
    };
    for (const Row &r : rows) {
        ASSERT_EQ(qf_privacymask_init(nullptr, nullptr, &sys_result.privacymask), 0);
        pm_info.af = &sys_result.af;
        for (uint16_t z : r.samples) {
            zoom(z);
            PrivacyMask_Osal_Init();
        }
        PM_ZoomAvrclc();
        EXPECT_EQ(ZoomAvr, r.avg) << r.samples.size() << " samples";
    }
}

TEST_F(PrivacyMask, ProjectionFollowsTheFieldOfView)
{
    // A mask at the horizon (tilt 90 degrees from the pole) seen from head positions; the move is
    // that of a camera with the field angle the lens tables give at the zoom.
    ASSERT_EQ(visca(head(0, 0)), 0);
    struct Row {
        const char *name;
        uint32_t zoom;
        int32_t pan, tilt;  // head, 1/4096 degree (tilt from the pole)
        uint8_t side;
        double tol;
    } rows[] = {
        {"at its own angles", 0, 0, PM_D90, 1, 0.5},
        {"pan 10 at the wide end", 0, 10 * PM_DEG, PM_D90, 1, 4},
        {"pan -10 at the wide end", 0, PM_D360 - 10 * PM_DEG, PM_D90, 1, 4},
        {"pan 2 at the tele end", 0x4000, 2 * PM_DEG, PM_D90, 1, 24},
        {"tilt 8 above", 0, 0, PM_D90 - 8 * PM_DEG, 1, 4},
        {"tilt 8 below", 0, 0, PM_D90 - 8 * PM_DEG, 0, 4},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        mask_info_s m{};
        m.pan = 0;
        m.tilt = PM_D90;
        m.tilt_side = 1;
        PTZ_PanAng = r.pan;
        PTZ_TiltAng = r.tilt;
        PTZ_TiltSign = r.side;
        const int32_t hfa = AngleChange(static_cast<int32_t>(r.zoom), 6), vfa = AngleChange(static_cast<int32_t>(r.zoom), 7);
        const double fx = 960 / std::tan(rad(hfa)), fy = 540 / std::tan(rad(vfa));
        const double d = rad(r.pan > PM_D180 ? r.pan - PM_D360 : r.pan);
        const double up = rad(PM_D90 - r.tilt) * (r.side == 1 ? 1 : -1);  // elevation of the head
        const pm_shift s = pm_project(m, hfa, vfa);
        EXPECT_NEAR(s.dx, fx * std::tan(d), r.tol) << "fx " << fx;
        // Screen y grows downwards: a head tilted up sees the mask lower.
        EXPECT_NEAR(s.dy, fy * std::tan(up), r.tol) << "fy " << fy;
    }
}

TEST_F(PrivacyMask, ProjectionStaysDefinedAtTheExtremes)
{
    // Long focal lengths, tilts near the pole (Q6 cosecants) and pans at the window's edge: the
    // products pass 32 bits; the results stay where the arithmetic puts them without wrapping.
    for (uint32_t z : {0u, 0x2000u, 0x4000u})
        for (int32_t tilt : {0x5000, 0x9000, 0x20000, PM_D90})
            for (int32_t pan : {0, 89 * PM_DEG, 90 * PM_DEG, 91 * PM_DEG, PM_D180, PM_D360 - 89 * PM_DEG})
                for (uint8_t side : {0, 1}) {
                    mask_info_s m{};
                    m.pan = 0;
                    m.tilt = 0x6000;
                    m.tilt_side = 1;
                    PTZ_PanAng = pan;
                    PTZ_TiltAng = tilt;
                    PTZ_TiltSign = side;
                    const pm_shift s = pm_project(m, AngleChange(static_cast<int32_t>(z), 6), AngleChange(static_cast<int32_t>(z), 7));
                    EXPECT_LT(std::abs(int64_t(s.dx)), int64_t(1) << 31);
                    EXPECT_LT(std::abs(int64_t(s.dy)), int64_t(1) << 31);
                }
}

}  // namespace
