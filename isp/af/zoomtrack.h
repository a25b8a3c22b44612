// ZOOMTRACK, the AF block's zoom-tracking child: the curve model over the attribute library's
// curve record (zoomtrack_curve.cpp), the tracking moves (zoomtrack_move.cpp), and the entries
// with the run and the commands (zoomtrack.cpp). The state is the module's own; the tests reach it
// through this header.
#pragma once

#include <atomic>
#include <cstdint>

#include "isp/af/autofocus_lens.h"
#include "isp/isp_block.h"
#include "isp_result.h"
#include "value_sets.h"
#include "zoomtrack_curve.h"

// ---- Curve record and the header words taken from it at every init --------------------------

// The record the attribute library gave (kept for the life of the process).
extern const zoomtrack_curve_s *zoomtack_curve_data;

// The tables of the record in use, set by zoomtrack_curve_load once the record has been checked;
// all null while no usable record is loaded, which makes zoom tracking do nothing.
struct zoomtrack_tables_s {
    const int32_t *fevcorr, *fevdelk, *fevfar, *ZOOMSTEP, *ZOOMSTEP2, *fevx2, *hd;
};
extern zoomtrack_tables_s zoomtrack_tables;

extern int32_t g_lIRFocusOffset;
extern uint16_t ZoomPointNum, LineNumCount, SumLinenum, SumLinenumGain;
extern uint32_t FocusRangeShift, FocusRangeOffset;
extern int16_t fevx2d_max, fevx2d_min;
extern uint16_t ZOOMSTARTADDRMIN, ZOOMSTARTADDRMAX, ZOOMENDADDRMIN, ZOOMENDADDRMAX;
extern uint16_t g_uwFZLineOffset, g_uwFZLineShift;
extern uint8_t zoomtrack_alg_index;
extern uint32_t stepmax;

// Checks a record's counts, table extent, zoom samples and address bounds; nullptr when it is
// fit for use, else the reason.
const char *zoomtrack_curve_check(const zoomtrack_curve_s *curve);
// Takes the header words and the table positions of `curve`; a record that fails the check is
// refused with a message and leaves no record in use (-1). A null record is no record (-1).
int zoomtrack_curve_load(const zoomtrack_curve_s *curve);
// Whether a record is in use.
bool zoomtrack_curve_present();
// Drops the record in use (tests start clean).
void zoomtrack_curve_unload();

// ---- Line state and the lens ---------------------------------------------------------------

// A focus within this many steps of the present curve is on it: autofocus ends within half its
// finest step (4 at the wide end) of the sharpest position, so a re-solve from such a difference
// would only chase where the search happened to end.
constexpr int32_t kLineHoldSteps = 2;

struct fz_goal_out_s {
    int16_t focus_goal;
    int16_t zoom_goal;
    int16_t focus_steps;
    int16_t zoom_steps;
    uint8_t zoom_dir;
    uint8_t focus_dir;
};

extern int16_t g_wLineNumber;
extern uint16_t g_ulFocusNearLimit;
extern fz_goal_out_s g_sFZGoalOutOffset;
extern lens_init_info_s zoomtack_InitInfo;
extern af_run_info_s *pst_isp_af_info;  // the frame's run information (zoomtrack_run_info)
extern af_run_info_s zoomtrack_run_info;

// ---- Curve model ----------------------------------------------------------------------------

uint32_t GetNKp(int16_t zoom);
int32_t GetDifValue(int kind, uint32_t locator);
int32_t fevregn_func(uint16_t line, uint32_t locator);
int16_t fevx2d_func(uint16_t entry);
int32_t redhndel_func(int32_t line, uint32_t locator);
uint16_t updata_linenumber_func(int32_t line, uint32_t error, uint32_t locator);
int16_t FZ_SetLineNumber(int16_t line);
void FZ_SetNearLimit(uint16_t value);
void AutoFocusRange(uint32_t out[4]);
uint16_t GetZoomSonyPos(int32_t zoom);
uint16_t GetZoomRealPos(uint32_t visca_zoom);
uint16_t GetFocusSonyPos(int32_t focus);
uint16_t GetFocusRealPos(uint32_t visca_focus);

// ---- Moves (zoomtrack_move.cpp) -------------------------------------------------------------

extern af_lens_func_s *stZoomtrackFunc;
extern uint16_t g_uwZoomStartAddr, g_uwZoomEndAddr;
extern int8_t g_cdirc;
extern uint8_t g_ucFZZoomRunEnd, g_ucFocusRunToRangeFlag;
extern uint16_t g_wFZ_INDEX;
extern uint16_t g_ucdts, g_ucdts_maxstep;
extern uint32_t pps;

