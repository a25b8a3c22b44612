// Defocus blur of a linear picture plane: three box passes each way (close to a Gaussian).
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim::lens {

// Blurs the w x h plane in place with a disc-like kernel of `radius` pixels (< 0.5: untouched).
// `scratch` holds at least max(w, h) floats.
void blur_plane(float *plane, uint32_t w, uint32_t h, double radius, float *scratch);

}  // namespace sim::lens
