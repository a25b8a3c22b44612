// The DC iris in front of the sensor: the blades follow the drive's closing a few frames late;
// its control-socket word.
#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>

#include "exposure_model.h"
#include "qf_seam.h"
#include "sim.h"

namespace sim {
namespace {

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

const bool registered = [] {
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
