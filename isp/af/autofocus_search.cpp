// The contrast search: a coarse round and a fine round in opposite directions find the
// sharpness peak, the focus returns to it, and monitoring restarts the search when the scene
// changes for long enough. A search that a lens move's end starts first checks the focus a
// small step either side of where the move left it, and ends there when that is the peak. The
// state is the shared lens task id; one transition per evaluation.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "base/ipc_log.h"
#include "isp/af/autofocus.h"
#include "base/qf_math.h"

namespace {

autofocus_state_s &S = g_autofocus;

constexpr uint32_t kHistoryFill = 0x0FFFFFFF;
// A lens that takes none of this many moves in a row toward the search range or the maximum will
// not get there (busy lines stuck, no driver): the search ends where it stands.
constexpr uint32_t kStillMovesMax = 5;

uint32_t word(int n) { return S.autofocus.au32Word[n]; }
int32_t sword(int n) { return static_cast<int32_t>(S.autofocus.au32Word[n]); }

uint16_t focus_now()
{
    return S.stAutoFocusFunc.pfn_focus_now_get ? static_cast<uint16_t>(S.stAutoFocusFunc.pfn_focus_now_get()) : 0;
}

uint16_t zoom_now()
{
    return S.stAutoFocusFunc.pfn_zoom_now_get ? static_cast<uint16_t>(S.stAutoFocusFunc.pfn_zoom_now_get()) : 0;
}

// 4 at the wide end rising linearly to v at the tele end.
int32_t lin(int32_t v) { return ipc_liner_caculate(v, 4, S.InitInfo.zoom_max, S.InitInfo.zoom_min, zoom_now(), 0); }

int16_t wrap16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v) & 0xFFFF)); }

int32_t saturate32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

uint8_t opposite_dir(uint8_t dir)
{
    return dir == S.InitInfo.focus_up_dir ? S.InitInfo.focus_down_dir : S.InitInfo.focus_up_dir;
}

// Percent change between two history records, signed and truncating; 0 for a zero base.
int32_t percent_change(uint32_t now, uint32_t before)
{
    const int64_t base = static_cast<int32_t>(before);
    if (base == 0) return 0;
    return saturate32(100 * (static_cast<int64_t>(static_cast<int32_t>(now)) - base) / base);
}

void shift_history()
{
    std::copy(S.defBuff.begin() + 1, S.defBuff.end(), S.defBuff.begin());
    S.defBuff[6] = S.nowDef;
    for (int k = 1; k <= 6; ++k)
        for (int w = 0; w < SHARPNESS_WORDS; ++w)
            S.defK[k - 1][w] = percent_change(sharpness_word(S.defBuff[k], w), sharpness_word(S.defBuff[k - 1], w));
}

void ResetPeakFocusPosition()
{
    S.maxDef = {};
    const uint16_t f = focus_now();
    for (auto &p : S.Pead_Output.focus_at_max) p = f;
    for (auto &h : S.defBuff) {
        for (int w = 0; w < SHARPNESS_WORDS; ++w) sharpness_word_set(h, w, w == 4 || w == 5 ? 0 : kHistoryFill);
    }
}

// Search start: the step table for the present zoom, speed and light.
void search_start()
{
    const int32_t base = sword(AFW_STEP_UPPER) + (static_cast<int32_t>(AF_Speed_Index.load()) - 7) * 20;
    const bool normal = S.DetectConditionFlag == AF_LIGHT_NORMAL;
    S.af_step_max[0] = lin(sword(AFW_STEP_START));
    S.af_step_max[1] = lin(base);
    S.af_step_max[2] = lin(sword(normal ? AFW_STEP_LOWER : AFW_STEP_LOWER_LOW));
    S.af_step_max[3] = lin(sword(normal ? AFW_STEP_SECOND : AFW_STEP_SECOND_LOW));
    S.Pead_Output.search_dir = S.InitInfo.focus_down_dir;
    Init_frame_delay(0);
    S.AF_Step_Counter = 0;
    S.if_step_dreaced = 0;
    S.still_moves = 0;
    S.check_first = S.check_next;
    S.check_next = false;
    AF_SetPriId(LENS_TASK_SEARCH_RANGE);
}

