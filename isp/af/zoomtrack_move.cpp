// Zoom-tracking moves: continuous zoom with the focus held on the present curve, the per-frame
// step limits, the line nudge while zooming tele, and the direct zoom and focus moves.
#include <algorithm>
#include <cstdlib>

#include "base/ipc_log.h"
#include "base/qf_math.h"
#include "mpi/mpi_isp_statistics.h"
#include "zoomtrack.h"

af_lens_func_s *stZoomtrackFunc = nullptr;
uint16_t g_uwZoomStartAddr = 0, g_uwZoomEndAddr = 0;
int8_t g_cdirc = 1;
uint8_t g_ucFZZoomRunEnd = 0, g_ucFocusRunToRangeFlag = 0;
uint16_t g_wFZ_INDEX = 0;
uint16_t g_ucdts = 200, g_ucdts_maxstep = 200;
uint32_t pps = 200;
fz_point_para_s g_sPointPara{};
int16_t g_iKx = 0;
uint32_t g_uZoomDestPos = 0, g_uFocusDestPos = 0;
bool zoom_dest_valid = false, focus_dest_valid = false;
zoomtrack_result_s zoomtrack_result{};
uint32_t g_ulDefinitionForZoom = 0, g_ulRes0 = 0;
int32_t g_ulDRes[2] = {};
int16_t g_wZ0 = 0, g_wDz[3] = {};
int32_t g_wDNum0 = 0, g_wDNum[2] = {};

namespace {

// The move requests handed to the motors.
motor_req_s zoom{}, focus{};

constexpr uint32_t kFocusOnlyPeriod = 312;
constexpr int32_t kFocusOnlyStep = 240;

int32_t curve_focus(int32_t line, int32_t z) { return fevregn_func(uint16_t(line), GetNKp(int16_t(z))); }

// A request toward `goal` from `now` in the lens's direction codes, at most the maximum step.
void build_request(motor_req_s &req, int32_t goal, int32_t now, uint8_t up_dir, uint8_t down_dir)
{
    if (goal > now) req.dir = up_dir;
    else if (goal < now) req.dir = down_dir;
    req.steps = uint32_t(std::min<int32_t>(std::abs(goal - now), g_ucdts_maxstep));
}

int32_t clamp_zoom_to_lens(int32_t z)
{
    return std::clamp<int32_t>(z, zoomtack_InitInfo.zoom_min, std::max(zoomtack_InitInfo.zoom_min, zoomtack_InitInfo.zoom_max));
}

int32_t clamp_focus_to_lens(int32_t f)
{
    return std::clamp<int32_t>(f, zoomtack_InitInfo.focus_min,
                               std::max(zoomtack_InitInfo.focus_min, zoomtack_InitInfo.focus_max));
}

int fz_run(const motor_req_s *z, const motor_req_s *f)
{
    if (!stZoomtrackFunc || !stZoomtrackFunc->pfn_fz_run) return -1;
    return stZoomtrackFunc->pfn_fz_run(z, f);
}

// The near and far curves at the goal zoom, inside the lens's focus range.
void focus_band(int32_t &near, int32_t &far)
{
    const uint32_t loc = GetNKp(g_sFZGoalOutOffset.zoom_goal);
    near = fevregn_func(g_ulFocusNearLimit, loc);
    far = fevregn_func(SumLinenumGain, loc);
}

}  // namespace

int32_t zoomtrack_zoom_now()
{
    return stZoomtrackFunc && stZoomtrackFunc->pfn_zoom_now_get ? int32_t(stZoomtrackFunc->pfn_zoom_now_get() & 0xFFFF) : 0;
}

int32_t zoomtrack_focus_now()
{
    return stZoomtrackFunc && stZoomtrackFunc->pfn_focus_now_get ? int32_t(stZoomtrackFunc->pfn_focus_now_get() & 0xFFFF) : 0;
}

void zoomtrack_task_set(lens_task_id id)
{
    if (stZoomtrackFunc && stZoomtrackFunc->pfn_task_set) stZoomtrackFunc->pfn_task_set(id);
}

void FZ_SetZoomStartAddr(int32_t addr) { g_uwZoomStartAddr = uint16_t(CHECK_BOUNDARY(addr, ZOOMENDADDRMAX, ZOOMENDADDRMIN)); }

void FZ_SetZoomEndAddr(int32_t addr) { g_uwZoomEndAddr = uint16_t(CHECK_BOUNDARY(addr, ZOOMENDADDRMAX, ZOOMENDADDRMIN)); }

