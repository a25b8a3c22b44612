// Sample tuning of the defect-pixel correction (the DPC slice of the ISP record): the factory
// calibration looks for hot pixels from threshold 64 and takes 1 to 200 of them within 200
// frames; the dynamic correction grows stronger (steeper, lower threshold) as the gain rises,
// a little gentler with WDR, whose short frame hides fewer defects.
#include <cstring>

#include "attr_lib.h"

#ifndef ATTR_SENSOR
#define ATTR_SENSOR 1  // IMX385
#endif

void sample_isp_dpc_attr(dpc_attr_s *dpc)
{
    std::memset(dpc, 0, sizeof *dpc);
    constexpr uint32_t kGainMax = ATTR_SENSOR == 2 || ATTR_SENSOR == 5 ? 160 : 480;
    const uint32_t calib[7] = {1, 1, 0, 64, 200, 1, 200};
    std::memcpy(dpc->calib, calib, sizeof calib);
    dpc->dyn_enable = 1;
    dpc->dyn_slope = 64;
    dpc->dyn_thresh = 96;
    dpc->dyn_line_thresh = 32;
    dpc->dyn_hp_thresh = 16;
    dpc->dyn_blend = 64;
    dpc->static_enable = 1;
    dpc->show = 0;
    for (uint32_t i = 0; i < 16; ++i) {
        dpc->dpc_gain_knot[i] = i * kGainMax / 15;
        dpc->dpc_slope_table[0][i] = 48 + i * 8;   // WDR on
        dpc->dpc_slope_table[1][i] = 64 + i * 10;  // WDR off
        dpc->dpc_thresh_table[0][i] = 112 - i * 4;
        dpc->dpc_thresh_table[1][i] = 96 - i * 5;
    }
}
