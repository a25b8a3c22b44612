// MOTOR: the lens-motor attribute record, the choice of driver by motor type, the driver board's
// pins, and the lens operations, each forwarded to the driver; those that touch the chip are
// serialised by motor_mutex.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "af.h"
#include "an41908.h"

motor_attr_s motor_attr;

uint8_t RST_GROUP_NUM, RST_BIT_NUM, VDFZ_GROUP_NUM, VDFZ_BIT_NUM, VDIS_GROUP_NUM, VDIS_BIT_NUM;
uint8_t ZOOM_PI_GROUP_NUM, ZOOM_PI_BIT_NUM, FOCUS_PI_GROUP_NUM, FOCUS_PI_BIT_NUM;
uint8_t PLS1_GROUP_NUM, PLS1_BIT_NUM, PLS2_GROUP_NUM, PLS2_BIT_NUM;

namespace {

// Held across moves and homing, which sleep and wait on the chip.
qf_seam_mutex<std::mutex> motor_mutex;
af_motor_exp_s motor_exp_func;

// The exposure control's newest iris target not yet driven (-1: none). The exposure control
// runs on the platform ISP loop, which must never stand still behind a lens move or a homing:
// its target waits here and whoever holds motor_mutex drives it on letting go.
std::atomic<int32_t> iris_pending{-1};

void iris_drain()
{
    while (iris_pending.load() >= 0) {
        if (!motor_mutex.try_lock()) return;  // the holder drains it
        const int32_t t = iris_pending.exchange(-1);
        if (t >= 0 && motor_exp_func.pfn_iris_set) motor_exp_func.pfn_iris_set(static_cast<uint32_t>(t));
        motor_mutex.unlock();
    }
}

// motor_mutex for one operation; a target that arrived meanwhile is driven on letting go.
class motor_lock {
public:
    motor_lock() { motor_mutex.lock(); }
    ~motor_lock()
    {
        motor_mutex.unlock();
        iris_drain();
    }
    motor_lock(const motor_lock &) = delete;
    motor_lock &operator=(const motor_lock &) = delete;
};

void pins_set()
{
    RST_GROUP_NUM = 3, RST_BIT_NUM = 0;
    VDFZ_GROUP_NUM = 0, VDFZ_BIT_NUM = 0;
    VDIS_GROUP_NUM = 0, VDIS_BIT_NUM = 1;
    ZOOM_PI_GROUP_NUM = 2, ZOOM_PI_BIT_NUM = 1;
    FOCUS_PI_GROUP_NUM = 2, FOCUS_PI_BIT_NUM = 0;
    PLS1_GROUP_NUM = 0, PLS1_BIT_NUM = 3;
    PLS2_GROUP_NUM = 0, PLS2_BIT_NUM = 2;
}

}  // namespace

int qf_af_motor_ctrl_register_callback(const af_motor_exp_s *t) { return entry_table_copy(motor_exp_func, t); }
int qf_af_motor_ctrl_unregister_callback(void) { return entry_table_clear(motor_exp_func); }

int qf_motor_init(const af_ctrl_func_s *ctrl)
{
    pins_set();
    motor_lock lk;
    if (!ctrl) return -1;
    const uint32_t type = motor_attr.au32Word[MOTOR_ATTR_MOTOR_TYPE];
    if (type < 1 || type > 3) qf_motor_normal_af_register();
    fan_route(fan_row<pfn_attr_set_t, const void *>{motor_exp_func.pfn_attr_set, &motor_attr, nullptr});
    if (!motor_exp_func.pfn_init) return -1;  // no driver to start
    return fan_route(fan_row<int (*)(const af_ctrl_func_s *), const af_ctrl_func_s *>{motor_exp_func.pfn_init, ctrl, nullptr});
}

int qf_motor_private_ctrl(const uint8_t *cmd, uint32_t len)
{
    motor_lock lk;
    return fan_route(fan_row<pfn_private_ctrl_t, fan_cmd_args>{motor_exp_func.pfn_private_ctrl, {cmd, len & 0xFF},
                                                                 "**** Motor private command set failed!"});
}

