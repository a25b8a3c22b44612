// A bench for the autofocus search alone: a lens that moves where it is told (within its stops),
// a sharpness curve over the focus position, and evaluations one after another.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "isp/af/af.h"
#include "isp/af/autofocus.h"

namespace afrig {

struct Move {
    uint32_t steps, dir, period;
};

struct Lens {
    int focus = 1500;
    int zoom = 2400;
    int stop_lo = 0, stop_hi = 3200;
    bool stuck = false;  // a lens that takes no steps
    uint32_t task = 13;
    std::vector<Move> moves;
};
inline Lens lens;

inline int fz_run(const motor_req_s *zoom, const motor_req_s *focus)
{
    (void)zoom;
    if (!focus) return 0;
    lens.moves.push_back({focus->steps, focus->dir, focus->period});
    if (lens.stuck) return 0;
    const int d = static_cast<int>(focus->steps & 0xFFFF) * (focus->dir == 1 ? 1 : -1);
    lens.focus = std::clamp(lens.focus + d, lens.stop_lo, lens.stop_hi);
    return 0;
}
inline int fz_direct(uint32_t focus, uint32_t)
{
    if (!lens.stuck) lens.focus = static_cast<int>(focus);
    return 0;
}
inline uint32_t focus_now() { return static_cast<uint32_t>(lens.focus); }
inline uint32_t zoom_now() { return static_cast<uint32_t>(lens.zoom); }
// The shared lens task id too: the commands read it as the AF block keeps it.
inline void task_set(uint32_t id) { lens.task = id, g_ulTaskID = id; }

inline af_lens_func_s lens_table()
{
    af_lens_func_s t{};
    t.pfn_fz_run = fz_run;
    t.pfn_fz_direct = fz_direct;
    t.pfn_focus_now_get = focus_now;
    t.pfn_zoom_now_get = zoom_now;
    t.pfn_task_set = task_set;
    return t;
}

inline lens_init_info_s geometry()
{
    return lens_init_info_s{0, 2400, 0, 3200, 0, 1, 0, 1, 0};
}

// Tuning in the magnitudes of the simulated statistics: tele steps 24 / 96 / 12 / 12.
inline autofocus_attr_s tuning()
{
    autofocus_attr_s a{};
    auto &w = a.au32Word;
    w[AFW_FILTER] = AF_FILTER_NORMAL;
    w[AFW_SPOT_HIGHLIGHT] = 5000;
    w[AFW_NORMAL_ISO] = 800;
    w[AFW_SPOT_ISO] = 1600;
    w[AFW_GATE_ZONES] = 30;
    w[AFW_MONITOR_PERCENT] = 20;
    w[AFW_MONITOR_ABS] = 2000;
    w[AFW_ADAPT_PERCENT] = 10;
    w[AFW_ADAPT_MIN] = 5000;
    w[AFW_STEP_START] = 24;
    w[AFW_ROUND_DELAY] = 1;
    w[83] = 0, w[84] = 3000, w[85] = 400;
    w[AFW_STEP_UPPER] = 96;
    w[88] = 0, w[89] = 6000, w[90] = 800;
    w[AFW_STEP_LOWER] = 12;
    w[92] = 0, w[93] = 0, w[94] = 2000, w[95] = 300;
    w[AFW_STEP_SECOND] = 12;
    w[AFW_STEP_LOWER_LOW] = 8;
    w[AFW_STEP_SECOND_LOW] = 8;
    return a;
}

// Sharpness of the four measures at a focus position: a bell around the in-focus position,
// the fine measures (V2, H2) narrower than the coarse ones.
using Curve = std::function<sharpness_s(int focus)>;

inline Curve bell(int peak, double height = 200000, double floor = 20000, double width = 60)
{
    return [=](int f) {
        const double x = (f - peak) / width;
        const auto coarse = static_cast<uint32_t>(floor + height / (1 + x * x));
        const auto fine = static_cast<uint32_t>(floor / 2 + height / (1 + 4 * x * x));
        sharpness_s s{};
        s.sum_v1 = coarse, s.sum_h1 = coarse + coarse / 10;
        s.sum_v2 = fine, s.sum_h2 = fine + fine / 10;
        s.sum_luma = 100000;
        return s;
    };
}

inline void reset(int focus, int zoom = 2400)
{
    autofocus_state_reset();
    lens = Lens{};
    lens.focus = focus;
    lens.zoom = zoom;
    task_set(0);
    const af_lens_func_s t = lens_table();
    const lens_init_info_s g = geometry();
    g_autofocus.stAutoFocusFunc = t;
    g_autofocus.have_func = true;
    g_autofocus.InitInfo = g;
    g_autofocus.autofocus = tuning();
}

// One evaluation on the sharpness at the present focus, with the search range [lo, hi].
inline void evaluate(const Curve &curve, uint32_t lo, uint32_t hi)
{
    auto &S = g_autofocus;
    S.lstDef = S.nowDef;
    S.nowDef = curve(lens.focus);
    S.afruninfo.focus_min = lo;
    S.afruninfo.focus_max = hi;
    S.afruninfo.task_id = lens.task;
    AutoFocus();
}

// Evaluations until the id reaches `until` (or the budget runs out); the count taken.
inline int run_until(const Curve &curve, uint32_t lo, uint32_t hi, uint32_t until, int budget = 2000)
{
    for (int n = 1; n <= budget; ++n) {
        evaluate(curve, lo, hi);
        if (lens.task == until) return n;
    }
    return -1;
}

// Direction changes among the moves taken.
inline int reversals(const std::vector<Move> &moves)
{
    int r = 0;
    for (size_t i = 1; i < moves.size(); ++i) r += moves[i].dir != moves[i - 1].dir;
    return r;
}

}  // namespace afrig
