// The scene in front of the simulated camera: what it shows (a test chart, a flat grey field, a
// backlit window), the light on it (level, colour temperature, infrared), its distance, and the
// pan/tilt head that points the camera at it. The scene is procedural: it is evaluated at scene
// coordinates, so a long focal length shows real detail rather than enlarged pixels.
//
// Scene coordinates ("chart units"): the chart fills the wide end's view of a centred camera,
// 1080 units high and 1080 x aspect units wide (the aspect of the sensor picture), y downwards.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace sim {

enum class SceneLayout { chart, flat, backlit };
const char *scene_layout_name(SceneLayout layout);
bool scene_layout_parse(const std::string &text, SceneLayout *out);

// Light at which the chart shows the reflectances it was made for through the default tone curve.
constexpr double kReferenceLux = 400;
// Colour temperature whose light is neutral (1, 1, 1) before white balance.
constexpr double kNeutralKelvin = 5500;
// Horizontal field of view at the wide end; turns pan/tilt angles into scene shifts.
constexpr double kWideFieldDeg = 60;
// Mean reflectance of the chart (18 % grey): what `detail` pulls everything towards.
constexpr double kSceneMeanReflectance = 0.18;

// What a test or a person sets through the control socket ("scene ..."). Copies are thread-safe.
struct SceneParams {
    SceneLayout layout = SceneLayout::chart;
    double lux = kReferenceLux;          // illuminance on the scene (a step; see scene_lux_ramp)
    double colour_temp_k = kNeutralKelvin;
    double cast_r = 1, cast_b = 1;       // an extra colour cast on the light (multipliers)
    double ir_share = 0;                 // share of infrared in the light (0..0.99), beside the visible lux
    double object_distance_m = 10;       // distance of the chart from the lens (the chart fills the view at any distance)
    double detail = 1;                   // contrast of the scene's detail (0 flat grey .. 1 full chart)
    double backlight_ratio = 8;          // the backlit layout's window against the chart's mean grey
    double pan_deg = 0, tilt_deg = 0;    // pan/tilt head carrying the camera (pan right and tilt up positive)
    double motion = 1;                   // speed of the moving disc (0 stops it, 1 one turn in 4 s)
};
SceneParams scene_params();
// Takes every field (checked by the caller; out-of-range values are clamped). Setting `lux`
// ends a ramp; a change of `motion` keeps the disc where it is.
void scene_params_set(const SceneParams &p);
// Back to the defaults (tests).
void scene_reset();

// Light that changes over the module's clock: from the present level to `lux` in `seconds`
// (0: a step).
void scene_lux_ramp(double lux, double seconds);
// The light level at a time on the module's clock (ramps included).
double scene_lux_at(uint64_t time_ns);
// The module's clock now, as frames are stamped.
uint64_t scene_clock_ns();

struct LightColour {
    double r = 1, g = 1, b = 1;
};
// Linear RGB of a light of colour temperature `kelvin` (Planckian), normalised to (1, 1, 1) at
// kNeutralKelvin and to luminance 1.
LightColour light_colour(double kelvin);

// The light on the scene at a time: visible level relative to kReferenceLux per channel (colour
// and cast included), and the infrared beside it at the same scale.
struct SceneLight {
    double lux = kReferenceLux;
    double r = 1, g = 1, b = 1;
    double ir = 0;
};
SceneLight scene_light_at(uint64_t time_ns);

// The moving disc's turn (0..1) at a time: one turn in 4 s at motion 1.
double scene_disc_phase(uint64_t time_ns);

// What the lens lets the sensor see: the magnification over the wide end, and where the
// picture's centre points, shifted in fractions of the wide end's picture (optical axis).
struct LensView {
    double magnification = 1;
    double shift_x = 0, shift_y = 0;
};
using LensViewFn = std::function<LensView(uint64_t time_ns)>;
// The lens model sets its provider once; empty: magnification 1, no shift.
void scene_lens_view_set(LensViewFn fn);
LensView scene_lens_view(uint64_t time_ns);

// Where a sensor-picture pixel looks: scene point = (cx + (sx - sensor_w / 2) * per_px,
// cy + (sy - sensor_h / 2) * per_px), sx, sy continuous sensor-picture coordinates.
struct SceneMapping {
    double chart_w = 1920, chart_h = 1080;  // the chart in scene units
    double cx = 960, cy = 540;              // scene point at the sensor picture's centre
    double per_px = 1;                      // scene units per sensor pixel
    double sensor_w = 1920, sensor_h = 1080;
};
SceneMapping scene_mapping(uint32_t sensor_w, uint32_t sensor_h, const SceneParams &p, const LensView &lens);

}  // namespace sim