// Autofocus has done what it can: the present sharpness is the reference of monitoring (or of
// manual focus).
void search_end(const char *why)
{
    S.still_moves = 0;
    S.saveDef = S.nowDef;
    AF_POST("%s->%u\n", why, S.frame_count);
    AF_POST("AF_Stop -> %u %u %u %u %u %u\n", focus_now(), S.saveDef.sum_v1, S.saveDef.sum_v2, S.saveDef.sum_h1,
            S.saveDef.sum_h2, S.frame_count);
    AF_POST("%u %u %u %u\n", S.nowDef.sum_v1, S.nowDef.sum_v2, S.nowDef.sum_h1, S.nowDef.sum_h2);
    AF_POST("####################################\n");
    AF_SetPriId(S.af_mode == AF_MODE_MANUAL ? LENS_TASK_MANUAL_FOCUS : LENS_TASK_MONITOR_START);
}

// One move toward the range or the maximum; true when the search must end because the lens
// keeps standing where it was.
bool move_or_give_up(uint32_t steps, uint32_t dir)
{
    const uint16_t before = focus_now();
    AF_FZ_run(steps, dir);
    S.still_moves = focus_now() == before ? S.still_moves + 1 : 0;
    if (S.still_moves < kStillMovesMax) return false;
    search_end("AF_LensNotMoving");
    return true;
}

void range_entry()
{
    const uint16_t f = focus_now();
    const uint32_t lo = S.afruninfo.focus_min, hi = S.afruninfo.focus_max;
    AF_POST("\n#################################### %u %u\n", lo, hi);
    if (f >= lo && f <= hi) {
        S.still_moves = 0;
        AF_SetPriId(LENS_TASK_FIRST_ROUND_START);
        AF_POST("[%u %u %u] [%u %u %u]\n", lo, hi, f, S.Pead_Output.search_dir, S.InitInfo.focus_down_dir,
                S.InitInfo.focus_up_dir);
        return;
    }
    uint32_t steps;
    if (f > hi) {
        S.Pead_Output.search_dir = S.InitInfo.focus_down_dir;
        steps = std::min<uint32_t>(f - hi, 200);
    } else {
        S.Pead_Output.search_dir = S.InitInfo.focus_up_dir;
        steps = std::min<uint32_t>(lo - f, 200);
    }
    move_or_give_up(steps, S.Pead_Output.search_dir);
}

void first_round_start()
{
    AF_POST("finddir Init -> %u\n", focus_now());
    S.Pead_Output.search_step = wrap16(S.af_step_max[0]);
    S.start_af_clock = S.af_clock;
    Init_frame_delay(word(AFW_ROUND_DELAY) & 0xFF);
    ResetPeakFocusPosition();
    AF_SetPriId(LENS_TASK_FIRST_ROUND);
}

void second_round_start()
{
    S.round_points = 0;
    S.Pead_Output.search_step = wrap16(S.af_step_max[3]);
    S.AF_Step_Counter = 0;
    S.Pead_Output.peak_found = 0;
    ResetPeakFocusPosition();
    AF_SetPriId(LENS_TASK_SECOND_ROUND);
}

uint64_t hist(int k, int m) { return sharpness_word(S.defBuff[k], m); }

// Shape of the last five values: 0 peak, 1 falling, 2 neither; true when one was found.
bool CheckPeakWithCurvel_new(uint64_t E)
{
    int peaks = 0, falls = 0;
    for (int m = 0; m < AF_MEASURES; ++m) {
        const uint64_t h2 = hist(2, m), h3 = hist(3, m), h4 = hist(4, m), h5 = hist(5, m), h6 = hist(6, m);
        if (h4 > h5 + E && h5 > h6 + E && h4 > h3 + E && h3 > h2 + E) ++peaks;
        if (h6 + E < h5 && h5 + E < h4 && h4 + E < h3 && h3 + E < h2) ++falls;
    }
    S.curvel_type = peaks > 1 ? 0 : falls > 1 ? 1 : 2;
    return peaks > 1 || falls > 1;
}

