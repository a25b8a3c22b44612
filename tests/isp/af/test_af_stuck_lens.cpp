// Autofocus with a lens that fails to move, closing the loop on the simulated module in-process
// on the stepped clock: the AN41908's busy lines stuck set, so the driver latches no move and the
// focus group stands still. Wherever the search was (starting in the search range, outside it,
// or on its way back to the maximum), it ends where the lens stands within a bounded number of
// frames instead of hunting, lens commands keep being answered at once, and once the lines clear
// autofocus focuses again.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "../ae_rig.h"
#include "af_loop_rig.h"
#include "isp/af/af.h"
#include "isp/af/autofocus.h"
#include "lens/an41908_chip.h"
#include "lens_optics.h"

namespace {


// The first dropped move waits out the driver's busy bound (2 s, 50 frames); after it the search
// ends within its own bound: a round over twice the range at the wide end's 4 steps (about 90
// evaluations two frames apart), or five refused moves.
constexpr int kEndFrames = 400;

using af_loop::defocus;
using af_loop::focus_pos;
using af_loop::task;

// A lens command as its receive thread runs it, while the module's clock goes on; the frames it
// waited to be served.
int visca_frames(const std::vector<uint8_t> &cmd)
{
    const qft::Received r =
        qft::on_receive_thread([cmd] { return qf_isp_visca_ctrl(cmd.data(), static_cast<uint32_t>(cmd.size())); }, 3000);
    EXPECT_EQ(r.result, 0);
    EXPECT_GE(r.frames, 0) << "not served within 3000 frames";
    return r.frames < 0 ? 3000 : r.frames;
}

using af_loop::frames_until;

void distance(double m)
{
    sim::SceneParams p = sim::scene_params();
    p.object_distance_m = m;
    sim::scene_params_set(p);
}

class StuckLens : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ae_rig::bring_up_with_lens();
    }
    void SetUp() override
    {
        sim::lens::busy_stuck_set(false);
        ae_rig::chart_settled();
        visca_frames({0x81, 1, 4, 0x38, 0x02, 0xFF});
        ASSERT_GE(frames_until([] { return task() == LENS_TASK_AF_FOCUSED; }, 3000), 0) << "focused at the start";
    }
    void TearDown() override { sim::lens::busy_stuck_set(false); }
};

// Where the lens is when it stops moving, and what starts or carries on the search.
struct Stall {
    const char *name;
    std::function<void()> before;  // runs with the lens still moving
    std::function<void()> after;   // runs once the lines are stuck
};

void PrintTo(const Stall &s, std::ostream *os) { *os << s.name; }

void one_push() { visca_frames({0x81, 1, 4, 0x18, 0x01, 0xFF}); }

// Manual focus near at full speed to the lens's near end, far outside the search range of the
// chart at 10 m; auto focus then starts the search there.
void focus_outside_the_range()
{
    visca_frames({0x81, 1, 4, 0x38, 0x03, 0xFF});
    visca_frames({0x81, 1, 4, 0x08, 0x37, 0xFF});
    ASSERT_GE(frames_until([] { return focus_pos() > sys_result.af.zoomtrack.focus_max + 400.0; }, 1000), 0);
    visca_frames({0x81, 1, 4, 0x08, 0x00, 0xFF});
    sim::frames_step(3);
}

// The object comes nearer; the lens stops during the fine round, away from the maximum the return
// would go to.
void into_the_fine_round()
{
    distance(3);
    one_push();
    std::string seen;
    uint32_t last = 999;
    ASSERT_GE(frames_until(
                  [&] {
                      if (task() != last) last = task(), seen += std::to_string(last) + " ";
                      return task() == 8;
                  },
                  1000),
              0)
        << "tasks: " << seen;
    sim::frames_step(4);
}

class EndsWhereItStands : public StuckLens, public testing::WithParamInterface<Stall> {};

TEST_P(EndsWhereItStands, AndTheCameraKeepsAnswering)
{
    const Stall &s = GetParam();
    if (s.before) s.before();
    ASSERT_FALSE(HasFatalFailure());
    sim::lens::busy_stuck_set(true);
    sim::frames_step(2);  // a move already latched ends
    const double stood = focus_pos();
    s.after();
    ASSERT_GE(frames_until([] { return task() != LENS_TASK_AF_FOCUSED; }, 10), 0) << "searching";
    const int frames = frames_until([] { return task() == LENS_TASK_AF_FOCUSED; }, kEndFrames);
    ASSERT_GE(frames, 0) << s.name << ": the search still runs, task " << task();
    EXPECT_EQ(focus_pos(), stood) << "nothing moved";
    // Monitoring from there: no further search while the scene stays.
    EXPECT_EQ(frames_until([] { return task() != LENS_TASK_AF_FOCUSED; }, 100), -1) << "hunting, task " << task();
    // Lens commands are served at once: the dropped moves no longer wait.
    EXPECT_LE(visca_frames({0x81, 1, 4, 0x38, 0x03, 0xFF}), 2);
    EXPECT_LE(visca_frames({0x81, 1, 4, 0x38, 0x02, 0xFF}), 2);

    // Once the lines clear, autofocus focuses again.
    sim::lens::busy_stuck_set(false);
    one_push();
    ASSERT_GE(frames_until([] { return task() != LENS_TASK_AF_FOCUSED; }, 10), 0);
    ASSERT_GE(frames_until([] { return task() == LENS_TASK_AF_FOCUSED; }, 1000), 0) << s.name;
    EXPECT_LE(std::fabs(defocus()), 40) << s.name;
}

INSTANTIATE_TEST_SUITE_P(
    Stalls, EndsWhereItStands,
    testing::Values(Stall{"InTheRange", nullptr, one_push},
                    Stall{"OutsideTheRange", focus_outside_the_range, [] { visca_frames({0x81, 1, 4, 0x38, 0x02, 0xFF}); }},
                    Stall{"OnTheWayBack", into_the_fine_round, [] {}}),
    [](const testing::TestParamInfo<Stall> &i) { return std::string(i.param.name); });

}  // namespace