void FZ_ResetZoomAddr()
{
    FZ_SetZoomStartAddr(ZOOMSTARTADDRMIN);
    FZ_SetZoomEndAddr(ZOOMENDADDRMAX);
}

void FZ_MaxStepSet()
{
    const int32_t step = zoomtrack_frame_max_step(pst_isp_af_info->frame_rate);
    g_ucdts_maxstep = uint16_t(CHECK_BOUNDARY(step, int32_t(std::min<uint32_t>(stepmax, 0x7FFF)), 0));
}

void FZ_SetFZSpeed(int32_t speed)
{
    speed = std::clamp(speed, 1, 7);
    g_ucdts = uint16_t(ipc_liner_caculate(g_ucdts_maxstep, 8, 7, 1, speed, 0));
    pps = ZOOMTRACK_SPEED_PPS;
}

void UpdataLineNumber()
{
    if (!stZoomtrackFunc || !stZoomtrackFunc->pfn_focus_now_get) return;
    const uint32_t loc = GetNKp(g_sFZGoalOutOffset.zoom_goal);
    const int32_t f = zoomtrack_focus_now();
    int32_t line = g_wLineNumber;
    const int32_t on_curve = fevregn_func(uint16_t(g_wLineNumber), loc);
    // Where the curves crowd together (the wide end) a step or two spans hundreds of lines: a
    // focus the search left that close to the present curve keeps the curve.
    const bool hold = std::abs(f - on_curve) <= kLineHoldSteps;
    if (hold) g_sFZGoalOutOffset.focus_goal = int16_t(on_curve);
    for (int round = 0; round < 10 && !hold; ++round) {
        const int32_t g = g_sFZGoalOutOffset.focus_goal;
        const int32_t s = updata_linenumber_func(g_wLineNumber, uint32_t(std::abs(f - g)) * 1024, loc);
        if (f > g) line -= s;
        else if (f < g) line += s;
        // The running line stays within 16 bits however far the solve wanders.
        line = std::clamp(line, -0x8000, 0x7FFF);
        FZ_SetLineNumber(int16_t(line));
        g_sFZGoalOutOffset.focus_goal = int16_t(fevregn_func(uint16_t(g_wLineNumber), loc));
    }
    g_sFZGoalOutOffset.zoom_goal = int16_t(CHECK_BOUNDARY(zoomtrack_zoom_now(), g_uwZoomEndAddr, g_uwZoomStartAddr));
}

uint16_t GetLineWithZoom(int16_t z, int32_t focus_pos)
{
    if (!stZoomtrackFunc || !stZoomtrackFunc->pfn_focus_now_get) return 0;
    const uint32_t loc = GetNKp(z);
    int32_t line = g_wLineNumber;
    for (int round = 0; round < 10; ++round) {
        const int32_t f = fevregn_func(uint16_t(line), loc) & 0xFFFF;
        const int32_t s = updata_linenumber_func(line, uint32_t(std::abs(focus_pos - f)) * 1024, loc);
        if (focus_pos > f) line -= s;
        else if (focus_pos < f) line += s;
        line = int16_t(uint16_t(line));
    }
    return uint16_t(line);
}

void FZ_CheckFocusRange()
{
    int32_t near, far;
    focus_band(near, far);
    const int32_t f = zoomtrack_focus_now();
    g_ucFocusRunToRangeFlag = f > near ? 1 : f < far ? 2 : 0;
}

namespace {

// What a tele or wide start does besides its flag and running range.
void prepare_continuous(int8_t dir)
{
    UpdataLineNumber();
    FZ_CheckFocusRange();
    g_wFZ_INDEX = 0;
    g_ucFZZoomRunEnd = 0;
    g_cdirc = dir;
    // A continuous move leaves no direct target to report.
    zoom_dest_valid = focus_dest_valid = false;
}

}  // namespace

void CAM_Zoom_Tele()
{
    zoomtrack_result.zoom_track_running = 1;
    FZ_ResetZoomAddr();
    prepare_continuous(1);
    zoomtrack_task_set(LENS_TASK_CONT_ZOOM);
}

void CAM_Zoom_Wide()
{
    zoomtrack_result.zoom_track_running = 1;
    FZ_ResetZoomAddr();
    prepare_continuous(-1);
    zoomtrack_task_set(LENS_TASK_CONT_ZOOM);
}

void CAM_Zoom_Stop()
{
    zoomtrack_result.zoom_track_running = 0;
    g_ucFZZoomRunEnd = 1;
    zoomtrack_task_set(LENS_TASK_CONT_ZOOM);
}

