// Links between the simulated sensor, receiver, ISP, video input and frame pipeline (internal to
// the simulated module; other models use sensor_model.h).
#pragma once

#include <cstdint>

#include "sensor_model.h"

namespace sim {

// Sensor: start of a sensor frame period (latches the register groups whose delay has run out).
// Returns the state in effect for the new frame.
SensorState sensor_frame_latch();
// The sensor's reset line, driven by the receiver driver: asserting it returns the sensor to its
// power-on state.
void sensor_reset_line(bool asserted);

// The ISP loop on the calling thread (HI_MPI_ISP_Run) until the ISP exits; and its stop.
void pipeline_run();
void pipeline_stop();
// Waits for the next vertical sync; false on time-out.
bool pipeline_vd_wait(uint32_t timeout_ms);

}  // namespace sim
