// Result areas owned by the OSD block's sub-blocks (TITLE, MENU, PRIVACYMASK).
#pragma once

#include "qf_common.h"

// TITLE: title lines (0 to 10) and the status display. Set masks: bit n for line n.
struct title_result_s {
    uint32_t display_mode;       // status display: 2 on, 3 off
    uint32_t lines_on;           // bit n: line n switched on
    uint32_t set1_bits;          // line received its attributes
    uint32_t set2_bits;          // ... characters 1 to 10
    uint32_t set3_bits;          // ... characters 11 to 20
    uint32_t h_position[11];     // command bytes as received
    uint32_t colour[11];
    uint32_t blink[11];
    uint32_t chars_1_10[11][10]; // title codes as received (0x1B after a clear)
    uint32_t chars_11_20[11][10];
    uint32_t row_offset[11];
    uint32_t reserved_1;
    uint32_t zoom_ratio_style;   // 0 table, 1 and 2 linear
    uint32_t reserved_2;
};
QF_ASSERT_SIZE(title_result_s, 1088);
QF_ASSERT_OFFSET(title_result_s, h_position, 20);
QF_ASSERT_OFFSET(title_result_s, chars_1_10, 152);
QF_ASSERT_OFFSET(title_result_s, row_offset, 1032);
QF_ASSERT_OFFSET(title_result_s, zoom_ratio_style, 1080);
// Words other blocks read.
constexpr size_t TITLE_WORD_DISPLAY_MODE = QF_AREA_WORD(title_result_s, display_mode);
constexpr size_t TITLE_WORD_LINES_ON = QF_AREA_WORD(title_result_s, lines_on);

struct menu_result_s {
    uint32_t menu_state;  // 1 shown, 2 hidden
    uint32_t reserved;
};
QF_ASSERT_SIZE(menu_result_s, 8);
constexpr size_t MENU_WORD_MENU_STATE = QF_AREA_WORD(menu_result_s, menu_state);

// PRIVACYMASK: the mask commands as received (codes), what the last placement showed, the
// centre calibration and the field angles at the present zoom. Published on every OSD tick.
struct privacymask_result_s {
    uint32_t mask_set_bits;   // bit m: mask m set by 76 or 7B (cleared by 6F)
    uint32_t colour_select;   // last 78
    uint32_t colour_a;
    uint32_t colour_b;
    uint32_t display_bits;    // last 77
    uint32_t pan;             // last 79, 12-bit codes
    uint32_t tilt;
    uint32_t mask_width[24];  // size codes of 76 and 6F
    uint32_t mask_height[24];
    uint32_t ptz_pan[24];     // codes of 7B
    uint32_t ptz_tilt[24];
    uint32_t ptz_zoom[24];
    uint32_t ni_x[8];         // 6F: signed positions widened with their sign, size codes
    uint32_t ni_y[8];
    uint32_t ni_width[8];
    uint32_t ni_height[8];
    uint32_t reserved;
    uint32_t shown_bits;      // mask bits of the masks in cover slots after the last placement
    uint32_t centre_y_offset[4];
    uint32_t centre_x_offset[4];
    uint32_t centre_y_sign[4];
    uint32_t centre_x_sign[4];
    uint32_t mirror_flip_at_save[4];
    uint32_t h_field_angle;   // at the present zoom, 1/4096 degree
    uint32_t v_field_angle;
};
QF_ASSERT_SIZE(privacymask_result_s, 732);
QF_ASSERT_OFFSET(privacymask_result_s, mask_width, 7 * 4);
QF_ASSERT_OFFSET(privacymask_result_s, ni_x, 127 * 4);
QF_ASSERT_OFFSET(privacymask_result_s, shown_bits, 160 * 4);
QF_ASSERT_OFFSET(privacymask_result_s, centre_y_offset, 161 * 4);
QF_ASSERT_OFFSET(privacymask_result_s, h_field_angle, 181 * 4);

