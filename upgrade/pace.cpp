#include "pace.h"

#include <cstdint>

#include "qf_seam.h"

void upgrade_pause_us(unsigned us)
{
    uint64_t scaled = static_cast<uint64_t>(us) * qf_pause_pct() / 100;
    if (scaled) qf_sleep_us(scaled);
}

void upgrade_pause_ms(unsigned ms) { upgrade_pause_us(ms * 1000u); }
