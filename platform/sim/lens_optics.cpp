// The zoom lens's optics (see lens_optics.h).
#include "lens_optics.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sim {

namespace {
using D = LensDesign;
}

double lens_zoom_share(double zoom_step)
{
    const double t = (zoom_step - D::zoom_wide_step) / double(D::zoom_tele_step - D::zoom_wide_step);
    return std::clamp(t, 0.0, 1.0);
}

double lens_focal_length_mm(double zoom_step)
{
    return D::focal_wide_mm * std::pow(D::zoom_ratio, lens_zoom_share(zoom_step));
}

double lens_field_of_view_deg(double zoom_step)
{
    const double half = std::atan(D::sensor_width_mm / 2 / lens_focal_length_mm(zoom_step));
    return 2 * half * 180 / std::numbers::pi;
}

double lens_magnification(double zoom_step) { return lens_focal_length_mm(zoom_step) / D::focal_wide_mm; }

double lens_f_number(double zoom_step)
{
    const double t = lens_zoom_share(zoom_step);
    return D::f_number_wide + (D::f_number_tele - D::f_number_wide) * t;
}

double lens_aperture_mm(double zoom_step) { return lens_focal_length_mm(zoom_step) / lens_f_number(zoom_step); }

double lens_infinity_step(double zoom_step)
{
    const double t = lens_zoom_share(zoom_step);
    return D::focus_inf_base + D::focus_inf_swing * std::sin(0.85 * std::numbers::pi * t);
}

double lens_in_focus_step(double zoom_step, double distance_m)
{
    const double f = lens_focal_length_mm(zoom_step);
    // An object closer than the focal length has no real image; hold it just outside.
    const double d = std::max(distance_m * 1000.0, 1.01 * f);
    const double extension_mm = f * f / (d - f);
    return lens_infinity_step(zoom_step) + extension_mm / D::focus_step_mm;
}

double lens_blur_radius_px(double focus_error_steps, double aperture_mm, double focal_length_mm)
{
    if (!(focal_length_mm > 0) || !(aperture_mm > 0)) return 0;
    const double defocus_mm = std::fabs(focus_error_steps) * D::focus_step_mm;
    const double diameter_mm = defocus_mm * aperture_mm / focal_length_mm;
    return diameter_mm / 2 / D::pixel_pitch_mm;
}

double lens_blur_radius_px_at(double zoom_step, double focus_error_steps)
{
    return lens_blur_radius_px(focus_error_steps, lens_aperture_mm(zoom_step), lens_focal_length_mm(zoom_step));
}

}  // namespace sim
