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

struct gamma_attr_s {
    uint32_t reserved[1474];  // fields come with the block that owns the slice
};
QF_ASSERT_SIZE(gamma_attr_s, 5896);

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
