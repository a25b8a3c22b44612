// Zoom tracking's commands and run against the real lens driver and the simulated AN41908 on the
// stepped clock: stop, zoom direct to where the lens stands and to a target, focus direct with its
// per-frame limit, the position reports, the infrared focus shift, the near limit, and a curve
// record that does not fit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "isp/af/af.h"
#include "isp/af/an41908_spi.h"
#include "isp/af/motor.h"
#include "isp/af/zoomtrack.h"
#include "lens/an41908_chip.h"
#include "base/qf_gpio.h"
#include "qf_seam.h"
#include "qf_test.h"
#include "sample_records.h"
#include "sensor_model.h"
#include "sim.h"

namespace {

const af_ctrl_func_s kCtrl = {qf_gpio_value_set, qf_gpio_value_get, qf_an41908_set, qf_an41908_get};
const af_lens_func_s kLens = {qf_motor_fz_run,      qf_motor_fz_direct,     qf_motor_status_get,   qf_motor_focus_now_get,
                              qf_motor_focus_now_set, qf_motor_focus_goal_get, qf_motor_zoom_now_get, qf_motor_zoom_now_set,
                              qf_motor_zoom_goal_get, qf_motor_focus_goal_set, qf_motor_zoom_goal_set, qf_motor_find_pi,
                              qf_motor_find_pi_test, qf_motor_iris_set,      qf_af_task_set};

lens_init_info_s geometry_of(const motor_attr_s &m)
{
    const uint32_t *w = m.au32Word;
    lens_init_info_s g{};
    g.zoom_min = uint16_t(w[3]), g.zoom_max = uint16_t(w[4]), g.focus_min = uint16_t(w[6]), g.focus_max = uint16_t(w[7]);
    g.zoom_down_dir = uint8_t(w[9]), g.zoom_up_dir = uint8_t(w[10]), g.focus_down_dir = uint8_t(w[13]),
    g.focus_up_dir = uint8_t(w[14]);
    return g;
}

class ZoomtrackLens : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        qft::unit_root();
        sim::clock_set(sim::ClockMode::stepped);
        ASSERT_EQ(qf_gpio_init(), 0);
        ASSERT_EQ(qf_an41908_spi_init(), 0);
        std::string why;
        ASSERT_TRUE(qft::load_sample_records(rec, why)) << why;
        ASSERT_EQ(qf_motor_attr_set(&rec.isp.af.motor), 0);
        testing::internal::CaptureStdout();
        const int r = qf_motor_init(&kCtrl);
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(r, 0) << out;
    }
    void SetUp() override
    {
        zoomtrack_state_reset();
        const zoomtrack_curve_s *curve = rec.isp.af.pst_curve;
        ASSERT_EQ(qf_zoomtrack_attr_set(&curve), 0);
        geo = geometry_of(rec.isp.af.motor);
        ASSERT_EQ(qf_zoomtrack_init(&geo, const_cast<af_lens_func_s *>(&kLens), nullptr), 0);
        ASSERT_EQ(g_ulTaskID.load(), 13u);
        frame();
    }
    void TearDown() override { zoomtrack_state_reset(); }

    // One vertical sync: the run with this frame's task id, then a frame period of the clock.
    void frame(uint32_t fps = 25)
    {
        af_run_info_s info{};
        info.frame_rate = fps;
        info.task_id = g_ulTaskID;
        qf_zoomtrack_run(&info, &result);
        qf_sleep_ms(1000 / fps);
    }
    int visca(const std::string &hex)
    {
        const qft::Bytes b = qft::hex_bytes(hex);
        return qf_zoomtrack_visca_ctrl(b.data(), uint32_t(b.size()), nullptr);
    }
    static int32_t zoom_now() { return int32_t(qf_motor_zoom_now_get()); }
    static int32_t focus_now() { return int32_t(qf_motor_focus_now_get()); }
    // Frames until the task id reads 13 (at most `limit`); how many it took.
    int frames_until_ended(int limit = 400)
    {
        int n = 0;
        while (g_ulTaskID != 13 && n < limit) frame(), ++n;
        return n;
    }

    static inline qft::SampleRecords rec{};
    lens_init_info_s geo{};
    zoomtrack_result_s result{};
};

