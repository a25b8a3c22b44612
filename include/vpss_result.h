// Result areas owned by the VPSS block's sub-blocks (ICR, IMAGE, GAMMA, DENOISE, SHARP, SHADING).
#pragma once

#include "qf_common.h"

struct icr_result_s {
    uint32_t reserved[17];  // fields come with the block that owns the area
};
QF_ASSERT_SIZE(icr_result_s, 68);

// IMAGE: on/off words are 2 on, 3 off (0 until the first command).
struct image_result_s {
    uint32_t picture_effect;      // last effect code
    uint32_t flip;
    uint32_t mirror;
    uint32_t freeze;              // 2 frozen, 3 live
    uint32_t stabilizer;          // last stabiliser code
    uint32_t reserved;
    uint32_t orientation_flag;    // the mounting (1 inverted): moves the digital zoom's centre
    uint32_t orientation_flag_2;
};
QF_ASSERT_SIZE(image_result_s, 32);

struct gamma_result_s {
    uint8_t gamma_level;     // the selected curve
    uint8_t contrast_level;  // 0..15
    uint8_t hue_level;       // 0..14
    uint8_t defog;           // (on/off code << 4) | level
    uint8_t wd;              // 2 on, 3 off
    uint8_t wd_level;        // 0..2
    uint8_t reserved[6];
};
QF_ASSERT_SIZE(gamma_result_s, 12);
QF_ASSERT_OFFSET(gamma_result_s, defog, 3);

struct denoise_result_s {
    uint8_t nr_level;  // 0..5; 0 until the first noise-reduction command
    uint8_t reserved[27];
};
QF_ASSERT_SIZE(denoise_result_s, 28);

struct sharp_result_s {
    uint8_t sharpness_level;  // 0..15; the only byte its owner writes
    uint8_t reserved[3];
};
QF_ASSERT_SIZE(sharp_result_s, 4);

struct shading_result_s {
    uint32_t shading_state;  // 2 correction on, 3 off
};
QF_ASSERT_SIZE(shading_result_s, 4);

