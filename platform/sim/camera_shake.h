// The camera shaking on its mount (a pole in the wind, a vehicle), and what the stabilisation
// makes of it: the picture's displacement in sensor pixels over time.
#pragma once

#include <cstdint>

namespace sim {

// Camera shake set over the control socket ("shake AMPLITUDE_PX FREQUENCY_HZ"; 0 stops it).
struct ShakeParams {
    double amplitude_px = 0;  // of the horizontal swing; the vertical one is 0.6 of it
    double frequency_hz = 2;
};
ShakeParams shake_params();
void shake_params_set(const ShakeParams &p);

// The picture's displacement at a time on the module's clock (ns), in sensor pixels.
void shake_offset(uint64_t t_ns, double &dx, double &dy);
// The camera's angular rates at that time (radians per second): x pitch, y yaw, z roll.
void shake_rates(uint64_t t_ns, double &wx, double &wy, double &wz);
// Sensor pixels per radian of camera turn (the lens's focal length in pixels).
constexpr double kShakePixelsPerRadian = 1663.0;

// The stabilisation's view of the picture: how far it moves the output window against the
// shake at time t (its estimate of the displacement), and the share of the picture it crops
// away to have room for that. Zero and 1 while stabilisation is off.
struct DisView {
    bool on = false;
    double est_dx = 0, est_dy = 0;  // estimated displacement, sensor pixels
    double keep = 1;                // share of the picture's width and height shown
    uint64_t t_ns = 0;              // the time the estimate belongs to
};
DisView dis_view(uint64_t t_ns);

}  // namespace sim