TEST_F(ZoomtrackLens, InitDrivesToTheWideStartOfTheCurves)
{
    EXPECT_EQ(zoom_now(), 100);
    EXPECT_EQ(result.zoom_position, 0u);
    EXPECT_EQ(result.zoom_end_status, 0u);
    EXPECT_GE(result.focus_position, 0x1000u);
    EXPECT_LE(result.focus_position, 0xC000u);
    EXPECT_EQ(result.focus_position, GetFocusSonyPos(focus_now()));
}

TEST_F(ZoomtrackLens, StopReadsThirtyTwoForOneFrameThenThirteen)
{
    EXPECT_EQ(visca("81 01 04 07 25 FF"), 0);
    EXPECT_EQ(g_ulTaskID.load(), 32u);
    EXPECT_EQ(result.zoom_track_running, 0u) << "the area changes at the next run";
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_EQ(result.zoom_track_running, 1u);
    EXPECT_GT(zoom_now(), 100);
    EXPECT_EQ(visca("81 01 04 07 00 FF"), 0);
    EXPECT_EQ(g_ulTaskID.load(), 32u);
    const int32_t stopped = zoom_now();
    frame();
    EXPECT_EQ(g_ulTaskID.load(), 13u);
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_EQ(zoom_now(), stopped) << "the lens stays stopped";
    EXPECT_EQ(result.zoom_track_running, 0u);
}

// A stop that comes before the frame that would start its move (the frame held back) ends the
// move all the same: the lens takes its commands in the order they came, and the late frame
// finds the stop. Likewise behind a focus still being brought onto the curves, whose frames come
// before the zoom's first step.
TEST_F(ZoomtrackLens, AStopBeforeTheMovesFirstFrameEndsIt)
{
    struct Case {
        const char *name;
        const char *move;
        int32_t off_band;  // focus steps beyond the near curve when the move starts
        int frames;        // frames run between the move and its stop
    } const cases[] = {
        {"tele, no frame between", "81 01 04 07 27 FF", 0, 0},
        {"wide, no frame between", "81 01 04 07 37 FF", 0, 0},
        {"tele behind a focus off the curves", "81 01 04 07 27 FF", 400, 1},
    };
    ASSERT_EQ(visca("81 01 04 47 02 00 00 00 FF"), 0);
    frames_until_ended();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.off_band) {
            const int32_t near = fevregn_func(g_ulFocusNearLimit, GetNKp(g_sFZGoalOutOffset.zoom_goal));
            for (int n = 0; n < 50 && focus_now() != near + c.off_band; ++n) FZ_FocusMoveTo(near + c.off_band), frame();
            ASSERT_EQ(focus_now(), near + c.off_band);
        }
        const int32_t z = zoom_now();
        ASSERT_EQ(visca(c.move), 0);
        for (int i = 0; i < c.frames; ++i) frame();
        EXPECT_EQ(zoom_now(), z) << "the zoom has not begun";
        ASSERT_EQ(visca("81 01 04 07 00 FF"), 0);
        frame();
        EXPECT_EQ(g_ulTaskID.load(), 13u);
        for (int i = 0; i < 10; ++i) frame();
        EXPECT_EQ(zoom_now(), z) << "the zoom never moved";
        EXPECT_EQ(result.zoom_track_running, 0u);
    }
}

// The zoom step of a speed, taken at the frame rate's maximum step; a frame never moves further,
// and less where the focus would have to move more than the maximum step.
TEST_F(ZoomtrackLens, SpeedSetsTheZoomStepUpToTheFrameRatesMaximum)
{
    struct Case {
        const char *cmd;
        uint32_t fps;
        int32_t step;
    } const cases[] = {{"81 01 04 07 27 FF", 25, 184}, {"81 01 04 07 02 FF", 25, 184}, {"81 01 04 07 25 FF", 25, 125},
                       {"81 01 04 07 27 FF", 30, 145}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cmd);
        frame(c.fps);  // the frame rate's maximum step is taken at each run
        EXPECT_EQ(visca(c.cmd), 0);
        EXPECT_EQ(g_ucdts, c.step);
        for (int i = 0; i < 4; ++i) {
            const int32_t z0 = zoom_now(), f0 = focus_now();
            frame(c.fps);
            EXPECT_GT(zoom_now() - z0, 0);
            EXPECT_LE(zoom_now() - z0, c.step);
            EXPECT_LE(std::abs(focus_now() - f0), c.fps == 30 ? 145 : 184);
        }
        EXPECT_EQ(visca("81 01 04 07 00 FF"), 0);
        frame(c.fps);
        EXPECT_EQ(visca("81 01 04 47 00 00 00 00 FF"), 0);
        frames_until_ended();
    }
}

