// ZOOMTRACK's entries: registration with the AF block, init (drive to the wide start), the run
// once per vertical sync with its position reports, and the VISCA and private commands.
#include <algorithm>
#include <atomic>
#include <cstdio>

#include "base/qf_math.h"
#include "isp/af/af.h"
#include "value_sets.h"
#include "visca_field.h"
#include "zoomtrack.h"

uint8_t zoomtrack_ir_filter_out = 0;
// The stored zoom speed: its command comes without the lens lock, so it reaches the record the
// run copies only inside the run.
std::atomic<uint32_t> zoomtrack_zoom_speed{0};
bool zoomtrack_line_started = false;

namespace {

using visca_field::join;
using visca_field::nibbles;

void limit_dest_positions()
{
    g_uZoomDestPos = std::min<uint32_t>(g_uZoomDestPos, OPTICAL_ZOOM_MAX);
    g_uFocusDestPos = std::clamp<uint32_t>(g_uFocusDestPos, FOCUS_POS_MIN, FOCUS_POS_MAX);
}

// Filter out (infrared reaches the sensor): night, and the colour-keeping night.
bool ir_filter_out(uint8_t state) { return state == 2 || state == 5; }

// The infrared focus shift at a change between filter in and filter out; a repeated state leaves
// the focus where it is.
void ir_cut_focus(uint8_t state)
{
    const uint8_t out = ir_filter_out(state) ? 1 : 0;
    if (out == zoomtrack_ir_filter_out) return;
    zoomtrack_ir_filter_out = out;
    const int32_t f = zoomtrack_focus_now();
    const int32_t target = int32_t(uint16_t(out ? f + g_lIRFocusOffset : f - g_lIRFocusOffset));
    focus_dest_valid = false;
    FZ_FocusMoveTo(target);
}

void zoom_command(uint8_t pp)
{
    zoomtrack_result.focus_direct_flag = 0;
    FZ_SetFZSpeed(pp < 0x10 ? 7 : pp & 7);
    if (pp == 0x00) CAM_Zoom_Stop();
    else if (pp == 0x02 || (pp & 0xF0) == 0x20) CAM_Zoom_Tele();
    else if (pp == 0x03 || (pp & 0xF0) == 0x30) CAM_Zoom_Wide();
}

void publish(zoomtrack_result_s &r)
{
    uint32_t range[4];
    AutoFocusRange(range);
    r.focus_max = range[0];
    r.focus_min = range[1];
    r.focus_max_line = range[2];
    r.focus_min_line = range[3];
    const int32_t z = zoomtrack_zoom_now(), f = zoomtrack_focus_now();
    const int32_t tele = 4 * zoomtrack_tables.ZOOMSTEP[ZoomPointNum - 1], wide = 4 * zoomtrack_tables.ZOOMSTEP[0];
    r.zoom_end_status = z == tele ? 1 : z == wide ? 0 : 2;
    r.zoom_speed = zoomtrack_zoom_speed.load();
    r.focus_position = focus_dest_valid && f == g_sPointPara.target_focus ? g_uFocusDestPos : GetFocusSonyPos(f);
    r.zoom_position =
        zoom_dest_valid && z == g_sPointPara.target_zoom ? g_uZoomDestPos : GetZoomSonyPos(g_sFZGoalOutOffset.zoom_goal);
}

void print_state()
{
    uint32_t range[4];
    AutoFocusRange(range);
    std::printf("focusnow:%d,zoonnow:%d,linenumber:%d g_ulFocusNearLimit:%d g_lIRFocusOffset:%d\n", zoomtrack_focus_now(),
                zoomtrack_zoom_now(), g_wLineNumber, g_ulFocusNearLimit, g_lIRFocusOffset);
    std::printf("AF_ID:%d,zoomratio_status:%d,PointBZoomOutOffset:%d\n", int(pst_isp_af_info->task_id),
                int(zoomtrack_result.zoom_direct_running), g_sPointPara.target_zoom);
    std::printf("Zoomtrackstatus: %d, Zoomdirectstatus: %d\n", int(zoomtrack_result.zoom_track_running),
                int(zoomtrack_result.zoom_direct_running));
    std::printf("g_uwZoomStartAddr:%d,g_uwZoomEndAddr:%d\n", g_uwZoomStartAddr, g_uwZoomEndAddr);
    std::printf("FocusRangeShift:%d\tFocusRangeOffset:%d focusmax:%d,focusmin:%d focusmax_line_limit:%d,focusmin_line_limit:%d\n",
                int(FocusRangeShift), int(FocusRangeOffset), int(range[0]), int(range[1]), int(range[2]), int(range[3]));
}

}  // namespace

