// The simulated sensor's defective pixels, for tests.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace sim {

// Where the hot pixels are (x, y) on the sensor picture.
std::vector<std::pair<uint32_t, uint32_t>> dpc_hot_pixels();

}  // namespace sim
