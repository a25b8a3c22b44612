// What the blocks read of the sensor table (isp/sensors: one driver row per sensor type).
#pragma once

#include <cstdint>

// The pixels on each side of the 1920 x 1080 window that the video input takes out of a 1080p
// sensor's picture (moved there by the centre-cross calibration); {0, 0} for a sensor whose video
// input takes the attribute set's own rectangle, and for a type without a driver.
struct sensor_margins_s {
    uint16_t x, y;
};
sensor_margins_s qf_sensor_half_margins(uint32_t sensor_type);
