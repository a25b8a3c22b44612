// The blur kernel: running sums along rows and columns, edges held at the border value.
#include "lens_blur.h"

#include <algorithm>
#include <cmath>

namespace sim::lens {
namespace {

// One box pass of half-width r over n samples spaced `stride` apart.
void box(float *p, size_t n, size_t stride, int r, float *tmp)
{
    if (r <= 0 || n < 2) return;
    const auto last = static_cast<long>(n) - 1;
    auto at = [&](long i) { return p[static_cast<size_t>(std::clamp(i, 0L, last)) * stride]; };
    double sum = 0;
    for (long i = -r; i <= r; ++i) sum += at(i);
    const double k = 1.0 / (2 * r + 1);
    for (long i = 0; i <= last; ++i) {
        tmp[i] = static_cast<float>(sum * k);
        sum += at(i + r + 1) - at(i - r);
    }
    for (size_t i = 0; i < n; ++i) p[i * stride] = tmp[i];
}

}  // namespace

void blur_plane(float *plane, uint32_t w, uint32_t h, double radius, float *scratch)
{
    if (radius < 0.5 || w == 0 || h == 0) return;
    // Three boxes of half-width r have the spread of a disc of radius about 1.4 r... take the
    // disc's standard deviation (radius / 2) for theirs: 3 r (r + 1) / 3 = (radius / 2)^2.
    const double s2 = radius * radius / 4;
    const int r = std::max(1, static_cast<int>(std::lround((-1 + std::sqrt(1 + 4 * s2)) / 2)));
    for (int pass = 0; pass < 3; ++pass) {
        for (uint32_t y = 0; y < h; ++y) box(plane + static_cast<size_t>(y) * w, w, 1, r, scratch);
        for (uint32_t x = 0; x < w; ++x) box(plane + x, h, w, r, scratch);
    }
}

}  // namespace sim::lens
