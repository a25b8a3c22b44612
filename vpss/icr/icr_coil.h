// The pulse that switches a bistable coil, shared by the coil drivers (GPIO and VB83N).
#pragma once

#include <cstdint>

#include "block_tables.h"

struct icr_pin_s {
    uint32_t group, bit;
};

// The longest pulse a coil is given: a larger width from the library is cut to it.
constexpr uint32_t ICR_PULSE_MS_MAX = 1000;

// Drives `drive` high for `pulse_ms`, low again, then both lines of the coil low. Nothing
// without a level-write operation.
void icr_coil_pulse(const icr_ctrl_s &ctrl, uint32_t pulse_ms, icr_pin_s drive, icr_pin_s add, icr_pin_s sub);
