// What other models of the simulated module (the picture renderer, the encoder) read of the
// video-processing groups: the input size, the crop and each channel's output.
#pragma once

#include <array>
#include <cstdint>

#include "sensor_model.h"

namespace sim {

struct VpssGroupView {
    bool created = false;
    bool started = false;
    uint32_t max_w = 0, max_h = 0;  // the input picture size the group was created with
    bool crop_enabled = false;
    int32_t crop_x = 0, crop_y = 0;  // absolute coordinates in the input picture
    uint32_t crop_w = 0, crop_h = 0;
    bool nr_enabled = false;         // 3D noise reduction on
    uint8_t nr_strength = 0;         // its spatial strength, 0..255
};

struct VpssChnView {
    bool enabled = false;
    uint32_t width = 0, height = 0;  // output size (user mode size, else the group's size)
    bool mirror = false, flip = false;
};

VpssGroupView vpss_group(int grp);
VpssChnView vpss_channel(int grp, int chn);

// The window of the input picture that a group shows: the crop when enabled, else the whole input.
struct VpssWindow {
    int32_t x = 0, y = 0;
    uint32_t w = 0, h = 0;
};
VpssWindow vpss_window(int grp);

// What a group passes on for a frame of the video input: the live frame while the input is
// bound to it, else a frame sent to it (each once). False when it passes on nothing now.
bool vpss_group_source(int grp, const FrameInfo &live, FrameInfo &out);
// The frame a group shows now (a snapshot): like vpss_group_source, but the last sent frame
// stays shown.
bool vpss_group_shown(int grp, const FrameInfo &live, FrameInfo &out);

}  // namespace sim
