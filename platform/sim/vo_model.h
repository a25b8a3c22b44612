// What tests and other models of the simulated module read of the video output.
#pragma once

#include <cstdint>

namespace sim {

struct VoView {
    bool dev_enabled = false;
    uint32_t intf_type = 0, intf_sync = 0;  // as last set
    uint32_t timing_fps = 0;                // frame rate of the timing, 0 for an unknown code
    bool layer_enabled = false;
    uint32_t layer_fps = 0;
    uint32_t image_w = 0, image_h = 0;
    bool chn_enabled = false;
    bool bound = false;         // video-processing group 0 channel 0 feeds the output channel
    bool showing = false;       // the output carries the picture (else the background colour)
    uint64_t frames = 0;          // frames sent on the output (picture or background)
    uint64_t picture_frames = 0;  // of these, frames that carried the picture
};

VoView vo_view();

}  // namespace sim