void Feak_judge_new(uint32_t id)
{
    auto &P = S.Pead_Output;
    if (id == LENS_TASK_FIRST_ROUND) {
        for (int i = 2; i <= 4; ++i)
            S.peak[i] = static_cast<uint32_t>(ipc_liner_caculate(sword(AFW_PEAK_UPPER + i - 2), sword(AFW_PEAK_START + i - 2),
                                                                 S.af_step_max[1], S.af_step_max[0], P.search_step, 0));
    } else {
        for (int i = 0; i < 5; ++i) S.peak[i] = word(AFW_STEP_LOWER + i);
    }
    const uint64_t D = S.peak[3], E = S.peak[4];
    const uint16_t f = focus_now();
    for (int m = 0; m < AF_MEASURES; ++m) {
        if (sharpness_word(S.nowDef, m) > sharpness_word(S.maxDef, m)) {
            sharpness_word_set(S.maxDef, m, sharpness_word(S.nowDef, m));
            P.focus_at_max[m] = f;
            if (m == 0) P.max_clock = S.af_clock;
        }
    }
    int c = 0;
    for (int m = 0; m < AF_MEASURES; ++m) {
        const uint64_t now = sharpness_word(S.nowDef, m);
        if (sharpness_word(S.maxDef, m) > D + now && sharpness_word(S.lstDef, m) > now + E) ++c;
    }
    const bool shape = CheckPeakWithCurvel_new(E);
    AF_POST("\033[1;32mRun -> %2u %2d [%4u %4u %4d] [%8u %8u %8u %8u] [%u] [%u %u] %u %d\n", f, P.search_step,
            S.peak[3], S.peak[4], c, S.nowDef.sum_v1, S.nowDef.sum_v2, S.nowDef.sum_h1, S.nowDef.sum_h2, P.focus_at_max[0],
            S.frame_count, S.af_clock, S.af_clock - P.max_clock, static_cast<int32_t>(S.afruninfo.bright_error));
    if (c < 2 && !shape) return;
    AF_POST("\033[1;31mPeak_count -> [%d] [%u %u] [%u %u]\n", c, S.peak[3], S.peak[4], S.maxDef.mix1, S.maxDef.mix2);
    if (id == LENS_TASK_FIRST_ROUND && S.af_clock - P.max_clock > 2 && S.curvel_type != 1)
        P.peak_found = 0;
    else
        P.peak_found = 1;
}

// First round: the step shrinks where two measures climb steeply and grows while it is flat.
void DecreaseSpeed()
{
    auto &P = S.Pead_Output;
    int r = 0;
    for (int m = 0; m < AF_MEASURES; ++m) {
        if (hist(2, m) + 2000 < hist(3, m) && hist(3, m) + 2000 < hist(4, m) && hist(4, m) + 2000 < hist(5, m) &&
            hist(5, m) + 2000 < hist(6, m))
            ++r;
    }
    const int64_t T = sword(AFW_ADAPT_PERCENT);
    const uint32_t Smin = word(AFW_ADAPT_MIN);
    int64_t s = 0, q = 0;
    for (int m = 0; m < AF_MEASURES; ++m) {
        const int64_t k = S.defK[5][m];
        const int64_t limit = m == 2 ? 2 * T : T;
        if (k > limit && sharpness_word(S.nowDef, m) >= Smin) {
            s += 1;
            const int64_t part = T ? k / T : 0;
            q += m == 2 ? part / 2 : part;
        }
    }
    if (s > 1 || r > 1) {
        S.if_step_dreaced = 1;
        const uint64_t cut = static_cast<uint64_t>((s + r) * q) & 0xFFFF;
        P.search_step = wrap16(P.search_step - static_cast<int64_t>(cut) * 4);
    } else if (S.if_step_dreaced == 0 && S.af_clock - S.start_af_clock > 5) {
        P.search_step = wrap16(P.search_step - 8 * s + 32);
    }
    P.search_step = static_cast<int16_t>(CHECK_BOUNDARY(P.search_step, S.af_step_max[1], S.af_step_max[2]));
}