bool FZ_AtTravelEnd()
{
    const int32_t z = g_sFZGoalOutOffset.zoom_goal;
    const bool end = g_cdirc > 0 ? z >= g_uwZoomEndAddr : z <= g_uwZoomStartAddr;
    return end && zoomtrack_zoom_now() == clamp_zoom_to_lens(z) &&
           zoomtrack_focus_now() == clamp_focus_to_lens(g_sFZGoalOutOffset.focus_goal);
}

void CAM_Zoom_TravelEnd()
{
    zoomtrack_result.zoom_track_running = 0;
    g_ucFZZoomRunEnd = 1;
    zoomtrack_task_set(LENS_TASK_MOVE_ENDED);
}

void FZ_FocusMoveTo(int32_t target)
{
    target = clamp_focus_to_lens(target);
    g_sFZGoalOutOffset.focus_goal = int16_t(target);
    if (stZoomtrackFunc && stZoomtrackFunc->pfn_focus_goal_set) stZoomtrackFunc->pfn_focus_goal_set(uint32_t(target));
    build_request(focus, target, zoomtrack_focus_now(), zoomtack_InitInfo.focus_up_dir, zoomtack_InitInfo.focus_down_dir);
    focus.period = kFocusOnlyPeriod;
    g_sFZGoalOutOffset.focus_steps = int16_t(focus.steps);
    g_sFZGoalOutOffset.focus_dir = uint8_t(focus.dir);
    fz_run(nullptr, &focus);
}

namespace {

// Brings the focus back into the band between the near-limit and the far curves, g_ucdts a frame.
void FZ_FocusRunRange()
{
    int32_t near, far;
    focus_band(near, far);
    const int32_t f = zoomtrack_focus_now();
    int32_t target = f;
    if (g_ucFocusRunToRangeFlag == 1) {
        if (f <= near) g_ucFocusRunToRangeFlag = 0;
        target = std::max(f - int32_t(g_ucdts), near);
    } else {
        if (f >= far) g_ucFocusRunToRangeFlag = 0;
        target = std::min(f + int32_t(g_ucdts), far);
    }
    FZ_FocusMoveTo(target);
    if (g_ucFocusRunToRangeFlag == 0) UpdataLineNumber();
}

void FZ_RunLineMain()
{
    if (g_cdirc == 1 && g_sFZGoalOutOffset.zoom_goal < g_uwZoomEndAddr) {
        ++g_wFZ_INDEX;
        ChangLineNum(g_sFZGoalOutOffset.zoom_goal / 4, zoomtrack_alg_index);
    }
    FZ_ZoomRunDrict(g_cdirc);
}

}  // namespace

void FZ_RunLine_Process()
{
    if (g_ucFZZoomRunEnd) {
        zoomtrack_task_set(LENS_TASK_MOVE_ENDED);
        return;
    }
    if (g_ucFocusRunToRangeFlag) {
        FZ_FocusRunRange();
        return;
    }
    FZ_RunLineMain();
}

void GetFZValue(int32_t z0, int32_t focus0, int dir, int32_t *z_out, int32_t *f_out)
{
    const int32_t s0 = GetDifValue(4, GetNKp(int16_t(z0)));
    int32_t z = CHECK_BOUNDARY(z0 + int32_t(g_ucdts) * dir, g_uwZoomEndAddr, g_uwZoomStartAddr);
    int32_t f = focus0;
    for (uint32_t n = 0; n < g_ucdts; ++n) {
        f = curve_focus(g_wLineNumber, z);
        const int32_t s = GetDifValue(4, GetNKp(int16_t(z)));
        if (z - z0 == 4 * dir) break;
        if (std::abs(f - focus0) <= g_ucdts_maxstep && std::abs(s - s0) <= g_ucdts_maxstep) break;
        // Never back past the start: at worst the zoom holds still and the focus catches up.
        if (z == z0 || (z - z0) * dir < 0) {
            z = z0;
            f = curve_focus(g_wLineNumber, z);
            break;
        }
        z -= 4 * dir;
    }
    *z_out = z;
    *f_out = f;
}

