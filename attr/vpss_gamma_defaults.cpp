// Sample tuning of GAMMA: the platform images it loads at init, the zoom-dependent curve pairs,
// DRC strengths, and brightness and contrast reductions by ISO level.
#include <cmath>
#include <cstring>

#include "attr_lib.h"

namespace {

// A display curve over 257 nodes of the 12-bit signal: a power law with a linear toe.
void curve(uint32_t *out, double gamma)
{
    for (int i = 0; i < 257; ++i) {
        const double x = i / 256.0;
        const double y = x < 0.01 ? x * 4.5 * std::pow(0.01, 1 / gamma) / 0.045 : std::pow(x, 1 / gamma);
        out[i] = static_cast<uint32_t>(std::lround(std::fmin(1.0, y) * 4095));
    }
}

// Sixteen values by ISO level, from `low` at level 0 to `high` at level 15, in a straight line.
void ramp(uint32_t *t, int low, int high)
{
    for (int i = 0; i < 16; ++i) t[i] = static_cast<uint32_t>(low + (high - low) * i / 15);
}

}  // namespace

void sample_vpss_gamma_attr(gamma_attr_s *g)
{
    // The platform gamma record: enabled, the plain 2.2 curve, user curve type.
    g->gamma_image[0] = 1;
    uint32_t base[257];
    curve(base, 2.2);
    auto *table = reinterpret_cast<uint16_t *>(&g->gamma_image[1]);
    for (int i = 0; i < 257; ++i) table[i] = static_cast<uint16_t>(base[i]);
    g->gamma_image[130] = 3;

    // DRC: enabled, manual strength; WD on compresses harder.
    for (int wd = 0; wd < 2; ++wd) {
        g->drc_image[wd][0] = 1;
        g->drc_image[wd][1] = 1;
        g->drc_image[wd][81] = g->drc_image[wd][82] = wd ? 160 : 64;
    }
    // Defog off: disabled, automatic, no strength, 16 x 16 blocks.
    g->defog_head[0] = 0;
    g->defog_head[1] = 0;
    g->defog_head[2] = 0x10100000;
    const uint32_t demosaic[8] = {1, 24, 16, 8, 64, 32, 200, 100};
    std::memcpy(g->demosaic_head, demosaic, sizeof demosaic);

    // Less compression as the gain (and with it the noise) grows.
    ramp(g->drc_strength, 96, 32);
    ramp(g->drc_strength_wd[0], 128, 64);
    ramp(g->drc_strength_wd[1], 160, 80);
    ramp(g->drc_strength_wd[2], 200, 100);

    // Wide: the plain curve; tele: a little more contrast against the haze of a long lens.
    curve(g->gamma_curves[0][0], 2.0);
    curve(g->gamma_curves[0][1], 2.2);
    curve(g->gamma_curves[1][0], 2.4);
    curve(g->gamma_curves[1][1], 2.6);

    // At high gain the picture is darkened and flattened a little to hide the noise.
    for (int i = 0; i < 16; ++i) {
        g->luma_offset[0][i] = i < 9 ? 0 : static_cast<uint32_t>(i - 8);
        g->luma_offset[1][i] = i < 9 ? 0 : static_cast<uint32_t>(i - 8);
        g->contrast_offset[i] = i < 8 ? 0 : static_cast<uint32_t>(i - 7);
    }
    g->hist_sum_max = 800;
    g->hist_floor = 100;
    g->hist_divisor = 64;
    g->hist_gain = 256;
}