void Af_CheckRange()
{
    const uint16_t f = focus_now();
    if (f >= S.afruninfo.focus_max)
        S.Pead_Output.search_dir = S.InitInfo.focus_down_dir;
    else if (f <= S.afruninfo.focus_min)
        S.Pead_Output.search_dir = S.InitInfo.focus_up_dir;
}

// The fine measures: their share of the picture's contrast falls fastest with the blur. Taken
// against the picture's brightness, so that the exposure settling after a zoom (a new field of
// view) does not pass for a change of focus between the points compared.
uint64_t fine_sharpness(const sharpness_s &s)
{
    const uint64_t fine = uint64_t{s.sum_v2} + s.sum_h2;
    return s.sum_luma ? (fine << 16) / s.sum_luma : fine;
}

// A parabola through three points a step apart tells nothing of a peak farther than this many
// steps from the middle one.
constexpr int64_t kCheckReach = 3;

// A tuning percentage; beyond ten times the whole it means nothing more.
uint64_t percent(int n) { return std::min<uint32_t>(word(n), 1000); }

int64_t div_round(int64_t num, int64_t den)
{
    const int64_t q = num / den, r = num % den;
    return 2 * std::llabs(r) >= std::llabs(den) ? q + ((num < 0) == (den < 0) ? 1 : -1) : q;
}

// Where the top of the parabola through (-step, a), (0, m), (+step, b) lies from the middle
// point, for a middle point above both: within half a step of it.
int64_t parabola_top(int64_t step, uint64_t a, uint64_t m, uint64_t b)
{
    const int64_t curve = static_cast<int64_t>(a) + static_cast<int64_t>(b) - 2 * static_cast<int64_t>(m);
    if (curve >= 0) return 0;
    return div_round(step * (static_cast<int64_t>(a) - static_cast<int64_t>(b)), 2 * curve);
}

// The second round's grid is coarser than the depth of focus at tele: the return goes to the top
// of the fine sharpness through the round's sharpest point and the points a step either side of
// it, when the round stood on all three.
void second_round_top()
{
    const int n = S.round_points;
    if (n < 3) return;
    int best = 0;
    for (int i = 1; i < n; ++i)
        if (S.round_def[i] > S.round_def[best]) best = i;
    const int32_t step = std::abs(static_cast<int32_t>(S.af_step_max[3]));
    const int32_t at = S.round_focus[best];
    const uint64_t *below = nullptr, *above = nullptr;
    for (int i = 0; i < n; ++i) {
        if (S.round_focus[i] == at - step) below = &S.round_def[i];
        if (S.round_focus[i] == at + step) above = &S.round_def[i];
    }
    if (!below || !above || step <= 0) return;
    const int64_t top = parabola_top(step, *below, S.round_def[best], *above);
    const auto target = static_cast<uint16_t>(at + std::clamp<int64_t>(top, -step / 2, step / 2));
    AF_POST("AF_RoundTop -> %d %u\n", at, target);
    S.Pead_Output.focus_at_max[0] = target;
}