void FZ_ZoomRunDrict(int dir)
{
    int32_t z, f;
    GetFZValue(g_sFZGoalOutOffset.zoom_goal, g_sFZGoalOutOffset.focus_goal, dir, &z, &f);
    g_sFZGoalOutOffset.zoom_goal = int16_t(z);
    g_sFZGoalOutOffset.focus_goal = int16_t(f);

    const int32_t zoom_goal = clamp_zoom_to_lens(z);
    const int32_t focus_goal = clamp_focus_to_lens(f);
    if (stZoomtrackFunc && stZoomtrackFunc->pfn_zoom_goal_set) stZoomtrackFunc->pfn_zoom_goal_set(uint32_t(zoom_goal));
    if (stZoomtrackFunc && stZoomtrackFunc->pfn_focus_goal_set) stZoomtrackFunc->pfn_focus_goal_set(uint32_t(focus_goal));
    build_request(zoom, zoom_goal, zoomtrack_zoom_now(), zoomtack_InitInfo.zoom_up_dir, zoomtack_InitInfo.zoom_down_dir);
    build_request(focus, focus_goal, zoomtrack_focus_now(), zoomtack_InitInfo.focus_up_dir, zoomtack_InitInfo.focus_down_dir);
    g_sFZGoalOutOffset.zoom_steps = int16_t(zoom.steps);
    g_sFZGoalOutOffset.zoom_dir = uint8_t(zoom.dir);
    g_sFZGoalOutOffset.focus_steps = int16_t(focus.steps);
    g_sFZGoalOutOffset.focus_dir = uint8_t(focus.dir);
    zoom.period = zoomtrack_step_period(zoom.steps, pps);
    focus.period = zoomtrack_step_period(focus.steps, pps);
    ipc_log_msg_send(2, "isp/af/zoomtrack", __func__, __LINE__, "%x->%x\n", zoom.period, focus.period);
    fz_run(&zoom, &focus);
}

uint32_t GetDefinition(const af_run_info_s *info)
{
    if (!info || !info->af_statistics) return 0;
    const auto *zones = static_cast<const mpi_isp_af_zone_s(*)[ISP_AF_ZONE_COLUMNS]>(info->af_statistics);
    uint32_t d = 0;
    for (int row = 5; row <= 11; ++row)
        for (int col = 5; col <= 12; ++col) {
            const mpi_isp_af_zone_s &zn = zones[row][col];
            d += uint32_t(zn.u16V1) + zn.u16H1 + zn.u16V2 + zn.u16H2;
        }
    return d;
}

void ChangLineNum(int32_t z, uint8_t rule)
{
    const uint32_t D = GetDefinition(pst_isp_af_info);
    g_ulDefinitionForZoom = D;

    const int32_t P = g_wDNum[1], dR_prev = g_ulDRes[0];
    const int32_t dz_prev = g_wDz[0], dz_prev2 = g_wDz[1];
    g_wDz[2] = g_wDz[1];
    g_wDz[1] = g_wDz[0];
    g_wDz[0] = int16_t(std::abs(z - g_wZ0) + 1);
    g_wZ0 = int16_t(z);
    const int64_t dR64 = int64_t(D) - int64_t(g_ulRes0);
    const int32_t dR = int32_t(std::clamp<int64_t>(dR64, INT32_MIN, INT32_MAX));
    g_ulRes0 = D;
    g_ulDRes[1] = g_ulDRes[0];
    g_ulDRes[0] = dR;

    int32_t s;
    const uint16_t idx = g_wFZ_INDEX;
    if (rule == 0) {
        s = (idx == 1 || idx == 2) ? 1 : (dR > 0 ? P : -P);
    } else if (rule == 1) {
        s = (idx == 1 || idx == 2) ? (idx & 1) : (dR_prev < dR ? P : -P);
    } else {
        // The history starts at zero: an empty interval counts as one.
        const int32_t now_rate = dR / std::max<int32_t>(dz_prev, 1), last_rate = dR_prev / std::max<int32_t>(dz_prev2, 1);
        s = (idx >= 1 && idx <= 3) ? (idx & 1) : (now_rate > last_rate ? P : -P);
    }
    g_wDNum0 = s;
    g_wDNum[1] = g_wDNum[0];
    g_wDNum[0] = s;

    const int32_t n = g_uwFZLineOffset ? SumLinenumGain / g_uwFZLineOffset : 0;
    const int32_t Z0 = zoomtrack_tables.ZOOMSTEP[0], Z1 = zoomtrack_tables.ZOOMSTEP[ZoomPointNum - 1];
    const int32_t zc = std::clamp(z, Z0, Z1);
    const int32_t h = (Z1 - Z0) / 2;
    const int32_t shift = g_uwFZLineShift;
    int32_t m = n;
    if (Z1 != Z0) {
        if (shift >= n) m = n + ((shift - n) * (zc - Z0) + h) / (Z1 - Z0);
        else m = n + ((n - shift) * (zc - Z0) + h) / (Z0 - Z1);
    }
    const int32_t line = int32_t(g_wLineNumber) + int16_t(m * s);
    FZ_SetLineNumber(int16_t(std::clamp(line, -0x8000, 0x7FFF)));
}

