// One optical model of the module's 20x zoom lens, as pure functions: the simulated lens renders
// its field of view and blur from it, and the sample attribute library fits its zoom-tracking
// curves to it, so the curves the firmware tracks and the lens it drives agree.
//
// The model: the zoom motor sets the focal length (log-linear across the travel, as a cam does);
// the rear focus group sits at an infinity position that rises and falls again across the zoom
// range, plus the thin-lens extension F^2 / (d - F) for an object at distance d; the picture
// blurs by the defocus times the aperture over the focal length.
#pragma once

namespace sim {

struct LensDesign {
    // Motor travel (steps) between the mechanical stops, and the span the curves cover.
    static constexpr int zoom_travel = 2600;
    static constexpr int zoom_wide_step = 100;   // wide end of the curves
    static constexpr int zoom_tele_step = 2500;  // tele end of the curves
    static constexpr int focus_travel = 3600;
    // Optics.
    static constexpr double focal_wide_mm = 4.822;  // 60 degrees across the sensor at the wide end
    static constexpr double zoom_ratio = 20;
    static constexpr double f_number_wide = 1.6, f_number_tele = 3.4;
    static constexpr double sensor_width_mm = 5.568;   // 1920 pixels of 2.9 um
    static constexpr double pixel_pitch_mm = 0.0029;
    static constexpr double focus_step_mm = 0.005;     // image-side travel of one focus step
    // Infinity position of the focus group: base + swing * sin(0.85 pi t), t the zoom share.
    static constexpr double focus_inf_base = 500, focus_inf_swing = 1000;
};

// Share of the curves' zoom span at a zoom motor position: 0 wide, 1 tele (clamped).
double lens_zoom_share(double zoom_step);
// Focal length in mm at a zoom motor position (clamped to the span).
double lens_focal_length_mm(double zoom_step);
// Horizontal field of view in degrees across the sensor's width.
double lens_field_of_view_deg(double zoom_step);
// Focal length over that of the wide end (1 .. zoom_ratio).
double lens_magnification(double zoom_step);
// Working f-number at a zoom motor position, and the aperture's diameter in mm.
double lens_f_number(double zoom_step);
double lens_aperture_mm(double zoom_step);

// The focus motor position (fractional) that brings an object at distance_m into focus at a zoom
// motor position; objects at or inside the focal length take the position of 1.01 F.
double lens_in_focus_step(double zoom_step, double distance_m);
// Focus position for an object at infinity.
double lens_infinity_step(double zoom_step);

// Radius in sensor pixels of the blur disc of a point when the focus stands focus_error_steps off
// its in-focus position, for an aperture of aperture_mm at focal_length_mm.
double lens_blur_radius_px(double focus_error_steps, double aperture_mm, double focal_length_mm);
// The same at a zoom motor position (the aperture and focal length of that zoom).
double lens_blur_radius_px_at(double zoom_step, double focus_error_steps);

}  // namespace sim