int qf_zoomtrack_attr_set(const void *curve_word)
{
    if (curve_word) zoomtack_curve_data = *static_cast<const zoomtrack_curve_s *const *>(curve_word);
    return 0;
}

int qf_zoomtrack_attr_get(void *) { return 0; }

int qf_zoomtrack_init(void *geometry, void *lens_func, void *)
{
    if (!stZoomtrackFunc) {
        if (!lens_func) return -1;
        stZoomtrackFunc = new af_lens_func_s(*static_cast<const af_lens_func_s *>(lens_func));
        if (!geometry) return -1;
        zoomtack_InitInfo = *static_cast<const lens_init_info_s *>(geometry);
    }
    if (!zoomtack_curve_data) return 0;
    if (zoomtrack_curve_load(zoomtack_curve_data) != 0) return -1;
    // The line is kept across re-initialisations; only power-up starts it on the record's curve.
    if (!zoomtrack_line_started) {
        zoomtrack_line_started = true;
        // A library that leaves this word reserved may hold anything in it: a start line past the
        // farthest is passed over, and the record is still used.
        const uint32_t start = zoomtack_curve_data->start_line;
        if (start > SumLinenumGain)
            std::printf("**** zoom tracking: start line %u beyond the farthest line %u: not used\n", start, SumLinenumGain);
        else if (start)
            FZ_SetLineNumber(int16_t(start));
    }

    FZ_ResetZoomAddr();
    zoom_dest_valid = focus_dest_valid = false;
    g_sFZGoalOutOffset.zoom_goal = int16_t(g_uwZoomStartAddr);
    g_sFZGoalOutOffset.focus_goal = int16_t(fevregn_func(uint16_t(g_wLineNumber), GetNKp(g_sFZGoalOutOffset.zoom_goal)));
    const uint32_t f = uint32_t(g_sFZGoalOutOffset.focus_goal), z = uint32_t(g_sFZGoalOutOffset.zoom_goal);
    if (stZoomtrackFunc->pfn_focus_goal_set) stZoomtrackFunc->pfn_focus_goal_set(f);
    if (stZoomtrackFunc->pfn_zoom_goal_set) stZoomtrackFunc->pfn_zoom_goal_set(z);
    if (stZoomtrackFunc->pfn_fz_direct) stZoomtrackFunc->pfn_fz_direct(f, z);
    zoomtrack_task_set(LENS_TASK_MOVE_ENDED);
    return 0;
}

int qf_zoomtrack_run(void *run_info, void *result)
{
    if (run_info && zoomtrack_curve_present()) {
        zoomtrack_run_info = *static_cast<const af_run_info_s *>(run_info);
        pst_isp_af_info = &zoomtrack_run_info;
        FZ_MaxStepSet();
        uint32_t direct_running = 0;
        switch (zoomtrack_run_info.task_id) {
        case LENS_TASK_CONT_ZOOM:
            if (!g_ucFZZoomRunEnd && !g_ucFocusRunToRangeFlag && FZ_AtTravelEnd()) CAM_Zoom_TravelEnd();
            else FZ_RunLine_Process();
            break;
        case LENS_TASK_ZOOM_DIRECT:
            if (zoomtrack_zoom_now() == g_sPointPara.target_zoom) CAM_Zoom_Stop();
            else FZ_RunLine_Process(), direct_running = 1;
            break;
        case LENS_TASK_ZOOM_FOCUS_DIRECT: direct_running = FZ_RunDirect() ? 0 : 1; break;
        case LENS_TASK_FOCUS_DIRECT:
            if (zoomtrack_focus_now() == g_sPointPara.target_focus) CAM_Zoom_Stop();
            else ZD_FocusRunOnly(), direct_running = 1;
            break;
        default: break;
        }
        zoomtrack_result.zoom_direct_running = direct_running;
        publish(zoomtrack_result);
    }
    if (result) *static_cast<zoomtrack_result_s *>(result) = zoomtrack_result;
    return 0;
}