TEST_F(ZoomtrackLens, ZoomDirectToWhereTheLensStandsStopsOnTheNextRun)
{
    EXPECT_EQ(visca("81 01 04 47 00 00 00 00 FF"), 0);
    EXPECT_EQ(g_ulTaskID.load(), 33u);
    frame();
    EXPECT_EQ(g_ulTaskID.load(), 32u);
    EXPECT_EQ(result.zoom_direct_running, 0u);
    frame();
    EXPECT_EQ(g_ulTaskID.load(), 13u);
    EXPECT_EQ(zoom_now(), 100);
}

TEST_F(ZoomtrackLens, ZoomDirectEndsOnItsTargetAndReportsTheCommandedValue)
{
    EXPECT_EQ(visca("81 01 04 47 02 00 00 00 FF"), 0);
    std::vector<uint32_t> reports;
    int n = 0;
    while (g_ulTaskID != 13 && n++ < 100) {
        frame();
        reports.push_back(result.zoom_position);
        if (g_ulTaskID == 33) {
            EXPECT_EQ(result.zoom_direct_running, 1u);
        }
    }
    EXPECT_EQ(zoom_now(), int32_t(GetZoomRealPos(0x2000)));
    EXPECT_EQ(zoom_now(), 1300);
    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(reports.back(), 0x2000u);
    EXPECT_EQ(result.zoom_direct_running, 0u);
    // On the way the report follows each frame's goal.
    EXPECT_GT(reports.front(), 0u);
    EXPECT_LT(reports.front(), 0x2000u);
    // Back down: a lower target moves wide.
    EXPECT_EQ(visca("81 01 04 47 00 08 00 00 FF"), 0);
    frames_until_ended();
    EXPECT_EQ(zoom_now(), int32_t(GetZoomRealPos(0x0800)));
    EXPECT_EQ(result.zoom_position, 0x0800u);
}

// A target the direct bounds allow but the running range does not: the move ends where the range
// does, and the report is the commanded value, so the host's Completion still comes.
TEST_F(ZoomtrackLens, ZoomDirectBeyondTheRunningRangeEndsAtItsEnd)
{
    zoomtrack_curve_s narrow = *rec.isp.af.pst_curve;
    narrow.ZOOMENDADDRMAX = 2000;
    zoomtrack_state_reset();
    const zoomtrack_curve_s *p = &narrow;
    qf_zoomtrack_attr_set(&p);
    ASSERT_EQ(qf_zoomtrack_init(&geo, const_cast<af_lens_func_s *>(&kLens), nullptr), 0);
    frame();
    EXPECT_EQ(visca("81 01 04 47 04 00 00 00 FF"), 0);
    EXPECT_LT(frames_until_ended(), 100);
    EXPECT_EQ(zoom_now(), 2000);
    EXPECT_EQ(result.zoom_position, 0x4000u);
    EXPECT_EQ(result.zoom_direct_running, 0u);
}

TEST_F(ZoomtrackLens, FocusDirectWithTheZoomStillMovesAtMostTheFocusStepPerFrame)
{
    EXPECT_EQ(visca("81 01 04 48 0B 00 00 00 FF"), 0);
    EXPECT_EQ(g_ulTaskID.load(), 35u);
    const int32_t target = GetFocusRealPos(0xB000);
    int32_t last = focus_now();
    int n = 0;
    while (g_ulTaskID != 13 && n++ < 100) {
        frame();
        EXPECT_LE(std::abs(focus_now() - last), 184);
        last = focus_now();
    }
    EXPECT_EQ(focus_now(), target);
    EXPECT_EQ(result.focus_position, 0xB000u);
    EXPECT_EQ(result.focus_direct_flag, 1u);
    EXPECT_EQ(zoom_now(), 100);
    // The zoom report is the zoom's own, not an older direct command's value.
    EXPECT_EQ(result.zoom_position, GetZoomSonyPos(100));
}

