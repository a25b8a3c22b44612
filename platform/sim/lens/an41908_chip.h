// The lens of the simulated module: an AN41908 lens-motor driver on "/dev/spidev1.0" (its
// registers, reset, moves latched by the VDFZ pulse and stepped at the programmed period on the
// module's clock, busy lines, photo-interrupters lit by their LEDs, the DC iris latched by VDIS)
// driving the zoom and focus groups between their mechanical stops.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim::lens {

enum class Axis { zoom, focus };

// The mechanics of one group, in motor steps of the optical design (lens_optics.h).
struct AxisGeometry {
    double stop_lo, stop_hi;  // mechanical stops: steps beyond them are lost
    double pi_edge;           // the interrupter reads lit at and above this position
};
AxisGeometry geometry(Axis axis);

// Where a group stands at the module's time `t_ns` (fractional while it moves), and setting it
// (the power-up position; tests).
double position(Axis axis, uint64_t t_ns);
double position_now(Axis axis);
void position_set(Axis axis, double steps);
// Whether the channel's step pulses are still running.
bool busy_now(Axis axis);

// Faults: an interrupter that reads `level` whatever the group does (-1: none); busy lines stuck
// set.
void pi_stuck_set(Axis axis, int level);
void busy_stuck_set(bool stuck);

// Move latches that came while a channel was still stepping (the driver must wait for idle).
uint64_t latches_while_busy();
// VDFZ latches taken so far.
uint64_t latches();

// Register file (16 bits each) and every SPI transfer seen, oldest first (bounded).
uint16_t reg(uint32_t addr);
struct SpiRecord {
    uint64_t t_ns;
    std::vector<uint8_t> bytes;
};
std::vector<SpiRecord> spi_trace();
void spi_trace_clear();

// Back to power-up: registers cleared, nothing moving, no faults, the trace emptied (tests).
void chip_reset_for_test();

}  // namespace sim::lens
