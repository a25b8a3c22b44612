// Sample privacy-mask tables, derived from the lens's optical model (platform/sim's lens_optics)
// when the library is loaded, as the zoom-tracking curves are, so masks scale and move with the
// picture the lens gives. The zoom positions 0..0x4000 run linearly over the curves' zoom motor
// span (as the firmware maps them to motor steps); at each the field angles are those of the
// lens's focal length across the 16:9 picture and the size factors follow its magnification.
// Angles in 1/4096 degree.
#include <algorithm>
#include <cmath>

#include "attr_lib.h"
#include "lens_optics.h"

namespace {

using sim::LensDesign;

constexpr double kAspect = 9.0 / 16.0;
// How far in pan from a mask the head may point for the mask to be looked at, by the head's tilt
// (angle from the straight-down or straight-up direction): the widest half field with a margin,
// wider near the poles where a pan turns the picture about its centre.
constexpr double kPanWindowAtHorizonDeg = 40;
constexpr double kPanLimitTiltsDeg[PM_PAN_LIMIT_POINTS] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 90};

uint32_t angle_units(double deg) { return static_cast<uint32_t>(std::lround(deg * 4096)); }
double deg_of(double rad) { return rad * 180 / M_PI; }

}  // namespace

void sample_privacymask_attr(privacymask_attr_s *pm)
{
    for (uint32_t i = 0; i < PM_ZOOM_POINTS; ++i) {
        const double u = i / static_cast<double>(PM_ZOOM_POINTS - 1);
        const double step = LensDesign::zoom_wide_step + u * (LensDesign::zoom_tele_step - LensDesign::zoom_wide_step);
        const double tan_h = std::tan(sim::lens_field_of_view_deg(step) / 2 * M_PI / 180);
        pm->zoom_list[i] = static_cast<uint32_t>(std::lround(u * 0x4000));
        pm->h_field_angle[i] = angle_units(deg_of(std::atan(tan_h)));
        pm->v_field_angle[i] = angle_units(deg_of(std::atan(tan_h * kAspect)));
        // Sizes follow the focal length; the two lists are alike (square pixels).
        pm->h_size_factor[i] = pm->v_size_factor[i] = static_cast<uint32_t>(std::lround(1024 * sim::lens_magnification(step)));
    }
    for (uint32_t i = 0; i < PM_PAN_LIMIT_POINTS; ++i) {
        const double t = kPanLimitTiltsDeg[i];
        const double s = std::sin(t * M_PI / 180);
        pm->pan_limit_tilt[i] = angle_units(t);
        pm->pan_limit[i] = angle_units(s > 0 ? std::min(90.0, kPanWindowAtHorizonDeg / s) : 90.0);
    }
    pm->centre = {};
}
