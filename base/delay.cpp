// Busy-wait delays: a sleeping delay is far too coarse for the lens and IR-cut pulse timing.
#include "base/qf_delay.h"

#include "qf_seam.h"

void sleep_ms(uint32_t ms) { qf_busy_wait_us(static_cast<uint64_t>(ms) * 1000); }

void sleep_us(uint32_t us) { qf_busy_wait_us(us); }