namespace {

int zoomtrack_command(const uint8_t *cmd, uint32_t len)
{
    if (!zoomtrack_curve_present()) return -1;
    if (!cmd || len < 6) return 0;
    switch (cmd[3]) {
    case 0x01: ir_cut_focus(cmd[4]); break;
    case 0x07: zoom_command(cmd[4]); break;
    case 0x11: zoomtrack_task_set(LENS_TASK_MOVE_ENDED); break;
    case 0x28:
        if (len < 9) break;
        FZ_SetNearLimit(uint16_t(nibbles(cmd, 4, 4, join::add_upper_cut)));
        zoomtrack_result.focus_near_limit = nibbles(cmd, 4, 4, join::add_upper_cut);
        break;
    case 0x40:
        if (cmd[4] == 0x23) zoomtrack_zoom_speed = nibbles(cmd, 5, 1, join::low);
        break;
    case 0x47:
        if (len == 9) {
            FZ_SetFZSpeed(7);
            ZD_ZoomRunLine(GetZoomRealPos(nibbles(cmd, 4, 4, join::add_upper_cut)));
            g_uZoomDestPos = nibbles(cmd, 4, 4, join::add_upper_cut);
            zoom_dest_valid = true;
            focus_dest_valid = false;
            zoomtrack_result.focus_direct_flag = 0;
        } else if (len == 13) {
            ZD_ZoomRunDirect(GetZoomRealPos(nibbles(cmd, 4, 4, join::add_upper_cut)), GetFocusRealPos(nibbles(cmd, 8, 4, join::add_upper_cut)));
            g_uZoomDestPos = nibbles(cmd, 4, 4, join::add_upper_cut);
            g_uFocusDestPos = nibbles(cmd, 8, 4, join::add_upper_cut);
            zoom_dest_valid = focus_dest_valid = true;
            zoomtrack_result.focus_direct_flag = 1;
        }
        break;
    case 0x48:
        if (len == 9) {
            ZD_ZoomRunDirect(g_sFZGoalOutOffset.zoom_goal, GetFocusRealPos(nibbles(cmd, 4, 4, join::add_upper_cut)));
            g_uFocusDestPos = nibbles(cmd, 4, 4, join::add_upper_cut);
            // The zoom stays where it is: its report follows the zoom goal from here on.
            zoom_dest_valid = false;
            focus_dest_valid = true;
            zoomtrack_result.focus_direct_flag = 1;
        }
        break;
    default: break;
    }
    // A direct move runs from the moment it is taken: the next command's guard and the inquiry
    // see it running before any frame has, and the run clears it where the lens arrives.
    if ((cmd[3] == 0x47 && (len == 9 || len == 13)) || (cmd[3] == 0x48 && len == 9)) zoomtrack_result.zoom_direct_running = 1;
    limit_dest_positions();
    return 0;
}

}  // namespace

// The command taken, then the record refreshed into `result` (the AF block's half of its area),
// as a run does: the block publishes it before the command is answered.
int qf_zoomtrack_visca_ctrl(const uint8_t *cmd, uint32_t len, void *result)
{
    const int r = zoomtrack_command(cmd, len);
    if (zoomtrack_curve_present()) publish(zoomtrack_result);
    if (result) *static_cast<zoomtrack_result_s *>(result) = zoomtrack_result;
    return r;
}

