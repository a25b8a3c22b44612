// The fixed pauses of the firmware download and install. On the board they are as written; on a
// PC the seam's pause share (QF_UPGRADE_PACE, a percentage, default 100) scales them for tests
// and measurements.
#pragma once

void upgrade_pause_ms(unsigned ms);
void upgrade_pause_us(unsigned us);
