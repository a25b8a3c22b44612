// The scene's layouts painted onto a working picture (scene_chart.cpp).
#pragma once

#include <cstdint>

#include "scene.h"
#include "scene_raster.h"

namespace sim {

// What stays while nothing moves: the chart, the wall around it, the window of the backlit
// layout; or the flat field.
void scene_paint_static(Raster &ras, const SceneParams &p, const SceneMapping &m);
// What moves: the disc (at `phase` of its turn) and the frame counter.
void scene_paint_moving(Raster &ras, const SceneParams &p, const SceneMapping &m, double phase, uint64_t frame);

}  // namespace sim