int qf_motor_attr_set(const void *attr)
{
    if (!attr) return -1;
    std::memcpy(&motor_attr, attr, sizeof motor_attr);
    const uint32_t *w = motor_attr.au32Word;
    wfocusmax = w[MOTOR_ATTR_FOCUS_MAX];
    wfocusmin = w[MOTOR_ATTR_FOCUS_MIN];
    wzoommax = w[MOTOR_ATTR_ZOOM_MAX];
    wzoommin = w[MOTOR_ATTR_ZOOM_MIN];
    return 0;
}

int qf_motor_attr_get(void *dest)
{
    if (!dest) return -1;
    std::memcpy(dest, &motor_attr, sizeof motor_attr);
    return 0;
}

int qf_motor_fz_run(const motor_req_s *zoom, const motor_req_s *focus)
{
    motor_lock lk;
    return motor_exp_func.pfn_fz_run ? motor_exp_func.pfn_fz_run(zoom, focus) : MOTOR_RUN_NO_DRIVER;
}

int qf_motor_fz_direct(uint32_t focus_target, uint32_t zoom_target)
{
    motor_lock lk;
    if (motor_exp_func.pfn_fz_direct) motor_exp_func.pfn_fz_direct(focus_target & 0xFFFF, zoom_target & 0xFFFF);
    return 0;
}

int qf_motor_status_get(void)
{
    motor_lock lk;
    return motor_exp_func.pfn_status_get ? motor_exp_func.pfn_status_get() : 0;
}

uint32_t qf_motor_focus_now_get(void) { return motor_exp_func.pfn_focus_now_get ? motor_exp_func.pfn_focus_now_get() & 0xFFFF : 0; }
uint32_t qf_motor_focus_goal_get(void) { return motor_exp_func.pfn_focus_goal_get ? motor_exp_func.pfn_focus_goal_get() & 0xFFFF : 0; }
uint32_t qf_motor_zoom_now_get(void) { return motor_exp_func.pfn_zoom_now_get ? motor_exp_func.pfn_zoom_now_get() & 0xFFFF : 0; }
uint32_t qf_motor_zoom_goal_get(void) { return motor_exp_func.pfn_zoom_goal_get ? motor_exp_func.pfn_zoom_goal_get() & 0xFFFF : 0; }

void qf_motor_focus_now_set(uint32_t pos)
{
    if (motor_exp_func.pfn_focus_now_set) motor_exp_func.pfn_focus_now_set(pos & 0xFFFF);
}

void qf_motor_zoom_now_set(uint32_t pos)
{
    if (motor_exp_func.pfn_zoom_now_set) motor_exp_func.pfn_zoom_now_set(pos & 0xFFFF);
}

uint32_t qf_motor_focus_goal_set(uint32_t pos)
{
    return motor_exp_func.pfn_focus_goal_set ? motor_exp_func.pfn_focus_goal_set(pos) : 0;
}

uint32_t qf_motor_zoom_goal_set(uint32_t pos)
{
    return motor_exp_func.pfn_zoom_goal_set ? motor_exp_func.pfn_zoom_goal_set(pos) : 0;
}

int qf_motor_find_pi(void)
{
    motor_lock lk;
    return motor_exp_func.pfn_find_pi ? motor_exp_func.pfn_find_pi() : -1;
}

int qf_motor_find_pi_test(uint32_t a, uint32_t b, uint32_t c)
{
    return motor_exp_func.pfn_find_pi_test ? motor_exp_func.pfn_find_pi_test(a, b, c) : -1;
}

int qf_motor_iris_set(uint32_t target)
{
    iris_pending = static_cast<int32_t>(target & 0xFFFF);
    iris_drain();
    return 0;
}

int qf_motor_af_register(void)
{
    const af_motor_exp_s table = {
        {qf_motor_init, qf_motor_private_ctrl, qf_motor_attr_set, qf_motor_attr_get},
        {qf_motor_fz_run, qf_motor_fz_direct, qf_motor_status_get, qf_motor_focus_now_get, qf_motor_focus_now_set,
         qf_motor_focus_goal_get, qf_motor_zoom_now_get, qf_motor_zoom_now_set, qf_motor_zoom_goal_get, qf_motor_focus_goal_set,
         qf_motor_zoom_goal_set, qf_motor_find_pi, qf_motor_find_pi_test, qf_motor_iris_set}};
    return qf_af_motor_register_callback(&table);
}

// The mutex lives for the whole process: nothing may find it destroyed while a thread still runs.
int qf_motor_af_unregister(void) { return qf_af_motor_unregister_callback(); }
