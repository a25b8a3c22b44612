// The VPSS block's attribute record: the plain concatenation of its children's slices.
#pragma once

#include "qf_common.h"

struct icr_attr_s {
    uint32_t reserved[16];  // fields come with the block that owns the slice
};
QF_ASSERT_SIZE(icr_attr_s, 64);

struct image_attr_s {
    uint32_t reserved[5];  // fields come with the block that owns the slice
};
QF_ASSERT_SIZE(image_attr_s, 20);

// GAMMA's slice; the VPSS block reads its ISO knots for the ISO level.
struct gamma_attr_s {
    uint32_t gamma_image[131];        // image of the platform gamma attribute (524 bytes)
    uint32_t drc_image[2][83];        // images of the platform DRC attribute, WD off and WD on
    uint32_t defog_head[3];           // first words of the platform defog attribute (defog off)
    uint32_t demosaic_head[8];        // first words of the platform demosaic attribute
    uint32_t iso_knots[16];           // ISO values bounding the ISO levels
    uint32_t drc_strength[16];        // DRC strength by ISO level, WD off
    uint32_t drc_strength_wd[3][16];  // DRC strength by ISO level, per WD level
    uint32_t reserved[6];
    uint32_t gamma_curves[2][2][257];  // WD off and on: tele curve, then wide curve, 0..4095
    uint32_t luma_offset[2][16];       // brightness reduction by ISO level, WD off and on
    uint32_t contrast_offset[16];      // contrast reduction by ISO level
    uint32_t hist_sum_max;
    uint32_t hist_floor;
    uint32_t hist_divisor;
    uint32_t hist_gain;
};
QF_ASSERT_SIZE(gamma_attr_s, 5896);
QF_ASSERT_OFFSET(gamma_attr_s, drc_image, 131 * 4);
QF_ASSERT_OFFSET(gamma_attr_s, defog_head, 297 * 4);
QF_ASSERT_OFFSET(gamma_attr_s, iso_knots, 308 * 4);
QF_ASSERT_OFFSET(gamma_attr_s, drc_strength_wd, 340 * 4);
QF_ASSERT_OFFSET(gamma_attr_s, gamma_curves, 394 * 4);
QF_ASSERT_OFFSET(gamma_attr_s, luma_offset, 1422 * 4);
QF_ASSERT_OFFSET(gamma_attr_s, contrast_offset, 1454 * 4);
QF_ASSERT_OFFSET(gamma_attr_s, hist_gain, 1473 * 4);

struct denoise_attr_s {
    uint32_t reserved[423];  // fields come with the block that owns the slice
};
QF_ASSERT_SIZE(denoise_attr_s, 1692);

struct sharp_attr_s {
    uint32_t reserved[437];  // fields come with the block that owns the slice
};
QF_ASSERT_SIZE(sharp_attr_s, 1748);

struct shading_attr_s {
    uint32_t reserved[3079];  // fields come with the block that owns the slice
};
QF_ASSERT_SIZE(shading_attr_s, 12316);

struct vpss_attr_s {
    icr_attr_s icr;
    image_attr_s image;
    gamma_attr_s gamma;
    denoise_attr_s denoise;
    sharp_attr_s sharp;
    shading_attr_s shading;
};
QF_ASSERT_SIZE(vpss_attr_s, 21736);
QF_ASSERT_OFFSET(vpss_attr_s, shading, 21736 - 12316);