void ZD_ZoomRunLine(int32_t target)
{
    // The clamped target decides the direction and the stop alike, and a target beyond the
    // running range stops where the range does, so the move always ends.
    const int32_t t = CHECK_BOUNDARY(target, ZOOMSTARTADDRMAX, ZOOMSTARTADDRMIN);
    const int32_t reachable = clamp_zoom_to_lens(CHECK_BOUNDARY(t, ZOOMENDADDRMAX, ZOOMENDADDRMIN));
    g_sPointPara.target_zoom = int16_t(reachable);
    if (t > g_sFZGoalOutOffset.zoom_goal) {
        FZ_SetZoomEndAddr(t);
        prepare_continuous(1);
    } else if (t < g_sFZGoalOutOffset.zoom_goal) {
        FZ_SetZoomStartAddr(t);
        prepare_continuous(-1);
    }
    zoomtrack_task_set(LENS_TASK_ZOOM_DIRECT);
}

uint16_t GetFZIndex(int dir)
{
    FZ_SetZoomEndAddr(4 * zoomtrack_tables.ZOOMSTEP[ZoomPointNum - 1]);
    const int32_t end = dir > 0 ? g_uwZoomEndAddr : g_uwZoomStartAddr;
    int32_t z = g_sFZGoalOutOffset.zoom_goal, f = g_sFZGoalOutOffset.focus_goal;
    const uint32_t limit = ZoomPointNum;
    for (uint32_t n = 1; n <= limit; ++n) {
        int32_t nz, nf;
        GetFZValue(z, f, dir, &nz, &nf);
        if (nz == end) return uint16_t(n);
        z = nz, f = nf;
    }
    return uint16_t(limit + 1);
}

void ZD_ZoomRunDirect(int32_t zoom_target, int32_t focus_target)
{
    UpdataLineNumber();
    FZ_CheckFocusRange();
    FZ_SetFZSpeed(7);
    const int32_t tz = clamp_zoom_to_lens(CHECK_BOUNDARY(CHECK_BOUNDARY(zoom_target, ZOOMSTARTADDRMAX, ZOOMSTARTADDRMIN),
                                                         ZOOMENDADDRMAX, ZOOMENDADDRMIN));
    const int32_t tf = clamp_focus_to_lens(focus_target);
    g_sPointPara.start_zoom = g_sFZGoalOutOffset.zoom_goal;
    g_sPointPara.start_line = g_wLineNumber;
    g_sPointPara.start_focus = int16_t(zoomtrack_focus_now());
    g_sPointPara.target_focus = int16_t(tf);
    g_sPointPara.target_line = int16_t(GetLineWithZoom(int16_t(tz), tf));
    g_sPointPara.target_zoom = int16_t(tz);
    if (tz != g_sPointPara.start_zoom) {
        const int dir = tz < g_sPointPara.start_zoom ? -1 : 1;
        g_cdirc = int8_t(dir);
        g_sPointPara.frame_count = int16_t(GetFZIndex(dir));
        if (dir < 0) FZ_SetZoomStartAddr(tz);
        else FZ_SetZoomEndAddr(tz);
        zoomtrack_task_set(LENS_TASK_ZOOM_FOCUS_DIRECT);
    } else {
        zoomtrack_task_set(LENS_TASK_FOCUS_DIRECT);
    }
    g_iKx = 0;
}

void ZD_FocusRunOnly()
{
    const int32_t f = zoomtrack_focus_now(), tf = g_sPointPara.target_focus;
    int32_t target = f;
    if (f > tf) target = std::max(f - kFocusOnlyStep, tf);
    else if (f < tf) target = std::min(f + kFocusOnlyStep, tf);
    FZ_FocusMoveTo(target);
}

bool FZ_RunDirect()
{
    if (g_ucFocusRunToRangeFlag) {
        FZ_FocusRunRange();
        return false;
    }
    if (zoomtrack_zoom_now() != g_sPointPara.target_zoom) {
        const fz_point_para_s &p = g_sPointPara;
        int32_t line = p.start_line;
        if (p.frame_count) line = p.start_line + (int32_t(p.target_line) - p.start_line) * g_iKx / p.frame_count;
        ++g_iKx;
        const bool rising = p.target_line >= p.start_line;
        if ((rising && line >= p.target_line) || (!rising && line <= p.target_line)) line = p.target_line;
        FZ_SetLineNumber(int16_t(line));
        FZ_ZoomRunDrict(g_cdirc);
        return false;
    }
    if (zoomtrack_focus_now() != g_sPointPara.target_focus) {
        ZD_FocusRunOnly();
        return false;
    }
    CAM_Zoom_Stop();
    return true;
}
