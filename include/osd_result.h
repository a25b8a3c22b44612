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

struct menu_result_s {
    uint32_t menu_state;  // 1 shown, 2 hidden
    uint32_t reserved;
};
QF_ASSERT_SIZE(menu_result_s, 8);

struct privacymask_result_s {
    uint32_t reserved[183];  // fields come with the block that owns the area
};
QF_ASSERT_SIZE(privacymask_result_s, 732);