void search_step(uint32_t id)
{
    auto &P = S.Pead_Output;
    if (id == LENS_TASK_SECOND_ROUND && S.round_points < autofocus_state_s::kRoundPoints) {
        S.round_focus[S.round_points] = focus_now();
        S.round_def[S.round_points] = fine_sharpness(S.nowDef);
        ++S.round_points;
    }
    Feak_judge_new(id);
    if (id == LENS_TASK_FIRST_ROUND) DecreaseSpeed();
    Af_CheckRange();
    const int64_t width = std::llabs(static_cast<int64_t>(S.afruninfo.focus_max) - S.afruninfo.focus_min);
    const bool range_over = 2 * width <= S.AF_Step_Counter;
    if (range_over) {
        AF_POST("%s->%u->afruninfo.AF_ID:%u->focusmax:%u\n", "AF_Range_Over", S.frame_count, id, S.afruninfo.focus_max);
        AF_SetPriId(LENS_TASK_RETURN_START);
    }
    if (P.peak_found != 1) {
        AF_FZ_run(static_cast<uint16_t>(P.search_step), P.search_dir);
        S.AF_Step_Counter += static_cast<uint32_t>(static_cast<int32_t>(P.search_step));
        if (range_over && id == LENS_TASK_SECOND_ROUND) second_round_top();
        return;
    }
    AF_POST("%u turn second round->%u step->%d %u\n", id, focus_now(), P.search_step, S.frame_count);
    P.search_dir = opposite_dir(P.search_dir);
    P.peak_found = 0;
    if (id == LENS_TASK_SECOND_ROUND) second_round_top();
    AF_SetPriId(id == LENS_TASK_SECOND_ROUND ? LENS_TASK_RETURN_START : LENS_TASK_SECOND_ROUND_START);
}

// The check's step at the present zoom: the depth of focus grows toward tele.
int32_t check_step()
{
    return ipc_liner_caculate(sword(AFW_CHECK_STEP), sword(AFW_CHECK_STEP_WIDE), S.InitInfo.zoom_max,
                              S.InitInfo.zoom_min, zoom_now(), 0);
}

// The full search after all, its first step taken in this evaluation as if the round had started
// on the one before: the check's frames are not added to a search that needs every one.
void first_round_from_check(uint8_t dir, const char *why)
{
    AF_POST("AF_Check -> %s %u\n", why, focus_now());
    S.Pead_Output.search_dir = dir;
    first_round_start();
    S.start_af_clock -= 1;
    shift_history();  // this evaluation's record into the fresh history, as the next would
    search_step(LENS_TASK_FIRST_ROUND);
}

// After a move the tracking holds the focus where the scene was sharp, unless the scene moved or
// the curve is off. A search from there would take the picture out of focus and back for a
// second; the check looks a step nearer and a step farther instead, inside the depth of focus.
void focus_check_start()
{
    const int32_t step = check_step();
    if (sword(AFW_CHECK_STEP) <= 0 || step <= 0 || percent(AFW_CHECK_CURVE) == 0) {
        first_round_start();
        return;
    }
    S.check_focus = focus_now();
    S.check_step = step;
    S.check_def[0] = fine_sharpness(S.nowDef);
    S.check_phase = 0;
    AF_POST("AF_Check -> %u %d %llu\n", S.check_focus, step, static_cast<unsigned long long>(S.check_def[0]));
    Init_frame_delay(word(AFW_ROUND_DELAY) & 0xFF);
    AF_FZ_run(static_cast<uint32_t>(step), S.InitInfo.focus_up_dir);
    AF_SetPriId(LENS_TASK_FOCUS_CHECK);
}

// One focus move from where the lens stands to `target` (none when it stands there).
void focus_to(int64_t target)
{
    const int64_t f = focus_now();
    if (target == f) return;
    AF_FZ_run(static_cast<uint32_t>(std::llabs(target - f)),
              target > f ? S.InitInfo.focus_up_dir : S.InitInfo.focus_down_dir);
}

// The focus goes to `target`, a point the check has found at the top of the sharpness; the
// search ends there.
void check_ends_at(int64_t target, const char *why)
{
    const auto t = static_cast<uint16_t>(target);
    AF_POST("AF_Check -> %s %u\n", why, t);
    S.Pead_Output.focus_at_max[0] = t;
    focus_to(t);
    AF_SetPriId(LENS_TASK_RETURN_START);
}

