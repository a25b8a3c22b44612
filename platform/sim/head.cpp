// The pan/tilt head that carries the camera: it turns the camera in front of the scene (the
// scene's pan and tilt) and reports its position as a PTZ controller tells it to the camera, in
// the 12-bit codes of the head-position command (4096 codes a turn; pan right and tilt up count
// up from 0, left and down count down from 4096).
#include <cmath>
#include <sstream>

#include "sim.h"
#include "scene.h"

namespace sim {
namespace {

constexpr double kCodesPerTurn = 4096;

uint32_t code_of(double deg)
{
    const long c = std::lround(deg * kCodesPerTurn / 360);
    return static_cast<uint32_t>(((c % 4096) + 4096) % 4096);
}

double deg_of(uint32_t code)
{
    const double c = code & 0xFFF;
    return (c >= 2048 ? c - kCodesPerTurn : c) * 360 / kCodesPerTurn;
}

std::string describe()
{
    const SceneParams p = scene_params();
    std::ostringstream o;
    o << "pan " << p.pan_deg << " tilt " << p.tilt_deg << " codes " << code_of(p.pan_deg) << " " << code_of(p.tilt_deg) << '\n';
    return o.str();
}

std::string head_command(const std::vector<std::string> &a)
{
    if (a.empty()) return describe();
    double pan, tilt;
    try {
        if (a.size() == 3 && a[0] == "codes") {
            pan = deg_of(static_cast<uint32_t>(std::stoul(a[1])));
            tilt = deg_of(static_cast<uint32_t>(std::stoul(a[2])));
        } else if (a.size() == 2) {
            pan = std::stod(a[0]);
            tilt = std::stod(a[1]);
        } else {
            return "error: head [PAN_DEG TILT_DEG | codes PAN TILT]";
        }
    } catch (const std::exception &) {
        return "error: head [PAN_DEG TILT_DEG | codes PAN TILT]";
    }
    if (!(std::fabs(pan) <= 80) || !(std::fabs(tilt) <= 80)) return "error: the head turns at most 80 degrees each way";
    SceneParams p = scene_params();
    p.pan_deg = pan;
    p.tilt_deg = tilt;
    scene_params_set(p);
    return describe();
}

const bool registered = [] {
    ctl_register("head",
                 "head [PAN_DEG TILT_DEG | codes PAN TILT]: the pan/tilt head's position, in degrees and in the "
                 "12-bit codes a PTZ controller sends the camera",
                 head_command);
    return true;
}();

}  // namespace
}  // namespace sim