// The largest zoom step one vertical sync allows at `frame_rate`, before the curve's stepmax caps
// it: the frame of the rate's family (25 or 30) less 7 ms, at 5.6 steps a millisecond.
constexpr int32_t zoomtrack_frame_max_step(uint32_t frame_rate)
{
    const int32_t family = frame_rate % 25 == 0 ? 25 : 30;
    return (1000 / family - 7) * 56 / 10;
}
// The rate factor of the pulse periods once a speed is set, and the period of one step that
// spreads a move of `steps` over one frame at rate factor `rate` (0 for no steps).
constexpr uint32_t ZOOMTRACK_SPEED_PPS = 30;
constexpr uint32_t zoomtrack_step_period(uint32_t steps, uint32_t rate)
{
    return steps && rate ? 1000000u / (rate * steps) : 0;
}
// Direct-move record: start line, start focus, start zoom, target line, target focus, target
// zoom, frame count.
struct fz_point_para_s {
    int16_t start_line, start_focus, start_zoom, target_line, target_focus, target_zoom, frame_count;
};
extern fz_point_para_s g_sPointPara;
extern int16_t g_iKx;
extern uint32_t g_uZoomDestPos, g_uFocusDestPos;
// Whether the last direct command's VISCA values still describe the target the motors are held
// to (any other move drops them, so a report never shows a value nobody commanded).
extern bool zoom_dest_valid, focus_dest_valid;
extern zoomtrack_result_s zoomtrack_result;
extern uint32_t g_ulDefinitionForZoom, g_ulRes0;
extern int32_t g_ulDRes[2];
extern int16_t g_wZ0, g_wDz[3];
extern int32_t g_wDNum0, g_wDNum[2];

// The present motor positions (0 without a lens).
int32_t zoomtrack_zoom_now();
int32_t zoomtrack_focus_now();
void zoomtrack_task_set(lens_task_id id);

void FZ_SetZoomStartAddr(int32_t addr);
void FZ_SetZoomEndAddr(int32_t addr);
void FZ_ResetZoomAddr();
void FZ_MaxStepSet();
void FZ_SetFZSpeed(int32_t speed);
void UpdataLineNumber();
uint16_t GetLineWithZoom(int16_t zoom, int32_t focus);
void FZ_CheckFocusRange();
void CAM_Zoom_Tele();
void CAM_Zoom_Wide();
void CAM_Zoom_Stop();
// Whether a continuous zoom stands at the end of its range in its direction with both motors at
// their goals: nothing is left to move.
bool FZ_AtTravelEnd();
// A continuous zoom that has come to the end of its travel has stopped: it ends as a stop ends,
// without waiting for one, and autofocus takes over on the next frame.
void CAM_Zoom_TravelEnd();
void FZ_RunLine_Process();
void FZ_ZoomRunDrict(int dir);
// The next tracking position from (z0, focus0) in direction dir with the present line: the zoom
// and the focus of the curve there.
void GetFZValue(int32_t z0, int32_t focus0, int dir, int32_t *z, int32_t *f);
uint32_t GetDefinition(const af_run_info_s *info);
void ChangLineNum(int32_t z, uint8_t rule);
void ZD_ZoomRunLine(int32_t target);
void ZD_ZoomRunDirect(int32_t zoom_target, int32_t focus_target);
uint16_t GetFZIndex(int dir);
// One frame of a zoom-and-focus direct move; true once it has stopped.
bool FZ_RunDirect();
void ZD_FocusRunOnly();
// A focus-only request toward `target` at the present maximum step, period 312.
void FZ_FocusMoveTo(int32_t target);

// ---- Entries (zoomtrack.cpp) ----------------------------------------------------------------

int qf_zoomtrack_init(void *geometry, void *lens_func, void *unused);
int qf_zoomtrack_visca_ctrl(const uint8_t *cmd, uint32_t len, void *unused);
int qf_zoomtrack_private_ctrl(const uint8_t *cmd, uint32_t len);
int qf_zoomtrack_run(void *run_info, void *result);
int qf_zoomtrack_attr_set(const void *curve_word);
int qf_zoomtrack_attr_get(void *dest);
int qf_zoomtrack_af_register(void);
int qf_zoomtrack_af_unregister(void);
// The infrared focus shift applies on a change between filter in and filter out only.
extern uint8_t zoomtrack_ir_filter_out;
extern std::atomic<uint32_t> zoomtrack_zoom_speed;
// Whether an init has put the line on the record's start curve (power-up only).
extern bool zoomtrack_line_started;
// Returns every zoom-tracking variable to its value at load (tests start from a clean module).
void zoomtrack_state_reset();
