// The QT17R driver: homing on the photo-interrupter and moves of at most 240 steps per
// vertical-drive pulse, every wait on the busy line bounded. A move that finds the carrier lost
// homes it again first.
#include "icr_qt17r.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "icr.h"
#include "base/qf_delay.h"
#include "base/qf_gpio.h"
#include "qf_seam.h"

icr_ctrl_s qt17r_ctrl;  // shared with the chip access

namespace {

constexpr uint32_t kRegCtrl = 0x24;
constexpr uint32_t kCtrlSteps = 0x00FF, kCtrlDir = 0x0100, kCtrlPi = 0x0800;
constexpr uint32_t kVdGroup = 2, kVdBit = 4, kBusyGroup = 2, kBusyBit = 6, kResetGroup = 3, kResetBit = 1;
constexpr uint32_t kPiGroup = 1, kPiBit = 0;
// A run of 240 steps takes about 0.12 s at the programmed step period: a busy line still low
// after a second is stuck.
constexpr uint64_t kBusyPollUs = 1000, kBusyLimitUs = 1000000;

icr_attr_s icr_attr;
icr_driver_s icr_driver_QT17R;
int32_t wicrnow, wicrmin, wicrmax, wicrgoal;
uint32_t g_sIcrctrl = 0x0400;

bool homed() { return wicrmax > wicrmin; }

void ipc_icr_vd_set(void) { qf_gpio_vd_pulse(qt17r_ctrl.pfn_value_set, kVdGroup, kVdBit); }

// 1 while the busy input reads 0; a failed read or no read operation counts as not busy.
int Get_ICR_State(void)
{
    if (!qt17r_ctrl.pfn_value_get) return 0;
    return qt17r_ctrl.pfn_value_get(kBusyGroup, kBusyBit) == 0 ? 1 : 0;
}

int ipc_icr_pi_get(void) { return qt17r_ctrl.pfn_value_get ? qt17r_ctrl.pfn_value_get(kPiGroup, kPiBit) : 0; }

void ipc_icr_pi_en(bool on)
{
    g_sIcrctrl = on ? (g_sIcrctrl | kCtrlPi) : (g_sIcrctrl & ~kCtrlPi);
    if (ipc_icran41908_set(kRegCtrl, g_sIcrctrl) < 0) std::puts("**** AN41908 motor pi en set failed!");
}

// Waits until the mechanism has finished its run; -1 when the busy line never clears.
int wait_idle(void)
{
    for (uint64_t waited = 0; Get_ICR_State(); waited += kBusyPollUs) {
        if (waited >= kBusyLimitUs) {
            std::puts("**** QT17R busy line stuck: the mechanism did not finish its run");
            return -1;
        }
        qf_sleep_us(kBusyPollUs);
    }
    return 0;
}

// One run: steps and direction latched by the vertical-drive pulse.
int run(uint32_t direction, uint32_t steps)
{
    g_sIcrctrl = (g_sIcrctrl & ~(kCtrlSteps | kCtrlDir)) | (steps & kCtrlSteps) | ((direction & 1u) << 8);
    ipc_icran41908_set(kRegCtrl, g_sIcrctrl);
    ipc_icr_vd_set();
    return wait_idle();
}

int ipc_icr_find_pi_run(uint32_t direction, uint32_t steps) { return run(direction, steps); }

// One homing phase: runs of `steps` toward `direction` until the interrupter reads `level`,
// within the travel.
int phase(uint32_t level, uint32_t direction, uint32_t steps, uint32_t budget)
{
    uint32_t count = 0;
    while (ipc_icr_pi_get() != static_cast<int>(level)) {
        if (ipc_icr_find_pi_run(direction, steps) != 0) return -1;
        count += steps;
        if (count >= budget) return -1;
    }
    return 0;
}

int ipc_icr_find_pi(void)
{
    wicrmin = wicrmax = wicrnow = wicrgoal = 0;
    ipc_icr_pi_en(true);
    sleep_ms(1);
    int result = -1;
    if (!qt17r_ctrl.pfn_value_get) {
        std::puts("**** QT17R homing: no photo-interrupter read");
    } else if (icr_attr.travel_max <= icr_attr.travel_min || icr_attr.travel_max > 0x7FFFFFFF) {
        std::printf("**** QT17R homing: travel %u..%u unusable\n", icr_attr.travel_min, icr_attr.travel_max);
    } else {
        const uint32_t budget = icr_attr.travel_max - icr_attr.travel_min;
        if (phase(icr_attr.pi_level_a, icr_attr.dir_down, 200, budget) == 0 &&
            phase(icr_attr.pi_level_b, icr_attr.dir_up, 200, budget) == 0 &&
            phase(icr_attr.pi_level_a, icr_attr.dir_down, 4, budget) == 0) {
            wicrmin = static_cast<int32_t>(icr_attr.travel_min);
            wicrmax = static_cast<int32_t>(icr_attr.travel_max);
            wicrnow = wicrgoal = static_cast<int32_t>(std::min(icr_attr.home_position, icr_attr.travel_max));
            result = 0;
        } else {
            std::puts("**** QT17R homing failed: the photo-interrupter's edge was not found");
        }
    }
    ipc_icr_pi_en(false);
    return result;
}

// The signed step of a run toward `direction`, ending on the travel limits at most.
int32_t ipc_icr_step(uint32_t direction, uint32_t n)
{
    int32_t s = direction == icr_attr.dir_down ? -static_cast<int32_t>(n) : static_cast<int32_t>(n);
    if (wicrnow + s >= wicrmax)
        s = wicrmax - wicrnow;
    else if (wicrnow + s <= wicrmin)
        s = wicrmin - wicrnow;
    return std::clamp(s, -QT17R_RUN_MAX, QT17R_RUN_MAX);
}

// One run within the travel; the direction sent is the clamped step's own. Returns the steps
// taken (signed), or INT32_MIN when the mechanism did not finish.
int32_t ipc_icr_motor_run(uint32_t direction, uint32_t n)
{
    const int32_t s = ipc_icr_step(direction, n);
    if (s == 0) return 0;
    const uint32_t dir = s < 0 ? icr_attr.dir_down : icr_attr.dir_up;
    const int r = run(dir, static_cast<uint32_t>(std::abs(s)));
    wicrnow += s;
    return r == 0 ? s : INT32_MIN;
}

int ipc_icr_direct(int32_t target)
{
    // A carrier lost by a stuck line is found again before it is moved, once the line has cleared.
    if (!homed() && (Get_ICR_State() || ipc_icr_find_pi() != 0)) {
        std::puts("**** QT17R not homed: the filter is not moved");
        return -1;
    }
    // Enough runs to cross the whole travel, and two more.
    const int32_t limit = (wicrmax - wicrmin) / QT17R_RUN_MAX + 2;
    for (int32_t runs = 0; wicrnow != target; ++runs) {
        const int32_t dist = target - wicrnow;
        const int32_t s = runs < limit ? ipc_icr_motor_run(dist < 0 ? icr_attr.dir_down : icr_attr.dir_up,
                                                           static_cast<uint32_t>(std::min(std::abs(dist), QT17R_RUN_MAX)))
                                       : 0;
        if (s == INT32_MIN) {
            // Where it stopped is not known: no further move until it is homed again.
            wicrmin = wicrmax = wicrnow = wicrgoal = 0;
            return -1;
        }
        if (s == 0) {
            std::printf("**** QT17R position %d out of reach (travel %d..%d)\n", target, wicrmin, wicrmax);
            return -1;
        }
    }
    return 0;
}

int icr_driver_QT17R_init(const icr_ctrl_s *ctrl)
{
    if (ctrl) qt17r_ctrl = *ctrl;
    if (qt17r_ctrl.pfn_reuse_set) {
        for (uint32_t entry : {19u, 20u, 21u}) qt17r_ctrl.pfn_reuse_set(entry, 1);
        for (uint32_t entry : {22u, 15u, 17u, 25u, 0u}) qt17r_ctrl.pfn_reuse_set(entry, 0);
    }
    if (qt17r_ctrl.pfn_dir_set) {
        qt17r_ctrl.pfn_dir_set(1, 5, 1);
        qt17r_ctrl.pfn_dir_set(kVdGroup, kVdBit, 1);
        qt17r_ctrl.pfn_dir_set(kBusyGroup, kBusyBit, 0);
        qt17r_ctrl.pfn_dir_set(kResetGroup, kResetBit, 1);
        qt17r_ctrl.pfn_dir_set(kPiGroup, kPiBit, 0);
    }
    qf_gpio_reset_pulse(qt17r_ctrl.pfn_value_set, kResetGroup, kResetBit);
    ipc_icran41908_spi_init();
    const uint32_t setup[][2] = {{0x20, 0x5C01}, {0x22, 0x0001}, {0x23, 0xFFFF}, {0x25, 0x01D4}, {0x0B, 0x0480}, {0x21, 0x0087}};
    for (const auto &r : setup) ipc_icran41908_set(r[0], r[1]);
    g_sIcrctrl = 0x0400;
    ipc_icran41908_set(kRegCtrl, g_sIcrctrl);
    ipc_icr_find_pi();
    return 0;
}

int icr_driver_QT17R_ctrl(uint32_t position)
{
    const int32_t target = position == ICR_POS_NIGHT ? QT17R_NIGHT_STEPS
                           : position == ICR_POS_DAY ? QT17R_DAY_STEPS
                                                     : QT17R_DEFOG_STEPS;
    return ipc_icr_direct(target);
}

int icr_driver_QT17R_attr_set(const icr_attr_s *attr)
{
    if (attr) std::memcpy(&icr_attr, attr, sizeof icr_attr);
    return 0;
}

}  // namespace

int ipc_icr_QT17R_register(void)
{
    icr_driver_QT17R = {icr_driver_QT17R_init, icr_driver_QT17R_ctrl, icr_driver_QT17R_attr_set};
    return ipc_driver_icr_register_callback(&icr_driver_QT17R);
}

qt17r_status_s icr_QT17R_status(void) { return {wicrnow, wicrmin, wicrmax, wicrgoal, g_sIcrctrl, homed()}; }
