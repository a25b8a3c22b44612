// The AN41908 chip model on the simulated board, and the control-socket word "lens".
#include "an41908_chip.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <mutex>
#include <sstream>

#include "exposure_model.h"
#include "history.h"
#include "lens_optics.h"
#include "qf_seam.h"
#include "scene.h"
#include "sim.h"

namespace sim::lens {
namespace {

// The driver board's lines.
constexpr int kRst[2] = {3, 0}, kVdfz[2] = {0, 0}, kVdis[2] = {0, 1};
constexpr int kZoomPi[2] = {2, 1}, kFocusPi[2] = {2, 0}, kPls1[2] = {0, 3}, kPls2[2] = {0, 2};
constexpr size_t kTraceMax = 4096;
constexpr size_t kTraceBytes = 48;  // room kept in each trace slot: 16 words, more than the init frame's 14

// Channel AB is the zoom (0x24 control, 0x25 period), CD the focus (0x29, 0x2A).
struct Channel {
    uint32_t ctrl_reg, period_reg;
    AxisGeometry geo;
    double start = 0;      // position when the present move was latched
    int sign = 0;          // +1 up (direction bit set), -1 down
    uint32_t steps = 0;
    uint64_t t0_ns = 0, step_ns = 1000;
    int stuck = -1;

