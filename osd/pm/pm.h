// PRIVACYMASK: up to 24 privacy masks shown in the eight cover slots, and the centre cross.
//
// pm_block.cpp    entries, the mask commands, the tick
// pm_centre.cpp   the centre cross: toggle, move, save, clear, the offsets it gives the masks
// pm_tables.cpp   the fixed trigonometric tables and their lookup
// pm_geometry.cpp zoom samples, placement and the projection of PTZ masks
//
// Angles are in 1/4096 degree; sine Q11, tangent Q8, cotangent Q10, cosecant Q6 below 10 degrees
// and Q12 from 10 degrees on. Everything is integer arithmetic; products that can pass 32 bits
// are taken in 64.
#pragma once

#include <cstdint>
#include <mutex>

#include "osd/osd_block.h"

constexpr int32_t PM_DEG = 4096;
constexpr int32_t PM_D90 = 0x5A000, PM_D180 = 0xB4000, PM_D270 = 0x10E000, PM_D360 = 0x168000;
constexpr uint32_t PM_MASKS = 24, PM_NI_MASKS = 8, PM_SLOTS = 8;
constexpr uint32_t PM_CROSS_COLOUR = 9;  // green
constexpr uint32_t PM_NIGHT_COLOUR = 0;  // black

struct mask_info_s {
    uint8_t kind;             // 0 PTZ mask, 1 non-interlocked mask
    uint8_t defined;
    uint8_t preview_pending;
    uint8_t spare;
    uint16_t set_height, set_width;
    uint16_t norm_height, norm_width;
    uint16_t height, width;
    uint32_t pan, tilt;
    uint8_t tilt_side;
    uint8_t shown;
    uint8_t in_range;
    int16_t set_x, set_y;
    int16_t x, y;
    uint16_t zoom_now, zoom_set;
    int16_t box_left, box_top, box_right, box_bottom;
    uint8_t colour;
};

// ---- state (pm_block.cpp) ------------------------------------------------------------------
// Commands (two receive threads) and the OSD tick share the masks and the centre state: one lock
// over them, taken before the OSD's drawing lock and never held across anything that calls back.
std::mutex &pm_lock();

extern mask_info_s MaskInfo[PM_MASKS];
extern privacymask_result_s privacymask_result;
extern privacymask_attr_s privacymask_attr;
extern uint8_t PM_ENABLE;
extern uint8_t icr_flag;
extern uint32_t colordisplay_save, agocolor_save, lastcolor_save;
extern int32_t PTZ_PanAng, PTZ_TiltAng, PTZ_PanAngSave;
extern uint8_t PTZ_TiltSign;
extern uint16_t centre_x, centre_y;
extern uint8_t centre_enable_flag;
extern uint8_t PmComIndex;
extern int16_t u_WidthMove, u_HightMove;
extern uint32_t frame_flag;
extern uint32_t PM_H_PIX, PM_V_PIX;
extern privacymask_info_s pm_info;  // the area pointers of the last tick

// Mask i's bit in the display and colour words: six masks per byte.
constexpr uint32_t MaskDisplayNum(uint32_t i) { return 1u << ((i / 6) * 8 + i % 6); }

// The angle and side of a 12-bit tilt code (codes 3072..4095 and 0..1024 are the two sides).
void pm_tilt_of_code(uint32_t code, int32_t *tilt, uint8_t *side);
// The 78 colour effect with stored select bits and codes (bumps the change counter).
void pm_colour_apply(uint32_t select, uint32_t colour_a, uint32_t colour_b);

// The entries the OSD block calls.
void PrivacyMask_Init(void);
int qf_privacymask_init(void *info, void *param, void *area);
int qf_privacymask_attr_set(const void *record);
int qf_privacymask_attr_get(void *dest);
int qf_privacymask_visca_ctrl(const uint8_t *cmd, uint32_t len, void *area);
int qf_privacymask_private_ctrl(const uint8_t *frame, uint32_t len);
int qf_pm_fac_ctrl(const uint8_t *frame, uint32_t len, uint32_t channel, void *area);
int qf_privacymask_run(void *info, void *area);
int qf_privacymask_osd_unregister(void);

// ---- tables (pm_tables.cpp) ------------------------------------------------------------------
// Interpolated table value; selectors 1 tan, 2 cot, 3 sin, 5 atan, 6/7 half field angles,
// 8/9 size factors, 10/11 cosecant, 12 pan limit; others 0.
int32_t AngleChange(int32_t x, uint32_t selector);
// Trigonometry over the whole circle: kind 3 sine, 1 tangent, 4 cosecant; others the angle
// brought into the circle.
int32_t SIN_TAN_Count(int32_t angle, uint32_t kind);
int32_t abc(int32_t v);
// The library's lens tables, copied at init.
void pm_lens_tables_set(const privacymask_attr_s &attr);
int32_t pm_zoom_first(void);
int32_t pm_zoom_last(void);
// One of the fixed tables, for tests: selector 1, 2, 3, 5, 10, 11; its points and values.
struct pm_table_view {
    const int32_t *points, *values;
    uint32_t n;
};
pm_table_view pm_fixed_table(uint32_t selector);

// ---- geometry (pm_geometry.cpp) --------------------------------------------------------------
extern uint8_t PM_Set_Flag_Now, PM_Set_Flag_Last;
extern uint16_t ZoomPos_now, ZoomPos_old, ZoomAvr;
extern uint16_t ZoomBuff[5];
extern uint8_t BuffFlag, SaveFlag;
extern uint8_t SaveMaskNum[PM_SLOTS];
extern int32_t u_AnglePMax;
extern int32_t H_Use, V_Use, H_MAX, V_MAX;
constexpr int32_t u_AngleTMax = 0x26000;
constexpr int32_t PTZ_TiltAngSave = 0x2D000;

void PM_ContFlag(void);
void PrivacyMask_ZoomPosGet(void);
int PM_AngleSetLimit(int32_t tilt);
void PM_AngleUseLimit(mask_info_s &m);
void PM_HVMAX_Get(void);
void PM_ZoomAvrclc(void);
void PrivacyMask_Osal_Init(void);
void PrivacyMask_Osal(void);
void PrivacyMask_OffSet(uint32_t mask);
void PrivacyMask_SetInit(uint32_t mask);
void pm_geometry_reset(void);
// Where the projection puts a PTZ mask for the head's present angles (no slot, no drawing).
struct pm_shift {
    int32_t dx, dy;
};
pm_shift pm_project(const mask_info_s &m, int32_t hfa, int32_t vfa);

// ---- centre cross (pm_centre.cpp) ------------------------------------------------------------
void qf_pm_data_init(void);
void qf_pm_centre_adjust(uint32_t frame_rate);
int qf_pm_centre_ctrl(uint8_t sub, uint32_t step);
// The result record into the block's area now (the pm lock held), as the tick would: a reply
// that says the calibration is saved comes after what the camera reports of it.
void pm_result_publish(void);
