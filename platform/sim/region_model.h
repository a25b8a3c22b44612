// Regions of the simulated module: overlays and covers attached to a video-processing channel,
// composited into that channel's pictures (so into the encoder's stream, the output and the
// snapshots). In-process views for tests.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "h264_encoder.h"  // Picture

namespace sim {

struct RegionView {
    bool exists = false, attached = false, shown = false;
    uint32_t type = 0;                 // as created (overlay-ex 3, cover-ex 2)
    uint32_t w = 0, h = 0;             // overlay size
    int32_t x = 0, y = 0;              // overlay position on the channel
    uint32_t fg_alpha = 0, bg_alpha = 0, layer = 0;
    std::array<std::pair<int32_t, int32_t>, 4> corners{};  // cover
    uint32_t colour = 0;               // cover 0xRRGGBB
    bool solid = false;
    uint64_t updates = 0;              // canvas updates so far
};
RegionView region_view(uint32_t handle);
// The overlay's canvas as last updated (what the pictures show); empty when none.
std::vector<uint16_t> region_canvas(uint32_t handle);

// Kernels of the composition (region_composite.cpp), on one picture whose planes the caller owns.
// An overlay: `words` (w x h ARGB1555) at (x, y) of the picture, clipped to it; `rows` marks the
// rows with a non-zero word (rows without one are skipped while the background alpha is 0).
void composite_overlay(Picture &pic, const uint16_t *words, const uint8_t *rows, uint32_t w, uint32_t h, int32_t x,
                       int32_t y, uint32_t fg_alpha, uint32_t bg_alpha);
// A solid convex quadrangle in 0xRRGGBB, clipped to the picture.
void composite_cover(Picture &pic, const std::array<std::pair<int32_t, int32_t>, 4> &corners, uint32_t rgb);

}  // namespace sim
