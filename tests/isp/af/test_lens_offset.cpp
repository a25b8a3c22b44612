// The factory lens-offset correction closing the loop on the simulated lens, in-process on the
// stepped clock: a lens whose groups sit off the design by injected offsets is measured within
// what autofocus allows, the offsets are saved as eight little-endian bytes and, after the lens
// homes again on the saved file, the curves' positions are in focus without autofocus; a lens
// that never comes to focus ends the correction with a failure, nothing saved and the previous
// offsets back in use.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "../ae_rig.h"
#include "isp/af/af.h"
#include "base/qf_math.h"
#include "lens/an41908_chip.h"
#include "lens_optics.h"
#include "receive_thread.h"
#include "sim.h"

namespace {

using sim::lens::Axis;

// The correction's whole run: up to 22 focus searches over the whole focus range (each bounded
// by the correction's own wait), at 2 s polls.
constexpr int kCorrectionFrames = 200000;

const isp_attr_s *g_attr = nullptr;

std::string offset_file() { return qf_path("/qf/fac/lensoffset"); }

double optical(Axis a) { return sim::lens::optical_position(a, qf_clock_ns()); }
double optical_defocus()
{
    return optical(Axis::focus) - sim::lens_in_focus_step(optical(Axis::zoom), sim::scene_params().object_distance_m);
}
uint32_t task() { return sys_result.af.autofocus.lens_task_id; }

// A command as its receive thread runs it, while the module's clock goes on.
template <typename Fn>
int on_receive_thread(Fn fn, int budget_frames)
{
    const qft::Received r = qft::on_receive_thread(fn, budget_frames);
    if (r.frames < 0) ADD_FAILURE() << "the command still runs after " << budget_frames << " frames";
    return r.frames < 0 ? -99 : r.result;
}

int visca(std::vector<uint8_t> cmd)
{
    return on_receive_thread([cmd] { return qf_isp_visca_ctrl(cmd.data(), static_cast<uint32_t>(cmd.size())); }, 3000);
}

int correction(uint8_t sub)
{
    return on_receive_thread(
        [sub] {
            const uint8_t frame[16] = {0x51, 0xB8, sub, 0x80};
            return qf_isp_fac_ctrl(0, frame);
        },
        kCorrectionFrames);
}

template <typename Pred>
bool frames_until(Pred done, int budget)
{
    for (int n = 0; n <= budget; ++n) {
        if (done()) return true;
        sim::frames_step(1);
    }
    return false;
}

std::vector<uint8_t> file_bytes()
{
    std::ifstream in(offset_file(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int32_t le32(const std::vector<uint8_t> &b, size_t at)
{
    return static_cast<int32_t>(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24);
}

struct motor_offsets {
    int32_t focus, zoom;
};
motor_offsets motor_now()
{
    motor_attr_s m{};
    qf_motor_attr_get(&m);
    return {static_cast<int32_t>(m.au32Word[MOTOR_ATTR_FOCUS_OFFSET]), static_cast<int32_t>(m.au32Word[MOTOR_ATTR_ZOOM_OFFSET])};
}

// A restart of the lens: the attribute record laid over by the saved file, then homing.
void restart_lens()
{
    ASSERT_EQ(qf_isp_attr_set(g_attr), 0);
    ASSERT_EQ(visca({0x81, 1, 4, 0x19, 0xFF}), 0);
}

class LensOffset : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (g_attr) return;  // one module for both suites
        ae_rig::bring_up([](isp_attr_s &a) {
            a.af.motor.au32Word[MOTOR_ATTR_MOTOR_TYPE] = 0;
            a.af.motor.au32Word[MOTOR_ATTR_FOCUS_OFFSET] = 0;
            a.af.motor.au32Word[MOTOR_ATTR_ZOOM_OFFSET] = 0;
            g_attr = &a;
        });
    }
    void SetUp() override
    {
        std::remove(offset_file().c_str());
        sim::scene_reset();
        ae_rig::scene(sim::SceneLayout::chart);
        sim::lens::optical_offset_set(Axis::zoom, 0);
        sim::lens::optical_offset_set(Axis::focus, 0);
        restart_lens();
        ASSERT_EQ(visca({0x81, 1, 4, 0x38, 0x02, 0xFF}), 0);  // auto focus
        sim::frames_step(60);
    }
    void TearDown() override { std::remove(offset_file().c_str()); }
};

struct Injected {
    const char *name;
    int zoom, focus;
};

class Measures : public LensOffset, public testing::WithParamInterface<Injected> {};

// What the correction can measure. The zoom offset comes from the tele focus error through the
// tele curve's slope (half a focus step per zoom step): autofocus ends within half its 12-step
// fine step there, so the zoom offset within 12 steps. The focus offset comes from the wide focus
// error, halved each round: within half the wide fine step (2), less the 1 to 4 steps by which
// the homing's 4-step approach to the interrupter overcounts, and the wide curve (1.1 focus steps
// per zoom step) carries the zoom's residual. Measured over 16 lenses: zoom within 11, focus 1
// to 8 steps below.
constexpr double kFocusTolerance = 10, kZoomTolerance = 12;
// After a restart on the saved offsets the calibration points are in focus within half the tele
// fine step, and two homings may overcount by up to three steps apart. Measured: 4.6.
constexpr double kRestartDefocus = 9;

TEST_P(Measures, InjectedOffsetsFoundSavedAndUsedAfterARestart)
{
    const Injected &in = GetParam();
    sim::lens::optical_offset_set(Axis::zoom, in.zoom);
    sim::lens::optical_offset_set(Axis::focus, in.focus);
    restart_lens();

    ASSERT_EQ(correction(0x01), 0);

    const std::vector<uint8_t> bytes = file_bytes();
    ASSERT_EQ(bytes.size(), 8u);
    const int32_t focus = le32(bytes, 0), zoom = le32(bytes, 4);
    EXPECT_NEAR(focus, in.focus, kFocusTolerance) << in.name;
    EXPECT_NEAR(zoom, in.zoom, kZoomTolerance) << in.name;
    const motor_offsets m = motor_now();
    EXPECT_EQ(m.focus, focus) << "the running system uses what was saved";
    EXPECT_EQ(m.zoom, zoom);

    // After a restart the saved offsets define the positions: in manual focus, the curves' tele
    // point is in focus without a search.
    sim::lens::optical_offset_set(Axis::zoom, in.zoom);  // the module keeps its optics
    restart_lens();
    ASSERT_EQ(visca({0x81, 1, 4, 0x38, 0x03, 0xFF}), 0);
    ASSERT_TRUE(frames_until([] { return task() == LENS_TASK_MANUAL_FOCUS || task() == LENS_TASK_MOVE_ENDED; }, 3000));
    const auto focus_visca = [](uint16_t f) {
        const lens_init_info_s &g = zoomtrack_init_info;
        return static_cast<uint16_t>(ipc_liner_caculate(0xC000, 0x1000, g.focus_max, g.focus_min, f, 0));
    };
    for (const auto &[zoom_v, focus_pos] : {std::pair{zoommax, focusfar}, std::pair{zoommin, focusnear}}) {
        const uint16_t fv = focus_visca(focus_pos);
        std::vector<uint8_t> cmd{0x81, 1, 4, 0x47};
        for (int s = 12; s >= 0; s -= 4) cmd.push_back(static_cast<uint8_t>((zoom_v >> s) & 0xF));
        for (int s = 12; s >= 0; s -= 4) cmd.push_back(static_cast<uint8_t>((fv >> s) & 0xF));
        cmd.push_back(0xFF);
        ASSERT_EQ(visca(cmd), 0);
        // The move starts on the next frame, and takes a dozen.
        ASSERT_TRUE(frames_until([] { return task() >= LENS_TASK_CONT_ZOOM; }, 50));
        ASSERT_TRUE(frames_until([] { return task() < LENS_TASK_CONT_ZOOM; }, 3000));
        sim::frames_step(10);
        EXPECT_LE(std::fabs(optical_defocus()), kRestartDefocus) << in.name << " at zoom " << zoom_v;
    }
    ASSERT_EQ(visca({0x81, 1, 4, 0x38, 0x02, 0xFF}), 0);
}

INSTANTIATE_TEST_SUITE_P(Lenses, Measures,
                         testing::Values(Injected{"Design", 0, 0}, Injected{"TeleLongNear", 30, 40},
                                         Injected{"WideShortFar", -25, -35}),
                         [](const testing::TestParamInfo<Injected> &i) { return std::string(i.param.name); });

// The module's offsets through its control word: the optics move by them, the motors do not.
TEST_F(LensOffset, ControlWordSetsTheOpticalOffsets)
{
    const double zoom = sim::lens::position_now(Axis::zoom), focus = sim::lens::position_now(Axis::focus);
    EXPECT_EQ(sim::ctl_exec("lens offset zoom -12"), "ok\n");
    EXPECT_EQ(sim::ctl_exec("lens offset focus 30.5"), "ok\n");
    EXPECT_DOUBLE_EQ(optical(Axis::zoom), zoom - 12);
    EXPECT_DOUBLE_EQ(optical(Axis::focus), focus + 30.5);
    EXPECT_EQ(sim::lens::position_now(Axis::focus), focus);
    EXPECT_NE(sim::ctl_exec("lens").find("offset 30.5"), std::string::npos) << sim::ctl_exec("lens");
    for (const char *bad : {"lens offset iris 3", "lens offset focus", "lens offset focus 12x", "lens offset zoom 5000",
                            "lens offset zoom nan"})
        EXPECT_EQ(sim::ctl_exec(bad).rfind("error", 0), 0u) << bad;
    EXPECT_DOUBLE_EQ(optical(Axis::focus), focus + 30.5) << "a refused value changes nothing";
}

TEST_F(LensOffset, SecondCommandRunsTheSameCorrection)
{
    sim::lens::optical_offset_set(Axis::focus, 20);
    restart_lens();
    ASSERT_EQ(correction(0x02), 0);
    const std::vector<uint8_t> bytes = file_bytes();
    ASSERT_EQ(bytes.size(), 8u);
    EXPECT_NEAR(le32(bytes, 0), 20, kFocusTolerance);
    EXPECT_NEAR(le32(bytes, 4), 0, kZoomTolerance);
}

TEST_F(LensOffset, LensThatNeverFocusesFailsAndSavesNothing)
{
    // The previous offsets, in use through the attribute record.
    motor_attr_s m{};
    qf_motor_attr_get(&m);
    m.au32Word[MOTOR_ATTR_FOCUS_OFFSET] = 7;
    m.au32Word[MOTOR_ATTR_ZOOM_OFFSET] = static_cast<uint32_t>(-5);
    ASSERT_EQ(qf_motor_attr_set(&m), 0);
    ASSERT_EQ(visca({0x81, 1, 4, 0x38, 0x03, 0xFF}), 0);  // manual focus: autofocus never settles

    EXPECT_NE(correction(0x01), 0);
    EXPECT_TRUE(file_bytes().empty()) << "nothing saved";
    const motor_offsets after = motor_now();
    EXPECT_EQ(after.focus, 7);
    EXPECT_EQ(after.zoom, -5);
    EXPECT_EQ(lenscorrection_flag.load(), 0u);
    ASSERT_EQ(visca({0x81, 1, 4, 0x38, 0x02, 0xFF}), 0);
}

}  // namespace
