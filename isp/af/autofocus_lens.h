// The lens as autofocus sees it: the geometry record and the lens function table the AF block
// builds at init.
#pragma once

#include <cstdint>

#include "qf_common.h"

struct lens_init_info_s {
    uint16_t zoom_min;
    uint16_t zoom_max;
    uint16_t focus_min;
    uint16_t focus_max;
    uint8_t zoom_down_dir;
    uint8_t zoom_up_dir;
    uint8_t focus_down_dir;   // toward smaller focus positions (farther)
    uint8_t focus_up_dir;     // toward larger focus positions (nearer)
    uint32_t motor_type;
};
QF_ASSERT_SIZE(lens_init_info_s, 16);

// A move request: step count (low 16 bits), direction code, pulse period.
struct motor_req_s {
    uint32_t steps;
    uint32_t dir;
    uint32_t period;
};

// The fourteen lens operations, declared once: MOTOR's entry table carries them after its own
// entries (the driver fills them), and the lens function table the AF block hands autofocus and
// zoom tracking carries them before the task setter.
struct af_lens_ops_s {
    int (*pfn_fz_run)(const motor_req_s *zoom, const motor_req_s *focus);
    int (*pfn_fz_direct)(uint32_t focus_target, uint32_t zoom_target);
    int (*pfn_status_get)(void);
    uint32_t (*pfn_focus_now_get)(void);
    void (*pfn_focus_now_set)(uint32_t pos);
    uint32_t (*pfn_focus_goal_get)(void);
    uint32_t (*pfn_zoom_now_get)(void);
    void (*pfn_zoom_now_set)(uint32_t pos);
    uint32_t (*pfn_zoom_goal_get)(void);
    uint32_t (*pfn_focus_goal_set)(uint32_t pos);
    uint32_t (*pfn_zoom_goal_set)(uint32_t pos);
    int (*pfn_find_pi)(void);
    int (*pfn_find_pi_test)(uint32_t a, uint32_t b, uint32_t c);
    int (*pfn_iris_set)(uint32_t target);
};

struct af_lens_func_s : af_lens_ops_s {
    void (*pfn_task_set)(uint32_t id);
};
static_assert(sizeof(af_lens_func_s) == 15 * sizeof(void (*)(void)), "the operations, then the task setter");