    uint64_t end_ns() const { return t0_ns + steps * step_ns; }
    double done(uint64_t t) const
    {
        if (steps == 0 || t <= t0_ns) return 0;
        return std::min<double>(steps, static_cast<double>(t - t0_ns) / static_cast<double>(step_ns));
    }
    double at(uint64_t t) const { return std::clamp(start + sign * done(t), geo.stop_lo, geo.stop_hi); }
    // The step the motor has reached (whole steps; what the interrupter sees).
    double at_step(uint64_t t) const { return std::clamp(start + sign * std::floor(done(t)), geo.stop_lo, geo.stop_hi); }
    bool busy(uint64_t t) const { return steps && t < end_ns(); }
    void settle(uint64_t t)
    {
        start = at_step(t);
        steps = 0;
    }
};

struct Chip {
    std::mutex mu;
    std::array<uint16_t, 64> regs{};
    bool in_reset = false;
    int vdfz = 0, vdis = 0;
    // Powered up where it was left: at the wide end, focused on the scene's default distance.
    Channel ch[2] = {
        {0x24, 0x25, {0, LensDesign::zoom_travel, 80}, LensDesign::zoom_wide_step},
        {0x29, 0x2A, {0, LensDesign::focus_travel, 200}, std::round(lens_in_focus_step(LensDesign::zoom_wide_step, 10))},
    };
    bool busy_stuck = false;
    // Where this module's groups stand off the design: the optics act as the design's at the
    // mechanical position plus these (zoom, focus).
    double optical_offset[2] = {0, 0};
    uint64_t latches = 0, latches_while_busy = 0;
    History<SpiRecord> trace{kTraceMax, SpiRecord{0, std::vector<uint8_t>(kTraceBytes)}};
};

Chip &chip()
{
    static Chip &c = *new Chip;  // driver threads use it until the process ends
    return c;
}

Channel &channel(Chip &c, Axis a) { return c.ch[a == Axis::zoom ? 0 : 1]; }

uint64_t now() { return qf_clock_ns(); }

void latch_moves(Chip &c, uint64_t t)
{
    ++c.latches;
    for (Channel &k : c.ch) {
        if (k.busy(t)) ++c.latches_while_busy;
        k.settle(t);
        const uint16_t ctrl = c.regs[k.ctrl_reg];
        if (!(ctrl & 0x0400)) continue;  // channel disabled: the count is ignored
        k.steps = ctrl & 0xFF;
        k.sign = (ctrl & 0x0100) ? 1 : -1;
        k.step_ns = std::max<uint64_t>(c.regs[k.period_reg], 1) * 1000;
        k.t0_ns = t;
    }
}

void reset(Chip &c, uint64_t t)
{
    for (Channel &k : c.ch) k.settle(t);
    c.regs.fill(0);
}

// A lit interrupter reads 1 above its edge; a dark one (LED off) reads 0.
int pi_level(Axis a)
{
    Chip &c = chip();
    std::lock_guard lk(c.mu);
    const Channel &k = channel(c, a);
    if (k.stuck >= 0) return k.stuck;
    if (!(c.regs[k.ctrl_reg] & 0x0800)) return 0;
    return k.at_step(now()) >= k.geo.pi_edge ? 1 : 0;
}

int busy_level(Axis a)
{
    Chip &c = chip();
    std::lock_guard lk(c.mu);
    return c.busy_stuck || channel(c, a).busy(now()) ? 1 : 0;
}

class Chip41908 : public SpiChip {
public:
    explicit Chip41908(Chip &c) : c_(c) {}
    void transfer(const uint8_t *tx, uint8_t *rx, size_t len) override
    {
        Chip &c = c_;
        std::lock_guard lk(c.mu);
        c.trace.push_with([&](SpiRecord &r) {
            r.t_ns = now();
            r.bytes.assign(tx, tx + len);
        });
        if (c.in_reset) return;
        for (size_t i = 0; i + 3 <= len; i += 3) {
            const uint32_t addr = tx[i] & 0x3F;
            if (tx[i] & 0x40) {
                if (rx) rx[i + 1] = static_cast<uint8_t>(c.regs[addr] & 0xFF), rx[i + 2] = static_cast<uint8_t>(c.regs[addr] >> 8);
            } else {
                c.regs[addr] = static_cast<uint16_t>(tx[i + 1] | (tx[i + 2] << 8));
            }
        }
    }

private:
    Chip &c_;
};

std::string describe()
{
    Chip &c = chip();
    std::lock_guard lk(c.mu);
    const uint64_t t = now();
    std::ostringstream o;
    o << std::fixed << std::setprecision(1);
    const char *names[2] = {"zoom", "focus"};
    for (int i = 0; i < 2; ++i) {
        const Channel &k = c.ch[i];
        o << names[i] << " " << k.at(t) << " busy " << (c.busy_stuck || k.busy(t)) << " led " << ((c.regs[k.ctrl_reg] >> 11) & 1)
          << " pi-stuck " << k.stuck << " stops " << k.geo.stop_lo << ".." << k.geo.stop_hi << " edge " << k.geo.pi_edge << " offset " << c.optical_offset[i] << '\n';
    }
    o << "iris " << c.regs[0] << "\nreset " << c.in_reset << "\nlatches " << c.latches << "\nlatches-while-busy "
      << c.latches_while_busy << '\n';
    return o.str();
}

bool axis_of(const std::string &w, Axis *a)
{
    if (w == "zoom") return *a = Axis::zoom, true;
    if (w == "focus") return *a = Axis::focus, true;
    return false;
}

std::string ctl(const std::vector<std::string> &a)
{
    Axis axis;
    if (a.empty()) return describe();
    if (a[0] == "spi") {
        std::ostringstream o;
        for (const auto &r : spi_trace()) {
            o << r.t_ns / 1000 << std::hex;
            for (uint8_t b : r.bytes) o << ' ' << std::setw(2) << std::setfill('0') << int(b);
            o << std::dec << '\n';
        }
        return o.str();
    }
    if (a[0] == "spi-clear" && a.size() == 1) return spi_trace_clear(), std::string();
    if (a[0] == "pi-stuck" && a.size() == 3 && axis_of(a[1], &axis)) {
        if (a[2] == "off") return pi_stuck_set(axis, -1), std::string();
        if (a[2] == "0" || a[2] == "1") return pi_stuck_set(axis, a[2] == "1"), std::string();
    }
    if (a[0] == "busy-stuck" && a.size() == 2 && (a[1] == "0" || a[1] == "1")) return busy_stuck_set(a[1] == "1"), std::string();
    if (a[0] == "offset" && a.size() == 3 && axis_of(a[1], &axis)) {
        char *end = nullptr;
        const double v = std::strtod(a[2].c_str(), &end);
        if (end && *end == 0 && end != a[2].c_str() && std::isfinite(v) && std::fabs(v) <= 1000)
            return optical_offset_set(axis, v), std::string();
    }
    return "error: lens [spi | spi-clear | pi-stuck zoom|focus 0|1|off | busy-stuck 0|1 | offset zoom|focus STEPS]";
}

const bool registered = [] {
    spi_attach("/dev/spidev1.0", std::make_shared<Chip41908>(chip()));
    gpio_listen(kVdfz[0], kVdfz[1], [](int level) {
        Chip &c = chip();
        std::lock_guard lk(c.mu);
        if (level && !c.vdfz && !c.in_reset) latch_moves(c, now());
        c.vdfz = level;
    });
    gpio_listen(kVdis[0], kVdis[1], [](int level) {
        Chip &c = chip();
        uint16_t target = 0;
        bool rising;
        {
            std::lock_guard lk(c.mu);
            rising = level && !c.vdis && !c.in_reset;
            c.vdis = level;
            target = c.regs[0] & 0x3FF;
        }
        if (rising) iris_closing_set(target);
    });
    gpio_listen(kRst[0], kRst[1], [](int level) {
        Chip &c = chip();
        std::lock_guard lk(c.mu);
        c.in_reset = level == 0;
        if (c.in_reset) reset(c, now());
    });
    gpio_input_source(kZoomPi[0], kZoomPi[1], [] { return pi_level(Axis::zoom); });
    gpio_input_source(kFocusPi[0], kFocusPi[1], [] { return pi_level(Axis::focus); });
    gpio_input_source(kPls1[0], kPls1[1], [] { return busy_level(Axis::zoom); });
    gpio_input_source(kPls2[0], kPls2[1], [] { return busy_level(Axis::focus); });
    ctl_register("lens",
                 "lens [spi | spi-clear | pi-stuck zoom|focus 0|1|off | busy-stuck 0|1 | offset zoom|focus STEPS]: the zoom "
                 "and focus motor positions, busy lines, interrupter LEDs and iris of the AN41908; its SPI trace; stuck "
                 "interrupters or busy lines; where the optics stand off the design (-1000..1000 steps)",
                 ctl);
    return true;
}();

}  // namespace

AxisGeometry geometry(Axis axis)
{
    std::lock_guard lk(chip().mu);
    return channel(chip(), axis).geo;
}

double position(Axis axis, uint64_t t_ns)
{
    std::lock_guard lk(chip().mu);
    return channel(chip(), axis).at(t_ns);
}

double position_now(Axis axis) { return position(axis, now()); }

double optical_position(Axis axis, uint64_t t_ns)
{
    std::lock_guard lk(chip().mu);
    return channel(chip(), axis).at(t_ns) + chip().optical_offset[axis == Axis::zoom ? 0 : 1];
}

void optical_offset_set(Axis axis, double steps)
{
    std::lock_guard lk(chip().mu);
    chip().optical_offset[axis == Axis::zoom ? 0 : 1] = steps;
}

void position_set(Axis axis, double steps)
{
    std::lock_guard lk(chip().mu);
    Channel &k = channel(chip(), axis);
    k.steps = 0;
    k.start = std::clamp(steps, k.geo.stop_lo, k.geo.stop_hi);
}

bool busy_now(Axis axis)
{
    std::lock_guard lk(chip().mu);
    return chip().busy_stuck || channel(chip(), axis).busy(now());
}

void pi_stuck_set(Axis axis, int level)
{
    std::lock_guard lk(chip().mu);
    channel(chip(), axis).stuck = level < 0 ? -1 : (level ? 1 : 0);
}

void busy_stuck_set(bool stuck)
{
    std::lock_guard lk(chip().mu);
    chip().busy_stuck = stuck;
}

uint64_t latches_while_busy()
{
    std::lock_guard lk(chip().mu);
    return chip().latches_while_busy;
}

uint64_t latches()
{
    std::lock_guard lk(chip().mu);
    return chip().latches;
}

uint16_t reg(uint32_t addr)
{
    std::lock_guard lk(chip().mu);
    return chip().regs[addr & 0x3F];
}

std::vector<SpiRecord> spi_trace()
{
    std::lock_guard lk(chip().mu);
    return chip().trace.all();
}

void spi_trace_clear()
{
    std::lock_guard lk(chip().mu);
    chip().trace.clear();
}

// A further chip: its own register file, channel AB on its own mechanics, lines wired by the caller.
struct Instance::Impl {
    Chip c;
};

Instance::Instance(AxisGeometry geo, double start) : impl_(std::make_unique<Impl>())
{
    impl_->c.ch[0].geo = geo;
    impl_->c.ch[0].start = std::clamp(start, geo.stop_lo, geo.stop_hi);
}
Instance::~Instance() = default;

void Instance::transfer(const uint8_t *tx, uint8_t *rx, size_t len) { Chip41908(impl_->c).transfer(tx, rx, len); }

void Instance::vd(int level)
{
    std::lock_guard lk(impl_->c.mu);
    if (level && !impl_->c.vdfz && !impl_->c.in_reset) latch_moves(impl_->c, now());
    impl_->c.vdfz = level;
}

void Instance::reset_line(int level)
{
    std::lock_guard lk(impl_->c.mu);
    impl_->c.in_reset = level == 0;
    if (impl_->c.in_reset) reset(impl_->c, now());
}

double Instance::position(uint64_t t_ns)
{
    std::lock_guard lk(impl_->c.mu);
    return impl_->c.ch[0].at(t_ns);
}

bool Instance::busy(uint64_t t_ns)
{
    std::lock_guard lk(impl_->c.mu);
    return impl_->c.ch[0].busy(t_ns);
}

bool Instance::pi_lit(uint64_t t_ns)
{
    std::lock_guard lk(impl_->c.mu);
    const Channel &k = impl_->c.ch[0];
    return (impl_->c.regs[k.ctrl_reg] & 0x0800) && k.at_step(t_ns) >= k.geo.pi_edge;
}

void Instance::position_set(double steps)
{
    std::lock_guard lk(impl_->c.mu);
    Channel &k = impl_->c.ch[0];
    k.steps = 0;
    k.start = std::clamp(steps, k.geo.stop_lo, k.geo.stop_hi);
}

void Instance::stops_set(double lo, double hi)
{
    std::lock_guard lk(impl_->c.mu);
    Channel &k = impl_->c.ch[0];
    // A move under way goes on from the step it has reached, with the steps it has left.
    const uint64_t t = now();
    const uint32_t done = std::min(k.steps, static_cast<uint32_t>(k.done(t)));
    k.start = std::clamp(k.at_step(t), lo, hi);
    k.steps -= done;
    k.t0_ns += done * k.step_ns;
    k.geo.stop_lo = lo, k.geo.stop_hi = hi;
}

uint16_t Instance::reg(uint32_t addr)
{
    std::lock_guard lk(impl_->c.mu);
    return impl_->c.regs[addr & 0x3F];
}

void chip_reset_for_test()
{
    Chip &c = chip();
    std::lock_guard lk(c.mu);
    reset(c, now());
    for (Channel &k : c.ch) k.stuck = -1;
    c.busy_stuck = false;
    c.optical_offset[0] = c.optical_offset[1] = 0;
    c.latches = c.latches_while_busy = 0;
    c.trace.clear();
}

}  // namespace sim::lens
