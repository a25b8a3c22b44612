// The ISP block's attribute record: the plain concatenation of its children's slices.
#pragma once

#include "qf_common.h"

// MIPI receiver slice: two receiver records; words 123 and 124 are the picture width and height
// of the second (wide-dynamic-range) record, from which start-up sizes the video-buffer pool.
struct mipi_attr_s {
    uint32_t au32Word[237];
};
QF_ASSERT_SIZE(mipi_attr_s, 948);
constexpr int MIPI_ATTR_WORD_WIDTH = 123, MIPI_ATTR_WORD_HEIGHT = 124;

struct sns_attr_s {
    uint32_t reserved[7];  // fields come with the block that owns the slice
};
QF_ASSERT_SIZE(sns_attr_s, 28);

struct totalvi_attr_s {
    uint32_t reserved[54];  // fields come with the block that owns the slice
};
QF_ASSERT_SIZE(totalvi_attr_s, 216);

struct ae_attr_s {
    uint32_t reserved[89];  // fields come with the block that owns the slice
};
QF_ASSERT_SIZE(ae_attr_s, 356);

// Lens motor slice at the head of the AF slice; words 17 and 18 are the focus and zoom offsets
// that the factory lens-offset file overlays at start-up.
struct motor_attr_s {
    uint32_t au32Word[23];
};
QF_ASSERT_SIZE(motor_attr_s, 92);
constexpr int MOTOR_ATTR_WORD_FOCUS_OFFSET = 17, MOTOR_ATTR_WORD_ZOOM_OFFSET = 18;

struct autofocus_attr_s {
    uint32_t reserved[132];
};
QF_ASSERT_SIZE(autofocus_attr_s, 528);

// The zoom-tracking curve record stays in the attribute library's memory for the life of the
// process; the AF slice points at it.
struct zoomtrack_curve_s;

struct af_attr_s {
    motor_attr_s motor;
    autofocus_attr_s autofocus;
    zoomtrack_curve_s *pst_curve;
};
QF_ASSERT_SIZE_32(af_attr_s, 624);

struct awb_attr_s {
    uint32_t reserved[5543];  // fields come with the block that owns the slice
};
QF_ASSERT_SIZE(awb_attr_s, 22172);

struct dpc_attr_s {
    uint32_t reserved[95];  // fields come with the block that owns the slice
};
QF_ASSERT_SIZE(dpc_attr_s, 380);

struct isp_attr_s {
    mipi_attr_s mipi;
    sns_attr_s sns;
    totalvi_attr_s vi;
    ae_attr_s ae;
    af_attr_s af;
    awb_attr_s awb;
    dpc_attr_s dpc;
};
QF_ASSERT_SIZE_32(isp_attr_s, 24724);
QF_ASSERT_OFFSET(isp_attr_s, sns, 948);
QF_ASSERT_OFFSET(isp_attr_s, vi, 976);
QF_ASSERT_OFFSET(isp_attr_s, ae, 1192);
QF_ASSERT_OFFSET_32(isp_attr_s, af, 1548);
QF_ASSERT_OFFSET_32(isp_attr_s, awb, 2172);
QF_ASSERT_OFFSET_32(isp_attr_s, dpc, 24344);
