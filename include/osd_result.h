// Result areas owned by the OSD block's sub-blocks (TITLE, MENU, PRIVACYMASK).
#pragma once

#include "qf_common.h"

struct title_result_s {
    uint32_t reserved[272];  // fields come with the block that owns the area
};
QF_ASSERT_SIZE(title_result_s, 1088);

struct menu_result_s {
    uint32_t reserved[2];  // fields come with the block that owns the area
};
QF_ASSERT_SIZE(menu_result_s, 8);

struct privacymask_result_s {
    uint32_t reserved[183];  // fields come with the block that owns the area
};
QF_ASSERT_SIZE(privacymask_result_s, 732);