TEST_F(ZoomtrackLens, InfraredShiftsTheFocusOnceAtEachChangeOfTheFilter)
{
    const int32_t f0 = focus_now();
    const int32_t off = g_lIRFocusOffset;
    ASSERT_NE(off, 0);
    struct Step {
        const char *cmd;
        int32_t shift;  // from f0
    } const steps[] = {
        {"81 01 04 01 02 FF", 1}, {"81 01 04 01 02 FF", 1},  // night; again: no second shift
        {"81 01 04 01 05 FF", 1},                            // night with colour: the filter is out as well
        {"81 01 04 01 03 FF", 0}, {"81 01 04 01 04 FF", 0},  // day; day with colour
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.cmd);
        EXPECT_EQ(visca(s.cmd), 0);
        frame();
        EXPECT_EQ(focus_now(), f0 + s.shift * off);
    }
}

TEST_F(ZoomtrackLens, StoredZoomSpeedIsPublishedByTheRun)
{
    EXPECT_EQ(visca("81 01 04 40 23 05 FF"), 0);
    EXPECT_EQ(result.zoom_speed, 0u);
    frame();
    EXPECT_EQ(result.zoom_speed, 5u);
    EXPECT_EQ(visca("81 01 04 40 23 1F FF"), 0);
    frame();
    EXPECT_EQ(result.zoom_speed, 15u);
}

TEST_F(ZoomtrackLens, NearLimitCommandSetsTheLineAndTheReportedValue)
{
    EXPECT_EQ(visca("81 01 04 28 0F 0F 0F 0F FF"), 0);
    frame();
    EXPECT_EQ(result.focus_near_limit, 0xFFFFu);
    EXPECT_EQ(g_ulFocusNearLimit, zoomtrack_tables.hd[0] * 4);
    EXPECT_EQ(visca("81 01 04 28 01 00 00 00 FF"), 0);
    EXPECT_EQ(g_ulFocusNearLimit, zoomtrack_tables.hd[14] * 4);
}

