// Autofocus closing the loop on the simulated lens, in-process on the stepped clock, for the
// tests and the benchmarks alike: lens commands sent as a receive thread sends them while the
// module's clock goes on, where the focus stands against the in-focus position of the scene's
// object at the present zoom, and a watch over one search (frames, direction reversals, how far
// it went past the in-focus position, where it ended). The ISP block must run with the AN41908
// driver (tests: ae_rig::bring_up; benchmarks: qfb::isp_bench_block_up).
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "block_entries.h"
#include "frames_until.h"
#include "receive_thread.h"
#include "isp/af/autofocus.h"
#include "base/qf_math.h"
#include "lens/an41908_chip.h"
#include "lens_optics.h"
#include "scene.h"
#include "sensor_model.h"
#include "sys_result.h"
#include "value_sets.h"

namespace af_loop {

inline uint32_t task() { return sys_result.af.autofocus.lens_task_id; }
inline double focus_pos() { return sim::lens::position_now(sim::lens::Axis::focus); }
inline double zoom_pos() { return sim::lens::position_now(sim::lens::Axis::zoom); }
inline double in_focus() { return sim::lens_in_focus_step(zoom_pos(), sim::scene_params().object_distance_m); }
inline double defocus() { return focus_pos() - in_focus(); }

// A command as a host's receive thread sends it: the frame thread may hold the lens lock while it
// waits on the module's clock, so the clock goes on while the command waits its turn.
inline int visca(std::vector<uint8_t> cmd)
{
    return qft::on_receive_thread([cmd] { return qf_isp_visca_ctrl(cmd.data(), static_cast<uint32_t>(cmd.size())); }, 3000)
        .result;
}

using qft::frames_until;

inline bool manual() { return visca({0x81, 1, 4, 0x38, 0x03, 0xFF}) == 0; }
inline bool automatic() { return visca({0x81, 1, 4, 0x38, 0x02, 0xFF}) == 0; }

// Zooms with the continuous tele and wide commands (zoom tracking keeps the focus on its curve)
// until the zoom motor reaches `step`, then stops and waits for the move to end.
inline bool zoom_to(double step)
{
    const bool tele = step > zoom_pos();
    if (visca({0x81, 1, 4, 0x07, static_cast<uint8_t>(tele ? 0x27 : 0x37), 0xFF}) != 0) return false;
    const bool reached = frames_until([&] { return tele ? zoom_pos() >= step : zoom_pos() <= step; }, 3000) >= 0;
    if (visca({0x81, 1, 4, 0x07, 0x00, 0xFF}) != 0) return false;
    return reached && frames_until([] { return task() < LENS_TASK_CONT_ZOOM; }, 500) >= 0;
}

// Defocuses by hand in manual focus: far (or near) at full speed until the lens stands `steps`
// from the in-focus position (negative: farther), then stops. Manual focus stays on.
inline bool defocus_by_hand(double steps)
{
    if (!manual()) return false;
    const uint8_t dir = steps > 0 ? 0x37 : 0x27;  // near raises the focus position
    if (visca({0x81, 1, 4, 0x08, dir, 0xFF}) != 0) return false;
    const bool reached = frames_until([&] { return steps > 0 ? defocus() >= steps : defocus() <= steps; }, 3000) >= 0;
    if (visca({0x81, 1, 4, 0x08, 0x00, 0xFF}) != 0) return false;
    sim::frames_step(4);
    return reached;
}

// The second round's step at the present zoom: the grid on which the search picks its maximum.
inline double fine_step()
{
    const lens_init_info_s &g = g_autofocus.InitInfo;
    const auto zoom = g_autofocus.stAutoFocusFunc.pfn_zoom_now_get ? g_autofocus.stAutoFocusFunc.pfn_zoom_now_get() : 0;
    return ipc_liner_caculate(static_cast<int32_t>(g_autofocus.autofocus.au32Word[AFW_STEP_SECOND]), 4, g.zoom_max, g.zoom_min,
                              static_cast<int32_t>(zoom), 0);
}

// The focus error whose blur disc stays within a pixel's radius at a zoom position: the depth of
// focus there.
inline double depth_of_focus(double zoom)
{
    double e = 0;
    while (sim::lens_blur_radius_px_at(zoom, e + 0.1) <= 1.0) e += 0.1;
    return e;
}

// One search watched from where the lens stands until it is focused and monitoring.
struct Search {
    int frames = -1;   // -1: not focused within the budget
    int reversals = 0; // direction changes of the focus motor
    double past = 0;   // farthest beyond the in-focus position, on the side away from the start
    double end = 0;    // defocus where it ended
};

// Switches to auto focus (which starts a search) and watches it.
inline Search search(int budget)
{
    Search s;
    const double start = defocus();
    if (!automatic()) return s;
    double last = focus_pos(), last_dir = 0;
    s.frames = frames_until(
        [&] {
            const double f = focus_pos();
            if (f != last) {
                const double dir = f > last ? 1 : -1;
                s.reversals += last_dir != 0 && dir != last_dir;
                last_dir = dir, last = f;
            }
            const double d = defocus();
            if ((start > 0 && d < 0) || (start < 0 && d > 0)) s.past = std::max(s.past, std::fabs(d));
            return task() == LENS_TASK_AF_FOCUSED;
        },
        budget);
    s.end = defocus();
    return s;
}

}  // namespace af_loop
