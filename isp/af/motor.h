// The lens-motor abstraction (MOTOR): the motor attribute words, the move request, the entry
// table shared by MOTOR and its driver, the driver board's pins and MOTOR's operations.
#pragma once

#include <cstdint>

#include "block_tables.h"
#include "isp/af/autofocus_lens.h"
#include "isp_attr.h"
#include "qf_common.h"

// Words of `motor_attr_s` (motor steps; direction codes are the chip's direction-bit values).
enum motor_attr_word : int {
    MOTOR_ATTR_ZOOM_MIN = 3,
    MOTOR_ATTR_ZOOM_MAX = 4,
    MOTOR_ATTR_ZOOM_PI_REF = 5,
    MOTOR_ATTR_FOCUS_MIN = 6,
    MOTOR_ATTR_FOCUS_MAX = 7,
    MOTOR_ATTR_FOCUS_PI_REF = 8,
    MOTOR_ATTR_ZOOM_DOWN_DIR = 9,
    MOTOR_ATTR_ZOOM_UP_DIR = 10,
    MOTOR_ATTR_ZOOM_PI_LEVEL_DOWN = 11,
    MOTOR_ATTR_ZOOM_PI_LEVEL_UP = 12,
    MOTOR_ATTR_FOCUS_DOWN_DIR = 13,
    MOTOR_ATTR_FOCUS_UP_DIR = 14,
    MOTOR_ATTR_FOCUS_PI_LEVEL_DOWN = 15,
    MOTOR_ATTR_FOCUS_PI_LEVEL_UP = 16,
    MOTOR_ATTR_FOCUS_OFFSET = 17,  // signed
    MOTOR_ATTR_ZOOM_OFFSET = 18,   // signed
    MOTOR_ATTR_FAC_REPORT_A = 19,
    MOTOR_ATTR_FAC_REPORT_B = 20,
    MOTOR_ATTR_MOTOR_TYPE = 21,
};

// Results of a move.
constexpr int MOTOR_RUN_BUSY = 0;       // the chip stayed busy: nothing written
constexpr int MOTOR_RUN_NOTHING = 2;    // neither axis can move that way
constexpr int MOTOR_RUN_NO_WRITE = 3;   // no register access
constexpr int MOTOR_RUN_STARTED = 4;    // latched; the chip moves during the next frame
constexpr int MOTOR_RUN_NO_DRIVER = 5;  // no driver for this motor type

// MOTOR's own entries, then the fourteen lens operations (autofocus_lens.h).
struct af_motor_entries_s {
    int (*pfn_init)(const af_ctrl_func_s *ctrl);
    int (*pfn_private_ctrl)(const uint8_t *cmd, uint32_t len);
    int (*pfn_attr_set)(const void *attr);
    int (*pfn_attr_get)(void *dest);
};
struct af_motor_exp_s : af_motor_entries_s, af_lens_ops_s {};
static_assert(sizeof(af_motor_exp_s) == 18 * sizeof(void (*)(void)), "the entries, then the operations");

extern motor_attr_s motor_attr;

// The driver board's lines (GPIO group and bit), set by qf_motor_init.
extern uint8_t RST_GROUP_NUM, RST_BIT_NUM, VDFZ_GROUP_NUM, VDFZ_BIT_NUM, VDIS_GROUP_NUM, VDIS_BIT_NUM;
extern uint8_t ZOOM_PI_GROUP_NUM, ZOOM_PI_BIT_NUM, FOCUS_PI_GROUP_NUM, FOCUS_PI_BIT_NUM;
extern uint8_t PLS1_GROUP_NUM, PLS1_BIT_NUM, PLS2_GROUP_NUM, PLS2_BIT_NUM;

int qf_motor_af_register(void);
int qf_motor_af_unregister(void);
// The driver's registration into MOTOR.
int qf_af_motor_ctrl_register_callback(const af_motor_exp_s *table);
int qf_af_motor_ctrl_unregister_callback(void);

int qf_motor_init(const af_ctrl_func_s *ctrl);
int qf_motor_private_ctrl(const uint8_t *cmd, uint32_t len);
int qf_motor_attr_set(const void *attr);
int qf_motor_attr_get(void *dest);
int qf_motor_fz_run(const motor_req_s *zoom, const motor_req_s *focus);
int qf_motor_fz_direct(uint32_t focus_target, uint32_t zoom_target);
int qf_motor_status_get(void);
uint32_t qf_motor_focus_now_get(void);
void qf_motor_focus_now_set(uint32_t pos);
uint32_t qf_motor_focus_goal_get(void);
uint32_t qf_motor_zoom_now_get(void);
void qf_motor_zoom_now_set(uint32_t pos);
uint32_t qf_motor_zoom_goal_get(void);
uint32_t qf_motor_focus_goal_set(uint32_t pos);
uint32_t qf_motor_zoom_goal_set(uint32_t pos);
int qf_motor_find_pi(void);
int qf_motor_find_pi_test(uint32_t a, uint32_t b, uint32_t c);
int qf_motor_iris_set(uint32_t target);
