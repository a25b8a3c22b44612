// The lens's vignetting and the mesh correction's gain grids, evaluated per pixel.
#include "shading_model.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

#include "isp_tuning.h"

namespace sim {
namespace {

// Loss of light in the corner, per colour, at the default strength.
constexpr double kCornerLoss[3] = {0.50, 0.45, 0.40};

std::atomic<double> &strength()
{
    static std::atomic<double> &s = *new std::atomic<double>(1.0);
    return s;
}

const bool registered = [] {
    ctl_register("vignette", "vignette [STRENGTH]: the lens's fall-off towards the corners (1 default, 0 none)",
                 [](const std::vector<std::string> &a) -> std::string {
                     if (a.size() == 1) {
                         double v = std::stod(a[0]);
                         if (!(v >= 0 && v <= 1.5)) return "error: STRENGTH 0..1.5";
                         strength().store(v);
                         return "";
                     }
                     return "vignette " + std::to_string(strength().load()) + '\n';
                 });
    return true;
}();

}  // namespace

double lens_falloff_corner(int c)
{
    return 1.0 - std::min(0.9, kCornerLoss[std::clamp(c, 0, 2)] * strength().load());
}

double lens_falloff(double x, double y, uint32_t w, uint32_t h, int c)
{
    if (w < 2 || h < 2) return 1.0;
    const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0;
    const double r2 = ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (cx * cx + cy * cy);
    // A cos^4-like fall-off: quadratic in r^2, reaching the corner value at r = 1.
    const double loss = 1.0 - lens_falloff_corner(c);
    return 1.0 - loss * lens_falloff_shape(r2);
}

MeshCorrection MeshCorrection::current()
{
    MeshCorrection m;
    mpi_isp_mesh_shading_attr_s r = isp_mesh_shading_store().value();
    m.on = r.bEnable == 1;
    m.strength = r.u16MeshStrength / 1024.0;
    for (int c = 0; c < 3; ++c)
        for (size_t i = 0; i < m.g[c].size(); ++i) m.g[c][i] = static_cast<float>(r.au32MeshTable[c][i] / 1024.0);
    return m;
}

double MeshCorrection::gain(double x, double y, uint32_t w, uint32_t h, int c) const
{
    if (!on || w < 2 || h < 2) return 1.0;
    constexpr int N = 32;
    const double gx = std::clamp(x * (N - 1) / (w - 1), 0.0, N - 1.0), gy = std::clamp(y * (N - 1) / (h - 1), 0.0, N - 1.0);
    const int x0 = std::min(static_cast<int>(gx), N - 2), y0 = std::min(static_cast<int>(gy), N - 2);
    const double fx = gx - x0, fy = gy - y0;
    const auto &t = g[std::clamp(c, 0, 2)];
    const double top = t[y0 * N + x0] * (1 - fx) + t[y0 * N + x0 + 1] * fx;
    const double bot = t[(y0 + 1) * N + x0] * (1 - fx) + t[(y0 + 1) * N + x0 + 1] * fx;
    const double v = top * (1 - fy) + bot * fy;
    return 1.0 + (v - 1.0) * strength;
}

}  // namespace sim
