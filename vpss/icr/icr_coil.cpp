// A coil pulse: a short width is timed by a busy-wait, a long one by a sleep (a coil needs
// tens of milliseconds, and the processor is not held for them).
#include "icr_coil.h"

#include <algorithm>

#include "base/qf_delay.h"
#include "qf_seam.h"

namespace {
constexpr uint32_t kBusyWaitMaxMs = 5;
}

void icr_coil_pulse(const icr_ctrl_s &ctrl, uint32_t pulse_ms, icr_pin_s drive, icr_pin_s add, icr_pin_s sub)
{
    if (!ctrl.pfn_value_set) return;
    const uint32_t ms = std::min(pulse_ms, ICR_PULSE_MS_MAX);
    ctrl.pfn_value_set(drive.group, drive.bit, 1);
    if (ms <= kBusyWaitMaxMs)
        sleep_ms(ms);
    else
        qf_sleep_ms(ms);
    ctrl.pfn_value_set(drive.group, drive.bit, 0);
    ctrl.pfn_value_set(add.group, add.bit, 0);
    ctrl.pfn_value_set(sub.group, sub.bit, 0);
}
