// The module's clock for tests: advancing the stepped clock and what it reports. Switching the
// mode and stepping whole frame periods are in sensor_model.h (clock_set, frames_step).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// Stepped mode: advances the module's clock by `ns`, taking each due event in turn (a sleeper's
// wake time, a frame boundary), and after each one waits until every thread started through the
// seam is idle again (bounded). Returns the frames produced; 0 when the clock is not stepped.
uint64_t time_advance(uint64_t ns);
inline uint64_t time_advance_ms(uint64_t ms) { return time_advance(ms * 1000000u); }

// The threads the last advance stepped on without (empty: none): busy outside the clock for the
// bound, counted in their own processor time, or asleep outside it that long; and that bound
// (default 5000 ms).
std::vector<std::string> clock_stalled();
void clock_idle_bound_set(uint32_t ms);

// The share of the firmware download's fixed pauses that is kept, in percent (QF_UPGRADE_PACE).
void pause_pct_set(unsigned pct);

}  // namespace sim
