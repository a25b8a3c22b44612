// The fixed pauses of the firmware download and install. On the board they are as written; on a
// PC, QF_UPGRADE_PACE (a percentage, default 100) scales them for tests and measurements.
#pragma once

#include <atomic>

extern std::atomic<unsigned> g_upgrade_pace_pct;

void upgrade_pause_ms(unsigned ms);
void upgrade_pause_us(unsigned us);
