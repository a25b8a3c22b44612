// The AN41908 lens driver: zoom and focus steppers, photo-interrupter homing and the DC iris,
// reached through the hardware callbacks (GPIO lines and the chip's registers over SPI).
#pragma once

#include <atomic>
#include <cstdint>

#include "isp/af/motor.h"

// Positions and limits in motor steps (16 bits meaningful). The limits come from MOTOR's
// attribute set.
extern std::atomic<uint32_t> wfocusnow, wfocusgoal, wfocusmax, wfocusmin;
extern std::atomic<uint32_t> wzoomnow, wzoomgoal, wzoommax, wzoommin;
// The two channel control words, kept between moves (bit 10 always set, bit 11 the
// photo-interrupter LEDs).
extern uint32_t g_sZoomctrl, g_sFocusctrl;

// The chip's registers.
constexpr uint32_t AN41908_REG_IRIS = 0x00, AN41908_REG_ZOOM_CTRL = 0x24, AN41908_REG_ZOOM_PERIOD = 0x25,
                   AN41908_REG_FOCUS_CTRL = 0x29, AN41908_REG_FOCUS_PERIOD = 0x2A;
constexpr uint32_t AN41908_PERIOD_MIN = 178, AN41908_PERIOD_MAX = 3125, AN41908_PERIOD_DEFAULT = 312;
constexpr int32_t AN41908_STEP_MAX = 240;
// The init sequence, (register, value) pairs, written in one transfer.
extern const uint32_t motorinit_data[14][2];

int qf_motor_normal_af_register(void);
int qf_motor_normal_af_unregister(void);

int qf_motor_normal_init(const af_ctrl_func_s *ctrl);
int qf_motor_normal_private_ctrl(const uint8_t *cmd, uint32_t len);
int qf_motor_normal_fz_run(const motor_req_s *zoom, const motor_req_s *focus);
int qf_motor_normal_fz_direct(uint32_t focus_target, uint32_t zoom_target);
int Get_Motor_State(void);
uint32_t qf_motor_normal_focus_now_get(void);
uint32_t qf_motor_normal_focus_goal_get(void);
uint32_t qf_motor_normal_zoom_now_get(void);
uint32_t qf_motor_normal_zoom_goal_get(void);
void qf_motor_normal_focus_now_set(uint32_t pos);
void qf_motor_normal_zoom_now_set(uint32_t pos);
uint32_t qf_motor_normal_focus_goal_set(uint32_t pos);
uint32_t qf_motor_normal_zoom_goal_set(uint32_t pos);
int qf_motor_normal_find_pi(void);
int qf_motor_normal_iris_set(uint32_t target);
int qf_motor_normal_focus_pi_get(void);
int qf_motor_normal_zoom_pi_get(void);
