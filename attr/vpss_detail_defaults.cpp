// Sample tuning of DENOISE and SHARP: 3D noise reduction growing and sharpening falling with the
// ISO level.
#include <cstring>

#include "attr_lib.h"

namespace {

void ramp(uint32_t *t, int low, int high)
{
    for (int i = 0; i < 16; ++i) t[i] = static_cast<uint32_t>(low + (high - low) * i / 15);
}

void fill(uint32_t *t, uint32_t v)
{
    for (int i = 0; i < 16; ++i) t[i] = v;
}

}  // namespace

void sample_vpss_denoise_attr(denoise_attr_s *d, const uint32_t iso_knots[16])
{
    std::memcpy(d->iso_knots, iso_knots, sizeof d->iso_knots);
    fill(d->nrs_b4, 0x20);
    fill(d->nrs_b8, 0xaa);
    fill(d->nrs_b9, 0xaa);
    fill(d->nrs_b10, 0x8c);
    fill(d->nrs_b11, 0x8c);
    ramp(d->nrs_h12[0], 100, 400);
    ramp(d->nrs_h12[1], 120, 450);
    ramp(d->nrs_h16[0], 80, 300);
    ramp(d->nrs_h16[1], 100, 350);
    fill(d->nrs_b18, 0x10);
    fill(d->nrs_b19, 0x82);
    ramp(d->nrs_b20[0], 64, 200);
    ramp(d->nrs_b20[1], 80, 220);
    ramp(d->nrs_n23, 4, 10);
    ramp(d->nrs_n24, 4, 10);
    const uint32_t nr2d[7] = {1, 1, 32, 16, 16, 8, 0};
    std::memcpy(d->nr2d_head, nr2d, sizeof nr2d);
}

void sample_vpss_sharp_attr(sharp_attr_s *s, const uint32_t iso_knots[16])
{
    s->bayer_head[0] = 1;
    s->bayer_head[1] = 0;
    s->bayer_head[2] = 1;
    std::memcpy(s->iso_knots, iso_knots, sizeof s->iso_knots);
    ramp(s->bayer_b12, 120, 40);
    ramp(s->bayer_b13, 100, 30);
    ramp(s->bayer_h14, 200, 600);
    s->yuv_head[0] = 1;
    s->yuv_head[1] = 1;
    ramp(s->yuv_w8, 64, 24);
    ramp(s->yuv_b12, 48, 16);
    ramp(s->yuv_b13, 40, 12);
    ramp(s->yuv_b14, 32, 16);
    ramp(s->yuv_b15, 32, 16);
}
