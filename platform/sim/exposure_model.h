// Exposure physics of the simulated module: the DC iris, and what the sensor makes of the
// scene's light with the integration and gain its registers hold (each with its latch delay,
// sensor_model.h), as the picture chain's exposure stage. Per produced frame the ISP meters the
// exposed statistics picture into a histogram, weighted by the zone weights the exposure library
// handed back for the previous frame, and calls the registered exposure library with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sensor_model.h"

namespace sim {

// The light on the scene (its level, steps, ramps and layout) is the scene's (scene.h).

// ---- the DC iris --------------------------------------------------------------------------------
// The closing the iris drive asks for, 0 (open) .. 1000 (closed). The blades follow with a lag of
// a few frames; transmission 2^(-10 x position / 1000), none when fully closed.
void iris_closing_set(uint32_t closing);
double iris_position();      // closing in effect now
double iris_transmission();  // of the position in effect now
// Of the position in effect through produced frame `frame` (as iris_frame_advance left it);
// the position now for a frame not yet advanced or long gone.
double iris_transmission_of(uint64_t frame);
// The blades' move during produced frame `frame` (the ISP's frame step calls it).
void iris_frame_advance(uint64_t frame);

// ---- one frame's exposure ---------------------------------------------------------------------
// Signal relative to the sensor's full scale = reflectance x `scale` (before noise and clipping);
// the picture chain's relative radiance (lux / kReferenceLux x reflectance) x `factor`.
struct FrameExposure {
    bool exposed = false;   // the frame carries a sensor's timing (else the chain passes the scene as it is)
    double factor = 1;      // on the chain's relative radiance, long / linear frame
    double lux = 0;
    double t_s = 0;         // integration of the (long) frame
    double t_short_s = 0;   // WDR short frame
    double gain = 1;        // linear, high conversion gain included
    double iris = 1;        // transmission
    double scale = 0;       // long / linear frame
    double scale_short = 0; // WDR short frame
    double noise = 0;       // standard deviation relative to full scale
};
FrameExposure exposure_of(const FrameInfo &f);

// ---- what the ISP meters ------------------------------------------------------------------------
constexpr int kAeZoneRows = 15, kAeZoneColumns = 17;
constexpr uint32_t kAeHistEntries = 1024;
// The histogram of a frame (0..255 linear or WDR short frame, 256..511 WDR long frame): each
// pixel of the frame's statistics picture (picture.h) counted as often as its zone's weight.
// Values are the ISP's 8-bit statistics of the luminance after its tone curve. `mean` receives
// the unweighted mean value of the (long) frame.
void exposure_histogram(const FrameInfo &f, const uint8_t weights[kAeZoneRows][kAeZoneColumns], uint32_t hist[kAeHistEntries],
                        double *mean = nullptr);

// ---- the ISP's exposure library -------------------------------------------------------------------
struct AeFrame {
    uint64_t frame = 0;
    uint64_t time_ns = 0;
    double lux = 0, t_ms = 0, gain_db = 0, iris = 1;
    uint32_t vmax = 0, lines = 0;
    double fps = 0;
    bool shutter_error = false;  // the shutter register at or past the frame length
    bool hcg = false;
    double mean = 0;             // the picture's mean statistics value
    uint32_t int_time_us = 0, iso = 0;  // as the library returned them
};
struct AeLibView {
    bool registered = false;
    std::string name;
    uint64_t runs = 0;
    uint32_t iso = 0, int_time_us[4] = {};
    uint8_t weights[kAeZoneRows][kAeZoneColumns] = {};  // in use for the next frame
};
AeLibView ae_lib_view();
// The last `n` frames the library ran on (at most 10000 are kept).
std::vector<AeFrame> ae_trace(size_t n = 10000);
void ae_trace_clear();

}  // namespace sim
