// The white balance in effect on the simulated module, for tests and benchmarks.
#pragma once

#include <cstdint>

#include "mpi/mpi_isp_awb.h"

namespace sim {

struct WbState {
    uint32_t r = 256, g = 256, b = 256;  // gains in effect, 8.8
    double ct = 0;                       // the automatic estimate, K
    uint32_t saturation = 128;
};
WbState wb_state();

// The ISP's statistics configuration as the firmware last set it (white balance and focus share it).
mpi_isp_stats_cfg_s isp_stats_cfg();

}  // namespace sim
