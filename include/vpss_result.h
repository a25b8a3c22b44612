// Result areas owned by the VPSS block's sub-blocks (ICR, IMAGE, GAMMA, DENOISE, SHARP, SHADING).
#pragma once

#include "qf_common.h"

struct icr_result_s {
    uint32_t reserved[17];  // fields come with the block that owns the area
};
QF_ASSERT_SIZE(icr_result_s, 68);

struct image_result_s {
    uint32_t reserved[8];  // fields come with the block that owns the area
};
QF_ASSERT_SIZE(image_result_s, 32);

struct gamma_result_s {
    uint32_t reserved[3];  // fields come with the block that owns the area
};
QF_ASSERT_SIZE(gamma_result_s, 12);

struct denoise_result_s {
    uint32_t reserved[7];  // fields come with the block that owns the area
};
QF_ASSERT_SIZE(denoise_result_s, 28);

struct sharp_result_s {
    uint32_t reserved[1];  // fields come with the block that owns the area
};
QF_ASSERT_SIZE(sharp_result_s, 4);

struct shading_result_s {
    uint32_t reserved[1];  // fields come with the block that owns the area
};
QF_ASSERT_SIZE(shading_result_s, 4);

