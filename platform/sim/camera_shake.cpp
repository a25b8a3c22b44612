// Camera shake: two slow sine swings (yaw and pitch) at a settable amplitude and frequency.
#include "camera_shake.h"

#include <cmath>
#include <mutex>
#include <sstream>

#include "sim.h"

namespace sim {
namespace {

struct Shake {
    std::mutex mu;
    ShakeParams p;
};

Shake &sh()
{
    static Shake &s = *new Shake;  // never destroyed: platform threads use it until the process ends
    return s;
}

constexpr double kTwoPi = 6.283185307179586;

const bool registered = [] {
    ctl_register("shake", "shake [AMPLITUDE_PX [FREQUENCY_HZ]]: the camera shaking on its mount (0 still)",
                 [](const std::vector<std::string> &a) -> std::string {
                     ShakeParams p = shake_params();
                     if (!a.empty()) {
                         p.amplitude_px = std::stod(a[0]);
                         if (a.size() > 1) p.frequency_hz = std::stod(a[1]);
                         if (!(p.amplitude_px >= 0 && p.amplitude_px <= 200 && p.frequency_hz > 0 && p.frequency_hz <= 30))
                             return "error: AMPLITUDE_PX 0..200, FREQUENCY_HZ 0..30";
                         shake_params_set(p);
                         return "";
                     }
                     std::ostringstream o;
                     o << "amplitude " << p.amplitude_px << " frequency " << p.frequency_hz << '\n';
                     return o.str();
                 });
    return true;
}();

}  // namespace

ShakeParams shake_params()
{
    std::lock_guard lk(sh().mu);
    return sh().p;
}

void shake_params_set(const ShakeParams &p)
{
    std::lock_guard lk(sh().mu);
    sh().p = p;
}

void shake_offset(uint64_t t_ns, double &dx, double &dy)
{
    ShakeParams p = shake_params();
    const double t = static_cast<double>(t_ns) / 1e9, w = kTwoPi * p.frequency_hz;
    dx = p.amplitude_px * std::sin(w * t);
    dy = 0.6 * p.amplitude_px * std::sin(1.3 * w * t + 1.0);
}

void shake_rates(uint64_t t_ns, double &wx, double &wy, double &wz)
{
    ShakeParams p = shake_params();
    const double t = static_cast<double>(t_ns) / 1e9, w = kTwoPi * p.frequency_hz;
    // Yaw moves the picture sideways, pitch up and down.
    wy = p.amplitude_px * w * std::cos(w * t) / kShakePixelsPerRadian;
    wx = 0.6 * p.amplitude_px * 1.3 * w * std::cos(1.3 * w * t + 1.0) / kShakePixelsPerRadian;
    wz = 0;
}

}  // namespace sim