int64_t climb_sign() { return S.climb_dir == S.InitInfo.focus_up_dir ? 1 : -1; }

// Three points a step apart bend over (as near a top) by the check's share of the middle one.
bool bends_over(uint64_t a, uint64_t m, uint64_t b)
{
    const int64_t curve = static_cast<int64_t>(a) + static_cast<int64_t>(b) - 2 * static_cast<int64_t>(m);
    return curve < 0 && -curve * 100 >= static_cast<int64_t>(m * percent(AFW_CHECK_CURVE));
}

// One step on toward the sharper side, from the point the climb stands on.
void climb_on()
{
    ++S.climb_steps;
    focus_to(S.climb_focus[1] + climb_sign() * S.check_step);
}

// A lens standing a little off the top: the check climbs toward the sharper side a step at a time
// while the sharpness rises and bends over as near a top, at most as far as its tuning lets it,
// and ends on the top of the parabola through the last three points once the sharpness falls.
// Without the climb in the tuning, the full search.
void climb_start(uint8_t dir, int64_t from, uint64_t from_def, int64_t at, uint64_t at_def, const char *why)
{
    if (word(AFW_CHECK_CLIMB) == 0) {
        first_round_from_check(dir, why);
        return;
    }
    AF_POST("AF_Check -> climb %s %u\n", why, focus_now());
    S.climb_dir = dir;
    S.climb_steps = 0;
    S.climb_focus[0] = static_cast<int32_t>(from), S.climb_def[0] = from_def;
    S.climb_focus[1] = static_cast<int32_t>(at), S.climb_def[1] = at_def;
    S.check_phase = 2;
    climb_on();
}

void climb_step()
{
    const int64_t c = S.check_step, sign = climb_sign();
    const int64_t here = S.climb_focus[1] + sign * c;
    if (focus_now() != here) {
        first_round_from_check(S.climb_dir, "lens held");
        return;
    }
    const uint64_t now = fine_sharpness(S.nowDef);
    if (now > S.climb_def[1]) {
        // Still rising: the top lies ahead while the last three points bend over as at a top;
        // rising straight or bending up, the lens stands out on the curve's flank.
        if (!bends_over(S.climb_def[0], S.climb_def[1], now)) {
            first_round_from_check(S.climb_dir, "on the flank");
            return;
        }
        if (S.climb_steps >= word(AFW_CHECK_CLIMB)) {
            first_round_from_check(S.climb_dir, "beyond the climb");
            return;
        }
        S.climb_focus[0] = S.climb_focus[1], S.climb_def[0] = S.climb_def[1];
        S.climb_focus[1] = static_cast<int32_t>(here), S.climb_def[1] = now;
        climb_on();
        return;
    }
    // Past the top: the points behind, on and ahead of it, the middle one the sharpest.
    const int64_t top = std::clamp<int64_t>(parabola_top(c, S.climb_def[0], S.climb_def[1], now), -c, c);
    check_ends_at(S.climb_focus[1] + sign * top, "climbed");
}

