// The colour of the light: a black body's chromaticity at its temperature (the Planckian locus
// in the cubic-spline approximation of Kim et al.), in linear sRGB, relative to the neutral light.
#include <algorithm>
#include <cmath>

#include "scene.h"

namespace sim {
namespace {

LightColour planck_srgb(double t)
{
    t = std::clamp(t, 1667.0, 25000.0);
    const double t1 = 1e3 / t, t2 = t1 * t1, t3 = t2 * t1;  // in units of 1000 K
    double x = t <= 4000 ? -0.2661239 * t3 - 0.2343589 * t2 + 0.8776956 * t1 + 0.179910
                         : -3.0258469 * t3 + 2.1070379 * t2 + 0.2226347 * t1 + 0.240390;
    const double x2 = x * x, x3 = x2 * x;
    double y = t <= 2222   ? -1.1063814 * x3 - 1.34811020 * x2 + 2.18555832 * x - 0.20219683
               : t <= 4000 ? -0.9549476 * x3 - 1.37418593 * x2 + 2.09137015 * x - 0.16748867
                           : 3.0817580 * x3 - 5.87338670 * x2 + 3.75112997 * x - 0.37001483;
    const double X = x / y, Y = 1, Z = (1 - x - y) / y;
    LightColour c;
    c.r = std::max(0.0, 3.2406 * X - 1.5372 * Y - 0.4986 * Z);
    c.g = std::max(0.0, -0.9689 * X + 1.8758 * Y + 0.0415 * Z);
    c.b = std::max(0.0, 0.0557 * X - 0.2040 * Y + 1.0570 * Z);
    return c;
}

}  // namespace

LightColour light_colour(double kelvin)
{
    static const LightColour neutral = planck_srgb(kNeutralKelvin);
    if (!std::isfinite(kelvin)) kelvin = kNeutralKelvin;
    LightColour c = planck_srgb(kelvin);
    c.r /= neutral.r;
    c.g /= neutral.g;
    c.b /= neutral.b;
    const double lum = 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
    c.r /= lum;
    c.g /= lum;
    c.b /= lum;
    return c;
}

}  // namespace sim
