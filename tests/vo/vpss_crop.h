// The simulated VPSS group 0 that the digital zoom crops: made at 1080p, and its crop window read
// back.
#pragma once

#include <cstdint>
#include <ostream>

#include "mpi/mpi_vpss.h"
#include "vpss_model.h"

namespace vot {

struct Crop {
    int32_t x, y;
    uint32_t w, h;
    bool operator==(const Crop &) const = default;
};
inline void PrintTo(const Crop &c, std::ostream *os) { *os << "(" << c.x << ", " << c.y << ", " << c.w << ", " << c.h << ")"; }

// Group 0 as the camera makes it: 1920 x 1080, semi-planar 4:2:0.
inline HI_S32 make_full_hd_group()
{
    mpi_vpss_grp_attr_s g{};
    g.u32MaxW = 1920;
    g.u32MaxH = 1080;
    g.enPixFmt = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
    return HI_MPI_VPSS_CreateGrp(0, &g);
}

// The window group 0 passes on: its crop, or the whole picture when cropping is off.
inline Crop crop()
{
    auto g = sim::vpss_group(0);
    if (!g.crop_enabled) return {0, 0, g.max_w, g.max_h};
    return {g.crop_x, g.crop_y, g.crop_w, g.crop_h};
}

}  // namespace vot