// One point of the check: a step nearer, then a step farther than the stop. Around a peak the
// two sides fall below the middle, and the parabola through the three has its top within reach;
// the focus goes there (never beyond the points seen). Points that bend over as clearly with the
// top beyond their reach take the check on toward the sharper side, a step at a time; otherwise
// the full search begins, toward the sharper side when the sides differ clearly; the check ends
// on the farther side, where the first round goes by default. A lens that did not take a step (a
// stop, a stuck motor) leaves nothing to compare: the full search.
void focus_check_step()
{
    if (S.check_phase == 2) {
        climb_step();
        return;
    }
    const uint8_t down = S.InitInfo.focus_down_dir, up = S.InitInfo.focus_up_dir;
    const uint64_t now = fine_sharpness(S.nowDef), middle = S.check_def[0];
    const int64_t c = S.check_step, f = focus_now(), f0 = S.check_focus;
    if (S.check_phase == 0) {
        if (f != f0 + c) {
            first_round_from_check(down, "lens held");
            return;
        }
        if (percent(AFW_CHECK_RISE) && now * 100 > middle * (100 + percent(AFW_CHECK_RISE))) {
            climb_start(up, f0, middle, f0 + c, now, "nearer");
            return;
        }
        S.check_def[1] = now;
        S.check_phase = 1;
        AF_FZ_run(static_cast<uint32_t>(2 * c), down);
        return;
    }
    if (f != f0 - c) {
        first_round_from_check(down, "lens held");
        return;
    }
    const int64_t above = static_cast<int64_t>(S.check_def[1]) - static_cast<int64_t>(middle);
    const int64_t below = static_cast<int64_t>(now) - static_cast<int64_t>(middle);
    const int64_t curve = below + above;  // negative around a peak
    const bool bends = bends_over(S.check_def[1], middle, now);
    if (bends && std::llabs(below - above) <= 2 * kCheckReach * -curve) {
        check_ends_at(f0 + std::clamp(div_round(c * (below - above), 2 * curve), -c, c), "in focus");
        return;
    }
    // Bending over as clearly as at a top, and the top beyond the three points' reach: a few
    // steps toward the sharper side (which stands above the middle then).
    if (bends) {
        if (above > below) climb_start(up, f0, middle, f0 + c, S.check_def[1], "near the top");
        else climb_start(down, f0, middle, f0 - c, now, "near the top");
        return;
    }
    const int64_t side = below - above;
    const bool clear = static_cast<uint64_t>(std::llabs(side)) * 100 >= middle * percent(AFW_CHECK_SIDE);
    first_round_from_check(clear && side < 0 ? up : down, "out of focus");
}

// Back to the sharpest position in steps of the second round at most: its points lie that far
// apart, so no step of the return crosses more than one of them.
void return_to_max()
{
    const uint16_t target = S.Pead_Output.focus_at_max[0];
    const uint16_t f = focus_now();
    const uint32_t most = std::max<uint32_t>(4, static_cast<uint32_t>(std::abs(S.af_step_max[3])));
    if (f > target) {
        move_or_give_up(std::min<uint32_t>(f - target, most), S.InitInfo.focus_down_dir);
        return;
    }
    if (f < target) {
        move_or_give_up(std::min<uint32_t>(target - f, most), S.InitInfo.focus_up_dir);
        return;
    }
    search_end("AF_FindMax");
}

void AF_Stop_Task()
{
    if (S.zoom_trigger_flag == AF_ZOOM_TRIGGER) return;
    const int64_t T = ((4 - static_cast<int64_t>(AF_Sensitivity_Index.load())) * 6 + word(AFW_MONITOR_PERCENT)) & 0xFFFF;
    const uint64_t A = word(AFW_MONITOR_ABS);
    bool changed = false;
    for (int m = 0; m < AF_MEASURES; ++m) {
        const uint32_t saved = sharpness_word(S.saveDef, m);
        const uint64_t d = static_cast<uint64_t>(std::llabs(static_cast<int64_t>(sharpness_word(S.nowDef, m)) - saved));
        const uint32_t base = saved + 1u;
        const uint64_t pct = base ? ((100 * d) / base) & 0xFFFF : 0;
        if (static_cast<int64_t>(pct) > T && (d & 0xFFFF) > A) changed = true;
    }
    if (!changed) {
        S.RestartAfCount = 0;
        return;
    }
    if (++S.RestartAfCount > 4) {
        AF_POST("%s->%u\n", "AF_Restart", S.frame_count);
        AF_POST("%u %u %u %u\n", S.nowDef.sum_v1, S.nowDef.sum_v2, S.nowDef.sum_h1, S.nowDef.sum_h2);
        // The lens stands where it was sharp: a scene that moved a little is found by the check's
        // climb, and one that did not move (a passing shadow, a disturbed picture) ends at once.
        autofocus_restart(true);
    }
}

