// IMX290 init tables. Only the rows that choose the mode are held; the sensor maker's other
// reference settings for these modes are not part of this table.
#include <cstddef>
#include <cstdint>

#include "imx_sensors.h"

// Linear, columns 25, 30, 50, 60 frames per second.
const uint16_t Imx290SensornormalData[][5] = {
    {0x0209, 0x02, 0x02, 0x01, 0x01},  // frame-rate select
    {0x020C, 0x00, 0x00, 0x00, 0x00},  // no frame interleaving (leaves a WDR mode)
    {0x0218, 0x65, 0x65, 0x65, 0x65},  // frame length 1125 lines
    {0x0219, 0x04, 0x04, 0x04, 0x04},
    {0x021C, 0xA0, 0x30, 0x50, 0x98},  // line length 5280, 4400, 2640, 2200 clocks
    {0x021D, 0x14, 0x11, 0x0A, 0x08},
    {0x0200, 0x00, 0x00, 0x00, 0x00},  // out of standby
};
const size_t Imx290SensornormalRows = sizeof Imx290SensornormalData / sizeof Imx290SensornormalData[0];

// Two-frame interleaved WDR, columns 25, 30.
const uint16_t Imx290SensorTwoData[][3] = {
    {0x0209, 0x01, 0x01},  // frame-rate select
    {0x020C, 0x11, 0x11},  // two-frame interleaving
    {0x0218, 0x65, 0x65},  // frame length 1125 lines per sub-frame
    {0x0219, 0x04, 0x04},
    {0x021C, 0x50, 0x98},  // line length 2640, 2200 clocks
    {0x021D, 0x0A, 0x08},
    {0x0220, 0x02, 0x02},  // short-frame shutter
    {0x0230, 0x0B, 0x0B},  // short-frame read-out start
};
const size_t Imx290SensorTwoRows = sizeof Imx290SensorTwoData / sizeof Imx290SensorTwoData[0];
