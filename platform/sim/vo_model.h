// What tests and other models of the simulated module read of the video output.
#pragma once

#include <cstdint>
#include <string>

#include "h264_encoder.h"  // Picture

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
    uint32_t bg_colour = 0;       // RGB888, as last set
    int32_t disp_x = 0, disp_y = 0;  // the layer's display window on the 1920 x 1080 output
    uint32_t disp_w = 0, disp_h = 0;
    int32_t chn_x = 0, chn_y = 0;    // channel 0's window on the layer's image
    uint32_t chn_w = 0, chn_h = 0;
};

VoView vo_view();

// What the output sends now, at the timing's 1920 x 1080: the background colour, and channel 0's
// picture in its window while the output carries it. False while the device is off (no signal).
bool vo_picture(Picture &out);
// "vo snapshot FILE": vo_picture written as a binary PPM; the control socket's reply.
std::string vo_snapshot(const std::string &path);

}  // namespace sim
