// The lens's fall-off of light towards the picture's corners (vignetting, a little stronger in
// red than in blue), and the ISP's mesh correction of it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace sim {

// Relative illumination at sensor pixel (x, y) of a w x h picture for colour c (0 R, 1 G, 2 B):
// 1 at the centre, falling towards the corners.
double lens_falloff(double x, double y, uint32_t w, uint32_t h, int c);
// The shape of the fall-off: the share of the corner's loss at r2, the squared distance from the
// centre over that of the corner (0 centre .. 1 corner).
inline double lens_falloff_shape(double r2) { return 0.7 * r2 + 0.3 * r2 * r2; }

// The ISP's mesh correction as set now: 32 x 32 gain nodes per colour spread evenly over the
// picture (the first and last nodes on its edges), interpolated between them.
struct MeshCorrection {
    bool on = false;
    double strength = 1;               // 1 full correction
    std::array<std::array<float, 32 * 32>, 3> g{};  // gains (1.0 = unchanged)
    static MeshCorrection current();
    double gain(double x, double y, uint32_t w, uint32_t h, int c) const;
};

// The fall-off in the corner of the picture for colour c; set over the control socket
// ("vignette STRENGTH") for all colours together (0 turns it off).
double lens_falloff_corner(int c);

// The sensor's raw Bayer picture as the raw channel gives it: a flat field at `level` of full
// scale with the lens's fall-off, black level included, w x h samples of `bits` bits.
void raw_picture(uint32_t w, uint32_t h, uint32_t bayer, uint32_t bits, uint32_t black12, double level, std::vector<uint16_t> &out);

}  // namespace sim
