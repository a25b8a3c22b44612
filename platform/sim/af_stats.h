// The ISP's focus statistics of the simulated module: per frame and per zone (15 x 17 over the
// sensor picture) the contrast of the picture the sensor saw in two bands and two directions,
// the mean luminance and the count of highlight pixels.
#pragma once

#include <cstdint>
#include <functional>

#include "mpi/mpi_isp_statistics.h"

namespace sim {

// Where the lens's motors stood at a moment (steps, fractional while they move).
struct AfLensSample {
    double zoom_step = 0, focus_step = 0;
};
// The lens model sets its provider once; without one the lens counts as in focus at the wide end.
using AfLensFn = std::function<bool(uint64_t time_ns, AfLensSample *out)>;
void af_lens_provider_set(AfLensFn fn);

// The focus statistics the ISP reports now: those of the frame whose exposure ended at the
// latest vertical sync.
void af_stats_copy(mpi_isp_af_zone_s zones[ISP_AF_ZONE_ROWS][ISP_AF_ZONE_COLUMNS]);

// What the lens sees of the object now: the focus step that brings it into focus at the present
// zoom, the defocus and the blur it makes.
struct AfFocusState {
    bool lens = false;       // a lens model answers
    double zoom_step = 0, focus_step = 0;
    double in_focus_step = 0;
    double blur_px = 0;
    uint16_t filter = 0;     // the statistics filter field the firmware set
};
AfFocusState af_focus_state();

// The filter field (bits 13 and 14 set: the low-light filter) of the statistics configuration.
uint16_t af_stats_filter();

}  // namespace sim
