// The fastest the lens can make a full zoom, wide to tele (the span of the zoom-tracking curves,
// which VISCA's 0 to 4000 covers): every step at the AN41908 driver's shortest step period. The
// zoom benchmarks set their full-zoom times beside this one figure.
#pragma once

#include <string>

#include "isp/af/an41908.h"
#include "lens_optics.h"

namespace qfb {

constexpr int kFullZoomSteps = sim::LensDesign::zoom_tele_step - sim::LensDesign::zoom_wide_step;
constexpr double kFullZoomCeilingMs = kFullZoomSteps * static_cast<double>(AN41908_PERIOD_MIN) / 1000.0;

// The peer's name in the table.
inline std::string full_zoom_ceiling_peer()
{
    return "AN41908 every step at " + std::to_string(AN41908_PERIOD_MIN) + " us";
}

}  // namespace qfb
