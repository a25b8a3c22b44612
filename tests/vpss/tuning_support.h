// Helpers for the tests of the VPSS tuning children: packets, the platform's attribute objects
// as the simulated module holds them, and reading a child's area.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "isp_tuning.h"
#include "sim.h"

namespace tunet {

using Bytes = std::vector<uint8_t>;

inline uint32_t len(const Bytes &b) { return static_cast<uint32_t>(b.size()); }

// Every attribute object back to its defaults, set counters at 0.
inline void stores_reset()
{
    for (const char *n : {"isp.gamma", "isp.drc", "isp.defog", "isp.demosaic", "isp.nr", "isp.nptable", "isp.bayer_sharpen",
                          "isp.yuv_sharpen", "isp.mesh_shading", "vi.csc"})
        sim::ctl_exec(std::string("attr ") + n + " reset");
    sim::ae_histogram_clear_injection();
    sim::fault_clear();
}

// Sixteen values by ISO level in a straight line from `low` to `high`.
inline void ramp(uint32_t *t, int low, int high)
{
    for (int i = 0; i < 16; ++i) t[i] = static_cast<uint32_t>(low + (high - low) * i / 15);
}

// The sentinel the simulated module fills unnamed fields with, at byte i of a record.
inline uint8_t sentinel(size_t i) { return static_cast<uint8_t>(0xA0 + i % 0x50); }

template <typename T>
bool bytes_are_sentinel(const T &rec, size_t from, size_t to)
{
    const auto *b = reinterpret_cast<const uint8_t *>(&rec);
    for (size_t i = from; i < to; ++i)
        if (b[i] != sentinel(i)) return false;
    return true;
}

}  // namespace tunet
