// An OSD region's canvas as the pictures show it, lossless, through the control socket.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qf_test.h"

namespace qft {

// Region `handle`'s canvas, 1920 x 1080 16-bit words row by row; empty when the dump fails.
inline std::vector<uint16_t> osd_canvas(const Root &root, int handle)
{
    const std::string file = "/sim/canvas" + std::to_string(handle) + ".raw";
    sim_ctl(root, "rgn canvas " + std::to_string(handle) + " " + file);
    const auto raw = root.read(file);
    std::vector<uint16_t> c;
    if (!raw || raw->size() != 1920u * 1080u * 2u) return c;
    c.resize(1920u * 1080u);
    for (size_t i = 0; i < c.size(); ++i)
        c[i] = static_cast<uint16_t>(uint8_t((*raw)[2 * i]) | (uint8_t((*raw)[2 * i + 1]) << 8));
    return c;
}

}  // namespace qft
