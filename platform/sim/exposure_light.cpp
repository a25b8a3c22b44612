// The light on the simulated scene (level, steps and ramps on the module's clock, the layout the
// statistics see) and the DC iris in front of the sensor, with their control-socket words.
#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>

#include "exposure_model.h"
#include "qf_seam.h"
#include "sim.h"

namespace sim {
namespace {

struct Light {
    std::mutex mu;
    double from = 400, to = 400;     // lux
    uint64_t t0 = 0, t1 = 0;         // ramp on the module's clock (ns)
    LightLayout layout = LightLayout::chart;
    double flat_reflectance = 0.18;
    double backlight_ratio = 8;
};

Light &light()
{
    // Never destroyed: the ISP threads read it until the process ends.
    static Light &l = *new Light;
    return l;
}

struct Iris {
    std::mutex mu;
    double wanted = 0, position = 0;
    uint64_t frame = 0;
};

Iris &iris()
{
    static Iris &i = *new Iris;
    return i;
}

// Now on the module's clock, which the frames carry.
uint64_t module_now_ns() { return qf_clock_ns(); }

double level_locked(const Light &l, uint64_t t)
{
    if (t >= l.t1 || l.t1 <= l.t0) return l.to;
    if (t <= l.t0) return l.from;
    // Light changes geometrically: a ramp over decades looks even.
    const double a = static_cast<double>(t - l.t0) / static_cast<double>(l.t1 - l.t0);
    if (l.from > 0 && l.to > 0) return l.from * std::pow(l.to / l.from, a);
    return l.from + (l.to - l.from) * a;
}

const char *layout_name(LightLayout l) { return l == LightLayout::flat ? "flat" : l == LightLayout::backlit ? "backlit" : "chart"; }

const bool registered = [] {
    ctl_register("light", "light [LUX [SECONDS]]: the scene's light, a step or a ramp over SECONDS", [](const std::vector<std::string> &a) {
        if (a.size() > 2) return std::string("error: light [LUX [SECONDS]]");
        if (!a.empty()) {
            double lux, s = 0;
            try {
                lux = std::stod(a[0]);
                if (a.size() == 2) s = std::stod(a[1]);
            } catch (...) {
                return std::string("error: light LUX [SECONDS] takes numbers");
            }
            if (!(lux >= 0 && lux <= 1e6) || !(s >= 0 && s <= 3600)) return std::string("error: LUX 0..1000000, SECONDS 0..3600");
            exposure_light_ramp(lux, s);
        }
        std::ostringstream o;
        o << std::fixed << std::setprecision(3) << exposure_light_at(module_now_ns()) << '\n';
        return o.str();
    });
    ctl_register("light-layout", "light-layout [chart|flat|backlit] [RATIO]: what the exposure statistics see", [](const std::vector<std::string> &a) {
        if (a.size() > 2) return std::string("error: light-layout [chart|flat|backlit] [RATIO]");
        if (!a.empty()) {
            if (a[0] == "chart")
                exposure_layout_set(LightLayout::chart);
            else if (a[0] == "flat")
                exposure_layout_set(LightLayout::flat);
            else if (a[0] == "backlit")
                exposure_layout_set(LightLayout::backlit);
            else
                return std::string("error: layout chart, flat or backlit");
            if (a.size() == 2) {
                double r;
                try {
                    r = std::stod(a[1]);
                } catch (...) {
                    return std::string("error: RATIO is a number");
                }
                if (!(r >= 1 && r <= 1000)) return std::string("error: RATIO 1..1000");
                exposure_backlight_ratio_set(r);
            }
        }
        return std::string(layout_name(exposure_layout())) + '\n';
    });
    ctl_register("iris", "iris: the DC iris's closing asked for and in effect, and its transmission", [](const std::vector<std::string> &) {
        std::ostringstream o;
        {
            std::lock_guard lk(iris().mu);
            o << std::fixed << std::setprecision(1) << "wanted " << iris().wanted << "\nposition " << iris().position;
        }
        o << std::setprecision(4) << "\ntransmission " << iris_transmission() << '\n';
        return o.str();
    });
    return true;
}();

}  // namespace

void exposure_light_ramp(double lux, double seconds)
{
    lux = std::max(0.0, lux);
    const uint64_t now = module_now_ns();
    Light &l = light();
    std::lock_guard lk(l.mu);
    l.from = level_locked(l, now);
    l.to = lux;
    l.t0 = now;
    l.t1 = now + static_cast<uint64_t>(std::max(0.0, seconds) * 1e9);
    journal("light", std::to_string(lux) + " lux in " + std::to_string(seconds) + " s", 0);
}

double exposure_light_at(uint64_t time_ns)
{
    std::lock_guard lk(light().mu);
    return level_locked(light(), time_ns);
}

void exposure_layout_set(LightLayout layout)
{
    std::lock_guard lk(light().mu);
    light().layout = layout;
}

LightLayout exposure_layout()
{
    std::lock_guard lk(light().mu);
    return light().layout;
}

void exposure_flat_reflectance_set(double r)
{
    std::lock_guard lk(light().mu);
    light().flat_reflectance = std::clamp(r, 0.0, 1.0);
}

double exposure_flat_reflectance()
{
    std::lock_guard lk(light().mu);
    return light().flat_reflectance;
}

void exposure_backlight_ratio_set(double ratio)
{
    std::lock_guard lk(light().mu);
    light().backlight_ratio = std::max(1.0, ratio);
}

double exposure_backlight_ratio()
{
    std::lock_guard lk(light().mu);
    return light().backlight_ratio;
}

void iris_closing_set(uint32_t closing)
{
    std::lock_guard lk(iris().mu);
    iris().wanted = std::min<uint32_t>(closing, 1000);
}

// Once per produced frame: the blades move a share of the way (time constant 2.5 frames).
void iris_frame_advance()
{
    std::lock_guard lk(iris().mu);
    Iris &i = iris();
    const double k = 1.0 - std::exp(-1.0 / 2.5);
    i.position += (i.wanted - i.position) * k;
    if (std::fabs(i.wanted - i.position) < 0.5) i.position = i.wanted;
    ++i.frame;
}

double iris_position()
{
    std::lock_guard lk(iris().mu);
    return iris().position;
}

double iris_transmission()
{
    const double p = iris_position();
    if (p >= 1000) return 0;
    return std::pow(2.0, -10.0 * p / 1000.0);
}

}  // namespace sim
