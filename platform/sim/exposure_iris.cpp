// The DC iris in front of the sensor: the blades follow the drive's closing a few frames late;
// its control-socket word.
#include <algorithm>
#include <cmath>
#include <deque>
#include <iomanip>
#include <sstream>
#include <utility>

#include "exposure_model.h"
#include "qf_seam.h"
#include "sim.h"

namespace sim {
namespace {

// Frames whose blade position is kept: a picture rendered for the encoder this many frames
// after its own is still exposed through the iris of its frame.
constexpr size_t kPositionsKept = 256;

struct Iris {
    std::mutex mu;
    double wanted = 0, position = 0;
    std::deque<std::pair<uint64_t, double>> positions;  // frame, closing in effect through it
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
void iris_frame_advance(uint64_t frame)
{
    std::lock_guard lk(iris().mu);
    Iris &i = iris();
    const double k = 1.0 - std::exp(-1.0 / 2.5);
    i.position += (i.wanted - i.position) * k;
    if (std::fabs(i.wanted - i.position) < 0.5) i.position = i.wanted;
    i.positions.emplace_back(frame, i.position);
    if (i.positions.size() > kPositionsKept) i.positions.pop_front();
}

double iris_position()
{
    std::lock_guard lk(iris().mu);
    return iris().position;
}

namespace {

double transmission(double closing) { return closing >= 1000 ? 0 : std::pow(2.0, -10.0 * closing / 1000.0); }

}  // namespace

double iris_transmission() { return transmission(iris_position()); }

double iris_transmission_of(uint64_t frame)
{
    std::lock_guard lk(iris().mu);
    const Iris &i = iris();
    for (auto it = i.positions.rbegin(); it != i.positions.rend(); ++it)
        if (it->first == frame) return transmission(it->second);
    return transmission(i.position);
}

}  // namespace sim
