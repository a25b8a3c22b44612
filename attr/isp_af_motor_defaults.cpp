// Sample lens-motor record of the module's zoom lens (lens_optics.h): the motor limits just
// inside the mechanical stops; the homing references, where the homing's last 4-step approach
// stops from the parked lens, 4 steps below the photo-interrupter edges (80 zoom, 200 focus) near
// the wide and far ends, so the count is where the groups stand; the AN41908's direction bit set
// toward larger positions, lit interrupters reading 1 above their edges, no factory offsets.
#include "attr_lib.h"
#include "lens_optics.h"

using sim::LensDesign;

void sample_isp_motor_attr(motor_attr_s *m)
{
    uint32_t *w = m->au32Word;
    w[3] = 10;                              // zoom minimum
    w[4] = LensDesign::zoom_travel - 10;    // zoom maximum
    w[5] = 76;                              // zoom: where homing counts from
    w[6] = 10;                              // focus minimum
    w[7] = LensDesign::focus_travel - 10;   // focus maximum
    w[8] = 196;                             // focus: where homing counts from
    w[9] = 0, w[10] = 1;                    // zoom down, up
    w[11] = 0, w[12] = 1;                   // zoom interrupter below, above its edge
    w[13] = 0, w[14] = 1;                   // focus down, up
    w[15] = 0, w[16] = 1;                   // focus interrupter below, above its edge
    w[17] = 0, w[18] = 0;                   // focus and zoom offsets
    w[21] = 0;                              // AN41908
}
