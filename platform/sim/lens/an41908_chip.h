// The lens of the simulated module: an AN41908 lens-motor driver on "/dev/spidev1.0" (its
// registers, reset, moves latched by the VDFZ pulse and stepped at the programmed period on the
// module's clock, busy lines, photo-interrupters lit by their LEDs, the DC iris latched by VDIS)
// driving the zoom and focus groups between their mechanical stops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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
// Where the optics act as the design's (lens_optics.h): the mechanical position plus the module's
// offset, as a lens whose groups sit off their interrupters by a few steps; 0 by default.
double optical_position(Axis axis, uint64_t t_ns);
void optical_offset_set(Axis axis, double steps);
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

// A further AN41908 on another bus (the QT17R filter changer's): its own register file, channel AB
// (0x24/0x25) stepping one motor between `geo`'s stops; the board wires its lines to these calls.
class Instance {
public:
    Instance(AxisGeometry geo, double start);
    ~Instance();
    void transfer(const uint8_t *tx, uint8_t *rx, size_t len);
    void vd(int level);          // a rising edge latches channel AB's move
    void reset_line(int level);  // low holds the chip in reset
    double position(uint64_t t_ns);
    bool busy(uint64_t t_ns);
    bool pi_lit(uint64_t t_ns);  // LED on (0x24 bit 11) and at or above the edge
    void position_set(double steps);
    void stops_set(double lo, double hi);
    uint16_t reg(uint32_t addr);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Back to power-up: registers cleared, nothing moving, no faults, the trace emptied (tests).
void chip_reset_for_test();

}  // namespace sim::lens