int qf_zoomtrack_private_ctrl(const uint8_t *cmd, uint32_t len)
{
    if (!cmd || len < 3 || !zoomtrack_curve_present()) return 0;
    switch (cmd[2]) {
    case 1: print_state(); break;
    case 4: {
        if (len < 6) break;
        const auto line = static_cast<uint16_t>(visca_field::bytes(cmd, 4, 2));
        std::printf("linenumber:%d\n", line);
        for (uint32_t i = 0; i < ZoomPointNum; ++i)
            std::printf("%d\n", fevregn_func(line, GetNKp(int16_t(4 * zoomtrack_tables.ZOOMSTEP[i]))));
        break;
    }
    case 6: std::printf("i:%d\n", GetFZIndex(1)); break;
    case 7:
        for (uint32_t j = 0; j < std::min<uint32_t>(LineNumCount, 252); ++j) std::printf("%d\r\n", zoomtrack_tables.fevx2[j]);
        break;
    case 8:
        UpdataLineNumber();
        std::printf("g_wLineNumber:%d\n", g_wLineNumber);
        break;
    case 9:
        zoomtrack_result.focus_direct_flag = 0;
        FZ_SetFZSpeed(7);
        CAM_Zoom_Wide();
        break;
    case 10:
        zoomtrack_result.focus_direct_flag = 0;
        FZ_SetFZSpeed(7);
        CAM_Zoom_Tele();
        break;
    case 11:
        zoomtrack_result.focus_direct_flag = 0;
        CAM_Zoom_Stop();
        break;
    default: break;
    }
    return 0;
}

int qf_zoomtrack_af_register(void)
{
    static const af_zoomtrack_exp_s table = [] {
        af_zoomtrack_exp_s t{};
        t.pfn_init = qf_zoomtrack_init;
        t.pfn_visca_ctrl = qf_zoomtrack_visca_ctrl;
        t.pfn_private_ctrl = qf_zoomtrack_private_ctrl;
        t.pfn_run = qf_zoomtrack_run;
        t.pfn_attr_set = qf_zoomtrack_attr_set;
        t.pfn_attr_get = qf_zoomtrack_attr_get;
        return t;
    }();
    return qf_af_zoomtrack_register_callback(&table);
}

int qf_zoomtrack_af_unregister(void)
{
    return qf_af_zoomtrack_unregister_callback();
}

void zoomtrack_state_reset()
{
    delete stZoomtrackFunc;
    stZoomtrackFunc = nullptr;
    zoomtack_curve_data = nullptr;
    zoomtrack_curve_unload();
    g_lIRFocusOffset = 0;
    FocusRangeShift = 9, FocusRangeOffset = 32, g_uwFZLineOffset = 4, g_uwFZLineShift = 16;
    g_wLineNumber = 4, g_ulFocusNearLimit = 4;
    g_sFZGoalOutOffset = {};
    zoomtack_InitInfo = {};
    zoomtrack_run_info = {};
    pst_isp_af_info = &zoomtrack_run_info;
    g_uwZoomStartAddr = g_uwZoomEndAddr = 0;
    g_cdirc = 1;
    g_ucFZZoomRunEnd = g_ucFocusRunToRangeFlag = 0;
    g_wFZ_INDEX = 0;
    g_ucdts = g_ucdts_maxstep = 200;
    pps = 200;
    g_sPointPara = {};
    g_iKx = 0;
    g_uZoomDestPos = g_uFocusDestPos = 0;
    zoom_dest_valid = focus_dest_valid = false;
    zoomtrack_result = {};
    g_ulDefinitionForZoom = g_ulRes0 = 0;
    g_ulDRes[0] = g_ulDRes[1] = 0;
    g_wZ0 = 0, g_wDz[0] = g_wDz[1] = g_wDz[2] = 0;
    g_wDNum0 = 0, g_wDNum[0] = g_wDNum[1] = 0;
    zoomtrack_ir_filter_out = 0;
    zoomtrack_zoom_speed = 0;
    zoomtrack_line_started = false;
}