void Manuel_focus()
{
    Init_frame_delay(0);
    if (S.manule_flag == 1)
        AF_FZ_run(S.manule_focus_step, S.InitInfo.focus_up_dir);
    else if (S.manule_flag == 2)
        AF_FZ_run(S.manule_focus_step, S.InitInfo.focus_down_dir);
    else if (S.af_mode != AF_MODE_MANUAL) {
        // Automatic where the lens stands: monitoring watches the picture there, not the last
        // search's, which may have been at another zoom or scene.
        S.saveDef = S.nowDef;
        AF_SetPriId(LENS_TASK_MONITOR_START);
    }
}

}  // namespace

uint32_t autofocus_task_id(void) { return S.afruninfo.task_id; }

void autofocus_restart(bool check)
{
    // The lens-offset correction measures where the full search finds the focus.
    S.check_next = check && S.afruninfo.lenscorrection_flag == 0;
    AF_SetPriId(LENS_TASK_AF_START);
}

void AF_SetPriId(lens_task_id id)
{
    if (S.stAutoFocusFunc.pfn_task_set) S.stAutoFocusFunc.pfn_task_set(id);
}

void Init_frame_delay(uint32_t n)
{
    S.delay_count_init = n;
    S.delay_count_now = n;
}

void AF_FZ_run(uint32_t steps, uint32_t dir)
{
    if (!S.stAutoFocusFunc.pfn_fz_run) return;
    const int32_t rate = ipc_liner_caculate(5600, 320, 184, 4, static_cast<int32_t>(steps & 0xFFFF), 0);
    const motor_req_s focus{steps & 0xFFFF, dir, rate > 0 ? 1000000u / static_cast<uint32_t>(rate) : 0u};
    S.stAutoFocusFunc.pfn_fz_run(nullptr, &focus);
}

void AutoFocus(void)
{
    S.af_clock += 1;
    shift_history();
    const uint32_t id = autofocus_task_id();
    switch (id) {
    case LENS_TASK_AF_START:
        ConditionDetect();
        search_start();
        break;
    case LENS_TASK_SEARCH_RANGE: range_entry(); break;
    case LENS_TASK_FIRST_ROUND_START:
        if (S.check_first) {
            S.check_first = false;
            focus_check_start();
        } else {
            first_round_start();
        }
        break;
    case LENS_TASK_FOCUS_CHECK: focus_check_step(); break;
    case LENS_TASK_FIRST_ROUND:
    case LENS_TASK_SECOND_ROUND: search_step(id); break;
    case LENS_TASK_SECOND_ROUND_START: second_round_start(); break;
    case LENS_TASK_RETURN_START:
        Init_frame_delay(2);
        AF_SetPriId(LENS_TASK_RETURN_TO_MAX);
        break;
    case LENS_TASK_RETURN_TO_MAX: return_to_max(); break;
    case LENS_TASK_MONITOR_START:
        S.RestartAfCount = 0;
        Init_frame_delay(2);
        AF_SetPriId(LENS_TASK_AF_FOCUSED);
        break;
    case LENS_TASK_AF_FOCUSED: AF_Stop_Task(); break;
    case LENS_TASK_MOVE_ENDED:
        // The search starts on the next frame, not at the pace monitoring had before the move.
        Init_frame_delay(0);
        // A focus far or near given while the lens moved goes on once it stands.
        if (S.af_mode == AF_MODE_MANUAL || S.manule_flag != 0) AF_SetPriId(LENS_TASK_MANUAL_FOCUS);
        else autofocus_restart(true);
        break;
    case LENS_TASK_MANUAL_FOCUS: Manuel_focus(); break;
    case LENS_TASK_FOCUS_SCAN: autofocus_scan_step(); break;
    default:
        if (id < LENS_TASK_AF_LIMIT) S.Pead_Output.search_step = 0;
        break;
    }
}
