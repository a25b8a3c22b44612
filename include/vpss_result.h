// Result areas owned by the VPSS block's sub-blocks (ICR, IMAGE, GAMMA, DENOISE, SHARP, SHADING).
#pragma once

#include "qf_common.h"

struct icr_result_s {
    uint32_t icr_state;             // 2 night, 3 day, 4 day and 5 night of the mode keeping colour
    uint32_t icr_auto_mode;         // 2 automatic, 3 off, 4 automatic keeping colour at night
    uint32_t threshold;             // day/night threshold setting
    uint32_t alarm_reply;           // 2: the alarm notice is on
    uint32_t gap;                   // hysteresis gap 0..15
    uint32_t delay;                 // day-switch delay, s
    uint32_t class_threshold_1;
    uint32_t class_threshold_2;
    uint32_t class_threshold_3;
    uint32_t brightness_class;      // 0, 1 or 2
    uint32_t low_threshold_factor;  // share (of 255) taken off the low threshold
    uint32_t alt_threshold;         // setting of the second scale, at most 28
    uint32_t defog_filter;          // last defog-filter argument
    uint32_t delay_copy;
    uint32_t mean_gain;             // mean of the last eight gains; 0 while automatic is off
    uint32_t high_threshold;
    uint32_t low_threshold;
};
QF_ASSERT_SIZE(icr_result_s, 68);
QF_ASSERT_OFFSET(icr_result_s, alt_threshold, 11 * 4);
QF_ASSERT_OFFSET(icr_result_s, low_threshold, 16 * 4);
// Words other blocks read.
constexpr size_t ICR_WORD_ICR_STATE = QF_AREA_WORD(icr_result_s, icr_state);
constexpr size_t ICR_WORD_ICR_AUTO_MODE = QF_AREA_WORD(icr_result_s, icr_auto_mode);
constexpr size_t ICR_WORD_THRESHOLD = QF_AREA_WORD(icr_result_s, threshold);
constexpr size_t ICR_WORD_GAP = QF_AREA_WORD(icr_result_s, gap);
constexpr size_t ICR_WORD_DELAY = QF_AREA_WORD(icr_result_s, delay);
constexpr size_t ICR_WORD_LOW_THRESHOLD_FACTOR = QF_AREA_WORD(icr_result_s, low_threshold_factor);
constexpr size_t ICR_WORD_ALT_THRESHOLD = QF_AREA_WORD(icr_result_s, alt_threshold);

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
constexpr size_t IMAGE_WORD_PICTURE_EFFECT = QF_AREA_WORD(image_result_s, picture_effect);
constexpr size_t IMAGE_WORD_FLIP = QF_AREA_WORD(image_result_s, flip);
constexpr size_t IMAGE_WORD_MIRROR = QF_AREA_WORD(image_result_s, mirror);
constexpr size_t IMAGE_WORD_FREEZE = QF_AREA_WORD(image_result_s, freeze);
constexpr size_t IMAGE_WORD_STABILIZER = QF_AREA_WORD(image_result_s, stabilizer);
constexpr size_t IMAGE_WORD_ORIENTATION_FLAG = QF_AREA_WORD(image_result_s, orientation_flag);
constexpr size_t IMAGE_WORD_ORIENTATION_FLAG_2 = QF_AREA_WORD(image_result_s, orientation_flag_2);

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
constexpr size_t GAMMA_BYTE_GAMMA_LEVEL = QF_AREA_BYTE(gamma_result_s, gamma_level);
constexpr size_t GAMMA_BYTE_CONTRAST_LEVEL = QF_AREA_BYTE(gamma_result_s, contrast_level);
constexpr size_t GAMMA_BYTE_DEFOG = QF_AREA_BYTE(gamma_result_s, defog);
constexpr size_t GAMMA_BYTE_WD = QF_AREA_BYTE(gamma_result_s, wd);

struct denoise_result_s {
    uint8_t nr_level;  // 0..5; 0 until the first noise-reduction command
    uint8_t reserved[27];
};
QF_ASSERT_SIZE(denoise_result_s, 28);
constexpr size_t DENOISE_BYTE_NR_LEVEL = QF_AREA_BYTE(denoise_result_s, nr_level);

struct sharp_result_s {
    uint8_t sharpness_level;  // 0..15; the only byte its owner writes
    uint8_t reserved[3];
};
QF_ASSERT_SIZE(sharp_result_s, 4);
constexpr size_t SHARP_BYTE_SHARPNESS_LEVEL = QF_AREA_BYTE(sharp_result_s, sharpness_level);

struct shading_result_s {
    uint32_t shading_state;  // 2 correction on, 3 off
};
QF_ASSERT_SIZE(shading_result_s, 4);