// Power-up puts the tracking on the record's start curve, the lens's focus on it at the wide end;
// a lens re-initialisation keeps whatever line the tracking has come to; a start line at either
// bound of the lines is used as it is (the farthest line itself, the nearest the near limit
// lets the tracking take); a record without a start line, or with one it cannot use (a library
// that leaves the word reserved), starts on the nearest line as before and is used.
TEST_F(ZoomtrackLens, PowerUpStartsOnTheRecordsStartCurveAndReInitialisationKeepsTheLine)
{
    const zoomtrack_curve_s &sample = *rec.isp.af.pst_curve;
    ASSERT_GT(sample.start_line, 4u);
    EXPECT_EQ(g_wLineNumber, int16_t(sample.start_line));
    EXPECT_EQ(focus_now(), fevregn_func(uint16_t(sample.start_line), GetNKp(int16_t(zoom_now()))));

    FZ_SetLineNumber(1000);
    ASSERT_EQ(qf_zoomtrack_init(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(g_wLineNumber, 1000);

    const struct {
        const char *name;
        uint32_t start_line;
        int16_t line;  // the line the tracking starts on
    } starts[] = {
        {"the farthest line", sample.SumLinenumGain, int16_t(sample.SumLinenumGain)},
        {"the near limit's line", 4, 4},
        {"none", 0, 4},
        {"one past the farthest line", sample.SumLinenumGain + 1u, 4},
        {"a word of old data", 0xDEADBEEF, 4},
    };
    for (const auto &c : starts) {
        static zoomtrack_curve_s other;
        other = sample;
        other.start_line = c.start_line;
        zoomtrack_state_reset();
        const zoomtrack_curve_s *p = &other;
        ASSERT_EQ(qf_zoomtrack_attr_set(&p), 0) << c.name;
        ASSERT_EQ(qf_zoomtrack_init(&geo, const_cast<af_lens_func_s *>(&kLens), nullptr), 0) << c.name;
        EXPECT_TRUE(zoomtrack_curve_present()) << c.name;
        EXPECT_EQ(g_wLineNumber, c.line) << c.name;
        const int32_t on_curve = fevregn_func(uint16_t(c.line), GetNKp(int16_t(zoom_now())));
        EXPECT_EQ(focus_now(), on_curve) << c.name;
        // The autofocus's range keeps the start curve inside it, its far end included.
        frame();
        EXPECT_LE(int32_t(result.focus_min), on_curve) << c.name;
        EXPECT_GE(int32_t(result.focus_max), on_curve) << c.name;
    }
}

// A zoom's start re-solves the line from where the focus stands, unless it stands within the
// autofocus's finest step of the present curve: at the wide end such a difference spans hundreds
// of lines, and at tele less than one.
TEST_F(ZoomtrackLens, ZoomStartKeepsTheCurveForAFocusWithinTheHoldAndSolvesBeyondIt)
{
    const struct Case {
        const char *name;
        bool tele;
        int32_t off;  // focus steps from the curve, nearer
        bool kept;
    } cases[] = {
        {"wide, within", false, kLineHoldSteps, true},
        {"wide, beyond", false, kLineHoldSteps + 2, false},
        {"tele, within", true, kLineHoldSteps, true},
        {"tele, beyond", true, 3 * kLineHoldSteps, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(visca(c.tele ? "81 01 04 47 04 00 00 00 FF" : "81 01 04 47 00 00 00 00 FF"), 0);
        frames_until_ended();
        ASSERT_EQ(zoom_now(), c.tele ? 2500 : 100);
        FZ_SetLineNumber(1960);
        const int32_t on_curve = fevregn_func(1960, GetNKp(int16_t(zoom_now())));
        for (int n = 0; n < 50 && focus_now() != on_curve + c.off; ++n) FZ_FocusMoveTo(on_curve + c.off), frame();
        ASSERT_EQ(focus_now(), on_curve + c.off);
        ASSERT_EQ(visca(c.tele ? "81 01 04 07 37 FF" : "81 01 04 07 27 FF"), 0);
        if (c.kept) {
            EXPECT_EQ(g_wLineNumber, 1960);
        } else {
            EXPECT_LT(g_wLineNumber, 1960) << "a nearer focus is a nearer line";
            // On the line through the focus, to within half the step between neighbouring lines.
            const uint32_t loc = GetNKp(int16_t(zoom_now()));
            const int32_t line = g_wLineNumber, f = fevregn_func(uint16_t(line), loc);
            const int32_t between = std::abs(fevregn_func(uint16_t(line - 1), loc) - f);
            EXPECT_LE(std::abs(f - (on_curve + c.off)), between / 2 + 1);
        }
        ASSERT_EQ(visca("81 01 04 07 00 FF"), 0);
        frames_until_ended();
    }
}

TEST_F(ZoomtrackLens, RecordThatDoesNotFitLeavesTheLensStillAndCommandsRefused)
{
    zoomtrack_curve_s bad = *rec.isp.af.pst_curve;
    bad.ZoomPointNum = 5000;
    zoomtrack_state_reset();
    const zoomtrack_curve_s *p = &bad;
    qf_zoomtrack_attr_set(&p);
    testing::internal::CaptureStdout();
    EXPECT_EQ(qf_zoomtrack_init(&geo, const_cast<af_lens_func_s *>(&kLens), nullptr), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("curve record refused"), std::string::npos);
    const int32_t z = zoom_now(), f = focus_now();
    EXPECT_EQ(visca("81 01 04 07 27 FF"), -1);
    EXPECT_EQ(visca("81 01 04 47 04 00 00 00 FF"), -1);
    zoomtrack_result.focus_near_limit = 0x1234;
    g_ulTaskID = 32;
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(result.focus_near_limit, 0x1234u) << "the run only copies its record as it was";
    EXPECT_EQ(result.zoom_position, 0u);
    EXPECT_EQ(zoom_now(), z);
    EXPECT_EQ(focus_now(), f);
    g_ulTaskID = 13;
}

}  // namespace
