// SCALER, the VO block's digital zoom. It enlarges the picture by cropping video-processing
// group 0; the platform scales the window back to the full picture for every output. The window
// keeps the picture's aspect and is centred on the calibrated centre point (the centre cross's
// calibration), and is described by one number, the margin: the lines cut away at the top and at
// the bottom of the base window. The margin moves between the base margin (base zoom) and the
// maximum margin (maximum ratio, at most x12) in steps on the VO thread's 30 ms tick, or jumps.
//
// All state below is shared by the VO thread, the command threads and the start-up restore; the
// entries take scaler_lock() around their whole work.
#pragma once

#include <cstdint>
#include <mutex>

#include "sys_result.h"
#include "vo_attr.h"
#include "vo_block.h"

// The working state.
struct scaler_pt_s {
    uint16_t Step;           // lines per tick of a running move
    uint16_t SrcNum;         // the current margin
    uint8_t ScalerState;     // SCALER_STOPPED, SCALER_IN, SCALER_OUT
    uint16_t BaseNum;        // the base margin
    uint16_t ScalerMaxNum;   // the maximum margin
    uint32_t scaler_enable;  // onoff_code
    uint8_t max_toggle;      // the x1/maximum toggle, 0 or 1
    uint16_t out_target;     // where a zoom-out stops
    uint32_t base_x, base_y; // origin of the base window in the picture
    uint16_t DzoomSonyPos;   // where a zoom-in stops
    uint16_t window_h, window_w;
    uint32_t last_sep_pos;   // position of the last separate-mode direct command
    uint32_t last_comb_pos;  // digital part of the last combined-mode direct command
    uint32_t last_cmd;       // the kind of the last position-setting command (SCALER_CMD_*)
};

constexpr uint8_t SCALER_STOPPED = 1, SCALER_IN = 2, SCALER_OUT = 3;
constexpr uint32_t SCALER_CMD_DZOOM = 6, SCALER_CMD_REG52 = 0x24, SCALER_CMD_MODE = 0x36, SCALER_CMD_MAX = 0x40,
                   SCALER_CMD_SEP_DIRECT = 70, SCALER_CMD_COMB_DIRECT = 71;

// The centre-point calibration for the current frame rate.
struct center_point_s {
    uint16_t x_side, x_offset, y_side, y_offset;
    uint16_t unused;
};

// Positions of the ratios x1 to x12 on the separate scale, on the combined scale's digital part,
// and the visible fraction 1024 / n of each.
constexpr int SCALER_RATIOS = 12;
extern const uint16_t sony_pos[SCALER_RATIOS];
extern const uint16_t comb_pos[SCALER_RATIOS];
extern const uint32_t find_pos[SCALER_RATIOS];

extern scaler_attr_s scaler_attr;
extern scaler_info_s scaler_info;
extern scaler_result_s scaler_result;
extern scaler_pt_s Scalerpt;
extern center_point_s CenterPoint;
extern uint32_t SclaerVorRatio;  // visible fraction of the base window in 1/1024

std::mutex &scaler_lock();

// ---- the window (scaler_window.cpp; callers hold scaler_lock) ---------------------------------
void GetCenterPointPara(void);
// Recomputes the base window from the centre point and the picture size and crops to it.
void scaler_base_window_apply(void);
// The margin of ratio n on the current window, rounded up to even (0 for n of 1 or less).
uint16_t scaler_margin_of_ratio(uint32_t n);
// The margin of the base zoom (percent) on the current window, rounded up to even.
uint16_t scaler_base_margin(void);
// Crops the group to visible height v at margin m and sets SclaerVorRatio.
void ScalerRunFaction(uint32_t v, uint32_t m);
// Crop primitive: group 0, absolute coordinates; the platform's code on failure (printed).
int scalervpss_set_base_coordinate(uint32_t x, uint32_t y, uint32_t width, uint32_t height);
// The position of a visible fraction on a scale (sony_pos or comb_pos).
uint32_t scaler_position_of(uint32_t vor_ratio, const uint16_t (&scale)[SCALER_RATIOS]);
// The whole zoom factor of a position on a scale: 1..12, 0 above the last entry.
uint32_t scaler_ratio_of(uint32_t position, const uint16_t (&scale)[SCALER_RATIOS]);

// ---- moves (scaler.cpp) ---------------------------------------------------------------------
void ScalerInit(void);
uint16_t ScalerStepSet(uint32_t speed);
void SetSonyPos(uint32_t position);
void SetScalerMinToMax(int which);  // 0: to the maximum, 1: to the base
void AutoSclaerInt(void);
int Scaler_process(const uint8_t *cmd);

// ---- entries --------------------------------------------------------------------------------
int qf_vo_scaler_init(void *info, void *param, void *area);
int qf_vo_scaler_visca_ctrl(const uint8_t *cmd, uint32_t len, void *area);
int qf_vo_scaler_private_ctrl(const uint8_t *cmd, uint32_t len);
int qf_vo_scaler_fac_ctrl(const uint8_t *cmd, uint32_t len, uint32_t channel, void *area);
int qf_vo_scaler_run(void *info, void *area);
int qf_vo_scaler_attr_set(const void *slice);
int qf_vo_scaler_attr_get(void *dest);
int qf_scaler_vo_unregister(void);
