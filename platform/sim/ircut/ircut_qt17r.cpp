// The QT17R filter changer: a carrier of three slots (clear, IR-cut, defog) moved by a stepper
// behind its own AN41908 on "/dev/spidev2.0". The board wires the chip select to GPIO1_5 (active
// high: a frame with it low never reaches the chip), the vertical drive to GPIO2_4, the reset to
// GPIO3_1, and brings back the busy line on GPIO2_6 (low while the motor steps) and the
// photo-interrupter on GPIO1_0 (1 below its edge, 0 at and above it).
#include <atomic>
#include <cmath>
#include <memory>
#include <sstream>

#include "ircut.h"
#include "lens/an41908_chip.h"
#include "qf_seam.h"
#include "sim.h"

namespace sim {
namespace {

constexpr int kCs[2] = {1, 5}, kVd[2] = {2, 4}, kReset[2] = {3, 1}, kBusy[2] = {2, 6}, kPi[2] = {1, 0};
// Stops just beyond the firmware's travel of 0..5800; the interrupter's edge at the day slot.
constexpr lens::AxisGeometry kGeometry{-40, 5840, kQt17rDaySlot};
// Powered up where it was last left: the day slot.
constexpr double kStart = kQt17rDaySlot;

struct Model {
    lens::Instance chip{kGeometry, kStart};
    std::atomic<bool> jammed{false}, busy_stuck{false};
};

Model &m()
{
    static Model &s = *new Model;  // GPIO and SPI listeners call it until the process ends
    return s;
}

class Qt17rBus : public SpiChip {
public:
    void transfer(const uint8_t *tx, uint8_t *rx, size_t len) override
    {
        if (gpio_level(kCs[0], kCs[1]) == 1) m().chip.transfer(tx, rx, len);
    }
};

int busy_line()
{
    return m().busy_stuck.load() || m().chip.busy(qf_clock_ns()) ? 0 : 1;
}

int pi_line() { return m().chip.pi_lit(qf_clock_ns()) ? 0 : 1; }

const bool registered = [] {
    spi_attach("/dev/spidev2.0", std::make_shared<Qt17rBus>());
    gpio_listen(kVd[0], kVd[1], [](int level) { m().chip.vd(level); });
    gpio_listen(kReset[0], kReset[1], [](int level) { m().chip.reset_line(level); });
    gpio_input_source(kBusy[0], kBusy[1], busy_line);
    gpio_input_source(kPi[0], kPi[1], pi_line);
    return true;
}();

}  // namespace

double qt17r_position() { return m().chip.position(qf_clock_ns()); }

void qt17r_position_set(double steps) { m().chip.position_set(steps); }

void qt17r_jam(bool jammed)
{
    Model &md = m();
    md.jammed = jammed;
    if (jammed) {
        const double at = std::round(md.chip.position(qf_clock_ns()));
        md.chip.stops_set(at, at);
    } else {
        md.chip.stops_set(kGeometry.stop_lo, kGeometry.stop_hi);
    }
}

void qt17r_busy_stick(bool stuck) { m().busy_stuck = stuck; }

void qt17r_faults_clear()
{
    qt17r_jam(false);
    qt17r_busy_stick(false);
}

uint16_t qt17r_reg(uint32_t addr) { return m().chip.reg(addr); }

IrcutPath qt17r_path()
{
    const double at = qt17r_position();
    IrcutPath p;
    if (std::fabs(at - kQt17rDaySlot) <= kQt17rSlotHalfWidth) {
        p.slot = "ircut";
    } else if (std::fabs(at - kQt17rNightSlot) <= kQt17rSlotHalfWidth) {
        p.slot = "clear";
        p.ir_passes = true;
    } else if (std::fabs(at - kQt17rDefogSlot) <= kQt17rSlotHalfWidth) {
        p.slot = "defog";
        p.ir_passes = true;
        p.r = kDefogR, p.g = kDefogG, p.b = kDefogB;
    } else {
        // The carrier's frame between two slots holds back most of the light.
        p.slot = "between";
        p.r = p.g = p.b = 0.2f;
    }
    return p;
}

std::string qt17r_report()
{
    Model &md = m();
    const uint64_t t = qf_clock_ns();
    std::ostringstream o;
    o << "qt17r " << std::lround(md.chip.position(t)) << "\nqt17r-busy " << (busy_line() == 0 ? 1 : 0) << "\nqt17r-pi " << pi_line()
      << "\nqt17r-jammed " << (md.jammed.load() ? 1 : 0) << "\nqt17r-busy-stuck " << (md.busy_stuck.load() ? 1 : 0) << '\n';
    return o.str();
}

}  // namespace sim
