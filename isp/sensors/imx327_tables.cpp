// IMX327 init tables. Only the rows that choose the mode are held; the sensor maker's other
// reference settings for these modes are not part of this table.
#include <cstddef>
#include <cstdint>

#include "imx_sensors.h"

// Linear, columns 25, 30, 50, 60 frames per second.
const uint16_t Imx327SensornormalData[][5] = {
    {0x3009, 0x02, 0x02, 0x01, 0x01},  // frame-rate select
    {0x300C, 0x00, 0x00, 0x00, 0x00},  // no frame interleaving (leaves a WDR mode)
    {0x3018, 0x65, 0x65, 0x65, 0x65},  // frame length 1125 lines
    {0x3019, 0x04, 0x04, 0x04, 0x04},
    {0x301C, 0xA0, 0x30, 0x50, 0x98},  // line length 5280, 4400, 2640, 2200 clocks
    {0x301D, 0x14, 0x11, 0x0A, 0x08},
    {0x3000, 0x00, 0x00, 0x00, 0x00},  // out of standby
};
const size_t Imx327SensornormalRows = sizeof Imx327SensornormalData / sizeof Imx327SensornormalData[0];

// Two-frame interleaved WDR, columns 25, 30.
const uint16_t Imx327SensorTwoData[][3] = {
    {0x3009, 0x01, 0x01},  // frame-rate select
    {0x300C, 0x11, 0x11},  // two-frame interleaving
    {0x3018, 0x65, 0x65},  // frame length 1125 lines per sub-frame
    {0x3019, 0x04, 0x04},
    {0x301C, 0x50, 0x98},  // line length 2640, 2200 clocks
    {0x301D, 0x0A, 0x08},
    {0x3020, 0x20, 0x20},  // short-frame shutter
    {0x3024, 0xC9, 0xC9},  // long-frame shutter 0x7C9
    {0x3025, 0x07, 0x07},
    {0x3030, 0x35, 0x35},  // short-frame read-out start
    {0x3000, 0x00, 0x00},  // out of standby, as the linear table ends
};
const size_t Imx327SensorTwoRows = sizeof Imx327SensorTwoData / sizeof Imx327SensorTwoData[0];
