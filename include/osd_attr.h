// The OSD block's attribute record: the plain concatenation of its children's slices.
#pragma once

#include "qf_common.h"

// The zoom readout's table: ascending optical zoom positions at which the shown ratio steps up by
// one (used while its first entry is 0; otherwise the ratio is linear in the count).
struct title_attr_s {
    uint32_t count;  // entries used, at most 50
    uint32_t unused;
    uint32_t zoom_table[50];
};
QF_ASSERT_SIZE(title_attr_s, 208);

struct menu_attr_s {
    uint32_t video_format[21];  // visca_video_format codes the VIDEO page offers, in offer order
    uint32_t count;             // entries used, at most 21
};
QF_ASSERT_SIZE(menu_attr_s, 88);

struct privacymask_attr_s {
    uint32_t reserved[329];  // fields come with the block that owns the slice
};
QF_ASSERT_SIZE(privacymask_attr_s, 1316);

struct osd_attr_s {
    title_attr_s title;
    menu_attr_s menu;
    privacymask_attr_s privacymask;
};
QF_ASSERT_SIZE(osd_attr_s, 1612);
