// The picture chain's per-pixel loops on raw planes (the callers own the sizes).
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim::kernel {

// dst = src x k.
void multiply(const float *src, float k, float *dst, size_t n);
// dst = luminance of (r, g, b) x k.
void luma(const float *r, const float *g, const float *b, float k, float *dst, size_t n);
// Each value clipped to 0..1 (NaN to 0) and looked up in t[0..size].
void table(float *p, size_t n, const float *t, int size);
// The sRGB curve on a value clipped to 0..1 (NaN to 0).
float srgb(float v);
// Display RGB 0..1 to BT.601 limited-range Y, U and V, one sample each per pixel.
void to_yuv(const float *r, const float *g, const float *b, size_t n, uint8_t *y, uint8_t *u, uint8_t *v);
// Bilinear, with mirror and flip (dst is dw x dh).
void scale_plane(const uint8_t *src, uint32_t sw, uint32_t sh, uint8_t *dst, uint32_t dw, uint32_t dh, bool mirror, bool flip);

}  // namespace sim::kernel
