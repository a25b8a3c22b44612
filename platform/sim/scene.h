// The test scene in front of the simulated camera and the renderer that turns it into the
// pictures of video-processing channel 0: a chart with fine detail (grid, Siemens star,
// resolution wedges, ruler), colour and grey patches, corner markers that show mirror and
// flip, a disc that moves on an ellipse and a frame counter, all carried through the group's
// crop and the channel's scaling.
#pragma once

#include <cstdint>
#include <memory>

#include "h264_encoder.h"

namespace sim {

// The static chart at the size of the input picture (cached by size).
std::shared_ptr<const Picture> scene_chart(uint32_t w, uint32_t h);

// The moving disc at time t (seconds): centre and radius in input-picture pixels.
struct SceneDisc {
    double x = 0, y = 0, r = 0;
};
SceneDisc scene_disc(uint32_t w, uint32_t h, double t_s);

// What a rendered frame shows.
struct RenderView {
    uint32_t scene_w = 1920, scene_h = 1080;  // input picture size
    int32_t x = 0, y = 0;                     // window of the input picture (the crop)
    uint32_t w = 1920, h = 1080;
    bool mirror = false, flip = false;
    uint64_t frame = 0;                       // shown by the counter
    double t_s = 0;                           // moves the disc
};

// Renders into `out`, whose size (w, h, even) is the channel's output size.
void render_frame(const RenderView &view, Picture &out);

// BT.601 limited-range conversion used by the chart.
struct Yuv {
    uint8_t y, u, v;
};
Yuv rgb_to_yuv(uint8_t r, uint8_t g, uint8_t b);

}  // namespace sim
