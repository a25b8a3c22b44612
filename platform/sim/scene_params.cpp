// The scene's settings: layout, light (with ramps on the module's clock), distance, detail,
// pan/tilt, motion; the lens's view of it; and the control-socket word "scene".
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <sstream>

#include "qf_seam.h"
#include "scene.h"
#include "sim.h"

namespace sim {
namespace {

struct Scene {
    std::mutex mu;
    SceneParams p;
    // Lux ramp: from `from` at t0 to p.lux at t1.
    bool ramp = false;
    double from = kReferenceLux;
    uint64_t t0 = 0, t1 = 0;
    // The disc turns phase0 + motion * (t - phase_t0) / 4 s.
    double phase0 = 0;
    uint64_t phase_t0 = 0;
    LensViewFn lens;
};

Scene &scene()
{
    static Scene &s = *new Scene;  // used by render threads until the process ends
    return s;
}

double lux_at_locked(const Scene &s, uint64_t t)
{
    if (!s.ramp || t >= s.t1) return s.p.lux;
    if (t <= s.t0) return s.from;
    double k = static_cast<double>(t - s.t0) / static_cast<double>(s.t1 - s.t0);
    return s.from + (s.p.lux - s.from) * k;
}

double phase_at_locked(const Scene &s, uint64_t t)
{
    double dt = (static_cast<double>(t) - static_cast<double>(s.phase_t0)) / 4e9;
    double ph = s.phase0 + s.p.motion * dt;
    return ph - std::floor(ph);
}

SceneParams clamped(SceneParams p)
{
    auto fin = [](double v, double lo, double hi, double dflt) { return std::isfinite(v) ? std::clamp(v, lo, hi) : dflt; };
    SceneParams d;
    p.lux = fin(p.lux, 0, 200000, d.lux);
    p.colour_temp_k = fin(p.colour_temp_k, 1700, 20000, d.colour_temp_k);
    p.cast_r = fin(p.cast_r, 0.1, 10, 1);
    p.cast_b = fin(p.cast_b, 0.1, 10, 1);
    p.ir_share = fin(p.ir_share, 0, 0.99, 0);
    p.object_distance_m = fin(p.object_distance_m, 0.01, 10000, d.object_distance_m);
    p.detail = fin(p.detail, 0, 1, 1);
    p.backlight_ratio = fin(p.backlight_ratio, 1, 1000, d.backlight_ratio);
    p.pan_deg = fin(p.pan_deg, -80, 80, 0);
    p.tilt_deg = fin(p.tilt_deg, -80, 80, 0);
    p.motion = fin(p.motion, -20, 20, 1);
    return p;
}

}  // namespace

const char *scene_layout_name(SceneLayout layout)
{
    switch (layout) {
    case SceneLayout::flat: return "flat";
    case SceneLayout::backlit: return "backlit";
    default: return "chart";
    }
}

bool scene_layout_parse(const std::string &text, SceneLayout *out)
{
    for (SceneLayout l : {SceneLayout::chart, SceneLayout::flat, SceneLayout::backlit})
        if (text == scene_layout_name(l)) {
            *out = l;
            return true;
        }
    return false;
}

uint64_t scene_clock_ns()
{
    return qf_clock_ns();  // frames are stamped with it too
}

SceneParams scene_params()
{
    Scene &s = scene();
    std::lock_guard lk(s.mu);
    return s.p;
}

void scene_params_set(const SceneParams &in)
{
    SceneParams p = clamped(in);
    const uint64_t now = scene_clock_ns();
    Scene &s = scene();
    std::lock_guard lk(s.mu);
    if (p.lux != s.p.lux) s.ramp = false;
    if (p.motion != s.p.motion) {
        s.phase0 = phase_at_locked(s, now);
        s.phase_t0 = now;
    }
    s.p = p;
}

void scene_reset()
{
    Scene &s = scene();
    std::lock_guard lk(s.mu);
    s.p = SceneParams{};
    s.ramp = false;
    s.phase0 = 0;
    s.phase_t0 = 0;
}

void scene_lux_ramp(double lux, double seconds)
{
    const uint64_t now = scene_clock_ns();
    lux = std::isfinite(lux) ? std::clamp(lux, 0.0, 200000.0) : kReferenceLux;
    Scene &s = scene();
    std::lock_guard lk(s.mu);
    s.from = lux_at_locked(s, now);
    s.p.lux = lux;
    s.ramp = std::isfinite(seconds) && seconds > 0;
    s.t0 = now;
    s.t1 = now + static_cast<uint64_t>(std::min(seconds, 1e6) * 1e9);
}

double scene_lux_at(uint64_t time_ns)
{
    Scene &s = scene();
    std::lock_guard lk(s.mu);
    return lux_at_locked(s, time_ns);
}

double scene_disc_phase(uint64_t time_ns)
{
    Scene &s = scene();
    std::lock_guard lk(s.mu);
    return phase_at_locked(s, time_ns);
}

SceneLight scene_light_at(uint64_t time_ns)
{
    SceneParams p;
    double lux;
    {
        Scene &s = scene();
        std::lock_guard lk(s.mu);
        p = s.p;
        lux = lux_at_locked(s, time_ns);
    }
    const LightColour c = light_colour(p.colour_temp_k);
    const double level = lux / kReferenceLux;
    SceneLight l;
    l.lux = lux;
    l.r = level * c.r * p.cast_r;
    l.g = level * c.g;
    l.b = level * c.b * p.cast_b;
    l.ir = level * p.ir_share / (1 - p.ir_share);
    return l;
}

void scene_lens_view_set(LensViewFn fn)
{
    Scene &s = scene();
    std::lock_guard lk(s.mu);
    s.lens = std::move(fn);
}

LensView scene_lens_view(uint64_t time_ns)
{
    LensViewFn fn;
    {
        Scene &s = scene();
        std::lock_guard lk(s.mu);
        fn = s.lens;
    }
    LensView v;
    if (fn) v = fn(time_ns);
    if (!std::isfinite(v.magnification) || v.magnification < 0.01) v.magnification = 1;
    if (!std::isfinite(v.shift_x)) v.shift_x = 0;
    if (!std::isfinite(v.shift_y)) v.shift_y = 0;
    return v;
}

SceneMapping scene_mapping(uint32_t sensor_w, uint32_t sensor_h, const SceneParams &p, const LensView &lens)
{
    SceneMapping m;
    m.sensor_w = sensor_w ? sensor_w : 1920;
    m.sensor_h = sensor_h ? sensor_h : 1080;
    m.chart_h = 1080;
    m.chart_w = 1080 * m.sensor_w / m.sensor_h;
    const double mag = lens.magnification > 0 ? lens.magnification : 1;
    m.per_px = m.chart_h / m.sensor_h / mag;
    // Focal length at the wide end in scene units: a pan of a turns the view by f * tan(a).
    const double f = m.chart_w / 2 / std::tan(kWideFieldDeg / 2 * M_PI / 180);
    m.cx = m.chart_w / 2 + lens.shift_x * m.chart_w + f * std::tan(p.pan_deg * M_PI / 180);
    m.cy = m.chart_h / 2 + lens.shift_y * m.chart_h - f * std::tan(p.tilt_deg * M_PI / 180);
    return m;
}

// ---- control socket ----------------------------------------------------------------------------
namespace {

constexpr const char *kSceneUsage =
    "scene [layout chart|flat|backlit] [lux L] [ramp L SECONDS] [ct K] [cast R B] [ir SHARE] [distance M] "
    "[detail D] [backlight RATIO] [pan DEG] [tilt DEG] [motion X] [reset]: the scene in front of the camera";

std::string scene_text()
{
    const uint64_t now = scene_clock_ns();
    SceneParams p = scene_params();
    LensView lens = scene_lens_view(now);
    std::ostringstream o;
    o << "layout " << scene_layout_name(p.layout) << '\n'
      << "lux " << p.lux << '\n'
      << "lux_now " << scene_lux_at(now) << '\n'
      << "ct " << p.colour_temp_k << '\n'
      << "cast " << p.cast_r << ' ' << p.cast_b << '\n'
      << "ir " << p.ir_share << '\n'
      << "distance " << p.object_distance_m << '\n'
      << "detail " << p.detail << '\n'
      << "backlight " << p.backlight_ratio << '\n'
      << "pan " << p.pan_deg << '\n'
      << "tilt " << p.tilt_deg << '\n'
      << "motion " << p.motion << '\n'
      << "magnification " << lens.magnification << '\n';
    return o.str();
}

bool number(const std::string &s, double lo, double hi, double *out)
{
    if (s.empty()) return false;
    char *end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (!end || *end || !std::isfinite(v) || v < lo || v > hi) return false;
    *out = v;
    return true;
}

std::string scene_command(const std::vector<std::string> &a)
{
    if (a.empty()) return scene_text();
    SceneParams p = scene_params();
    bool reset = false, ramp = false, step = false;
    double ramp_lux = 0, ramp_s = 0;
    struct Field {
        const char *key;
        double *v;
        double lo, hi;
    };
    const Field fields[] = {
        {"lux", &p.lux, 0, 200000},         {"ct", &p.colour_temp_k, 1700, 20000},
        {"ir", &p.ir_share, 0, 0.99},       {"distance", &p.object_distance_m, 0.01, 10000},
        {"detail", &p.detail, 0, 1},        {"backlight", &p.backlight_ratio, 1, 1000},
        {"pan", &p.pan_deg, -80, 80},       {"tilt", &p.tilt_deg, -80, 80},
        {"motion", &p.motion, -20, 20},
    };
    for (size_t i = 0; i < a.size();) {
        const std::string &k = a[i];
        auto arg = [&](size_t n) { return i + n < a.size() ? a[i + n] : std::string(); };
        if (k == "reset") {
            reset = true;
            p = SceneParams{};
            i += 1;
            continue;
        }
        if (k == "layout") {
            if (!scene_layout_parse(arg(1), &p.layout)) return "error: layout is chart, flat or backlit";
            i += 2;
            continue;
        }
        if (k == "cast") {
            if (!number(arg(1), 0.1, 10, &p.cast_r) || !number(arg(2), 0.1, 10, &p.cast_b))
                return "error: cast R B, each 0.1..10";
            i += 3;
            continue;
        }
        if (k == "ramp") {
            if (!number(arg(1), 0, 200000, &ramp_lux) || !number(arg(2), 0, 1e6, &ramp_s))
                return "error: ramp LUX SECONDS (lux 0..200000, seconds 0..1000000)";
            ramp = true;
            i += 3;
            continue;
        }
        const Field *f = nullptr;
        for (const Field &x : fields)
            if (k == x.key) f = &x;
        if (!f) return "error: unknown scene setting '" + k + "'; " + kSceneUsage;
        if (!number(arg(1), f->lo, f->hi, f->v)) {
            std::ostringstream o;
            o << "error: " << k << " takes a number " << f->lo << ".." << f->hi;
            return o.str();
        }
        if (k == "lux") step = true;
        i += 2;
    }
    if (reset) scene_reset();
    scene_params_set(p);
    if (step) scene_lux_ramp(p.lux, 0);
    if (ramp) scene_lux_ramp(ramp_lux, ramp_s);
    return "";
}

const bool registered = [] {
    ctl_register("scene", kSceneUsage, scene_command);
    return true;
}();

}  // namespace
}  // namespace sim
