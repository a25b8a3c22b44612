// The IR-cut mechanism of the simulated module and what it does to the light. Two kinds can be
// fitted: bistable coils (the IR-cut filter on lines 2.3 ADD / 2.2 SUB, and a defog filter on
// 3.4 ADD / 1.1 SUB; the GPIO and VB83N drivers drive them), or the QT17R filter changer, a
// stepper behind its own AN41908 on "/dev/spidev2.0" carrying a clear slot, the IR-cut filter
// and a defog filter. With the IR-cut filter out of the light path the sensor takes the scene's
// infrared on all three colours: the picture brightens and washes towards a pink-grey, and the
// firmware's colour-off makes it monochrome.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

enum class IrcutFit { coil, qt17r };

// One pulse on a coil line, as the coil saw it.
struct IrcutPulse {
    uint64_t t_us = 0;      // rising edge, module clock
    uint64_t width_us = 0;
    std::string line;       // "ircut.add", "ircut.sub", "defog.add", "defog.sub"
    bool moved = false;     // the pulse switched the coil
    bool shorted = false;   // both lines of the coil were high together
};

struct IrcutState {
    IrcutFit fit = IrcutFit::coil;
    bool ircut_in = true;       // the IR-cut filter in the light path
    bool defog_in = false;      // the defog filter in the light path
    bool coil_stuck = false;    // the coils' armatures do not move
    uint32_t min_pulse_ms = 20; // the shortest pulse that switches a coil
    uint64_t shorts = 0;        // pulses with both lines of a coil high
    std::vector<IrcutPulse> pulses;  // oldest first (bounded)
};

IrcutState ircut_state();
// Which mechanism the board carries (also QF_SIM_IRCUT=coil|qt17r at start).
void ircut_fit(IrcutFit fit);
// Coils back to filter in, defog out, no pulses, nothing stuck (tests); the QT17R's faults off.
void ircut_reset();
// The fitted mechanism does not move (coil armatures, or the QT17R carrier).
void ircut_coil_stick(bool stuck);
// Transmission of the light path now: per colour, and whether infrared passes.
struct IrcutPath {
    float r = 1, g = 1, b = 1;
    bool ir_passes = false;
    std::string slot;  // "ircut", "clear", "defog", "clear+defog", "ircut+defog", "between"
};
IrcutPath ircut_path();

// A defog filter is a long-pass glass: red and infrared through, blue and most green held back.
constexpr float kDefogR = 0.85f, kDefogG = 0.45f, kDefogB = 0.15f;

// The QT17R model's side (ircut_qt17r.cpp): the carrier's slots (centres in motor steps; a slot
// is in the light path within the half width of its centre), the slot in the light path at the
// carrier's position, the carrier set where a test wants it, and its faults.
constexpr double kQt17rNightSlot = 180, kQt17rDaySlot = 2900, kQt17rDefogSlot = 5620, kQt17rSlotHalfWidth = 500;
IrcutPath qt17r_path();
std::string qt17r_report();
double qt17r_position();
void qt17r_position_set(double steps);
void qt17r_jam(bool jammed);        // the carrier is held: the motor's steps are lost
void qt17r_busy_stick(bool stuck);  // the chip's busy line stays low
void qt17r_faults_clear();
uint16_t qt17r_reg(uint32_t addr);

}  // namespace sim
