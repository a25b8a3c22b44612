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

// The centre-cross calibration, four slots by frame rate (25, 30, 50, 60 frames per second);
// the same 80 bytes, little-endian, are the file PM_CENTRE_FILE. The privacy masks write it; the
// video input's capture window and the digital zoom's centre point read it too.
constexpr uint32_t PM_CENTRE_SLOTS = 4;
struct pm_centre_data_s {
    uint32_t x_offset[PM_CENTRE_SLOTS];     // pixels from the picture centre to the saved cross
    uint32_t y_offset[PM_CENTRE_SLOTS];
    uint32_t x_side[PM_CENTRE_SLOTS];       // 0 the cross was left of the centre, 1 right of or on it
    uint32_t y_side[PM_CENTRE_SLOTS];       // 1 the cross was above the centre, 0 below or on it
    uint32_t mirror_flip[PM_CENTRE_SLOTS];  // mirror (bit 0) and flip (bit 1) of the channel when saved
};
QF_ASSERT_SIZE(pm_centre_data_s, 80);
constexpr char PM_CENTRE_FILE[] = "/qf/fac/privacymask.txt";
// The farthest the cross moves from the picture centre on either axis, in pixels: a saved offset
// beyond it is no calibration the cross could have made.
constexpr uint32_t PM_CENTRE_OFFSET_LIMIT = 128;

// The calibration slot of a frame rate, -1 for a rate that has none. Every reader of the file
// takes its slot here, so a rate added here reaches them all.
constexpr int pm_centre_slot(uint32_t frame_rate)
{
    switch (frame_rate) {
    case 25: return 0;
    case 30: return 1;
    case 50: return 2;
    case 60: return 3;
    default: return -1;
    }
}

constexpr uint32_t PM_ZOOM_POINTS = 57, PM_PAN_LIMIT_POINTS = 12;

// The lens tables of the privacy masks (the product's, angles in 1/4096 degree) and the centre
// calibration.
struct privacymask_attr_s {
    uint32_t zoom_list[PM_ZOOM_POINTS];          // zoom positions, ascending
    uint32_t h_field_angle[PM_ZOOM_POINTS];      // half field angles at those positions
    uint32_t v_field_angle[PM_ZOOM_POINTS];
    uint32_t v_size_factor[PM_ZOOM_POINTS];      // a mask's pixel size is proportional to them
    uint32_t h_size_factor[PM_ZOOM_POINTS];
    uint32_t pan_limit_tilt[PM_PAN_LIMIT_POINTS];  // tilt angles, ascending
    uint32_t pan_limit[PM_PAN_LIMIT_POINTS];       // pan half-widths at those tilts
    pm_centre_data_s centre;
};
QF_ASSERT_SIZE(privacymask_attr_s, 1316);
QF_ASSERT_OFFSET(privacymask_attr_s, h_field_angle, 57 * 4);
QF_ASSERT_OFFSET(privacymask_attr_s, pan_limit_tilt, 285 * 4);
QF_ASSERT_OFFSET(privacymask_attr_s, centre, 309 * 4);

struct osd_attr_s {
    title_attr_s title;
    menu_attr_s menu;
    privacymask_attr_s privacymask;
};
QF_ASSERT_SIZE(osd_attr_s, 1612);
