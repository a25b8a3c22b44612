// IMX265 init table, columns 3 MP at 25 and 30 frames per second. Only the rows that choose the
// mode are held; the sensor maker's other reference settings (among them the trigger rows,
// which the shutter setter rewrites) are not part of this table.
#include <cstddef>
#include <cstdint>

#include "imx_sensors.h"

const uint16_t Imx265SensornormalData[][3] = {
    {0x0201, 0xD0, 0xD0},
    {0x0202, 0xAA, 0xAA},
    {0x0210, 0xD9, 0x28},
    {0x028A, 0x00, 0x02},  // frame-rate column
    {0x028C, 0x00, 0x02},
};
const size_t Imx265SensornormalRows = sizeof Imx265SensornormalData / sizeof Imx265SensornormalData[0];
