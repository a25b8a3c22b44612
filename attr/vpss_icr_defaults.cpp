// Sample defaults of ICR: a bistable IR-cut coil on the GPIO lines, switching to night from
// about 30 dB of gain and back below 18 dB; the QT17R travel for boards that carry one.
#include "attr_lib.h"

#ifndef ATTR_ICR_DRIVER
#define ATTR_ICR_DRIVER 0  // GPIO coil
#endif

void sample_vpss_icr_attr(icr_attr_s *i)
{
    i->driver_type = ATTR_ICR_DRIVER;
    i->travel_min = 0;
    i->travel_max = 5800;
    i->home_position = 2900;  // the photo-interrupter's edge: the day slot
    i->dir_down = 0;
    i->dir_up = 1;
    i->pi_level_a = 1;  // below the edge
    i->pi_level_b = 0;
    i->gain_high_base = 300;  // gain units of 0.1 dB
    i->gain_hysteresis = 120;
    i->threshold_ref = 14;    // the middle of the host's 0..28 scale
    i->threshold_slope = 10;  // 1 dB per step
    i->pulse_ms = 80;
    i->delay_default = 6;
    i->sub_position = 1;      // night through the SUB line
}
