// Template rows handed straight to a top block: the engine's own settings (start-up restore,
// preset recall, camera reset, register writes) that need no check, reply or mirror update.
#pragma once

#include <cstdint>

#include "visca_cmd_set.h"

// Build a row and hand it straight to a top block's VISCA entry: no check, no reply, no mirror
// update. The entry's result, or 0 when the entry is empty or the row builds no command.
int visca_isp_set(uint32_t row, uint32_t reserved, uint32_t value_lo, uint32_t value_hi);
int visca_vpss_set(uint32_t row, uint32_t reserved, uint32_t value_lo, uint32_t value_hi);
int visca_osd_set(uint32_t row, uint32_t reserved, uint32_t value_lo, uint32_t value_hi);
int visca_vo_set(uint32_t row, uint32_t reserved, uint32_t value_lo, uint32_t value_hi);

// Day/night (2..5) as every path sends it: the IR-cut filter and colour first, then white balance
// and the focus correction, and those only once the filter has moved. Non-zero when it did not:
// the blocks then stay on the side the filter is on.
int visca_day_night_set(uint32_t state);
