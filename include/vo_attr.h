// The VO block's attribute record: the plain concatenation of its children's slices.
#pragma once

#include "qf_common.h"

// The digital zoom's slice.
struct scaler_attr_s {
    uint32_t max_ratio;  // the maximum zoom ratio, 2 to 12 (also rewritten by commands)
    uint32_t stored;     // kept and given back only
    uint32_t base_zoom;  // the base zoom in percent (100: none)
};
QF_ASSERT_SIZE(scaler_attr_s, 12);
QF_ASSERT_OFFSET(scaler_attr_s, base_zoom, 8);

struct vout_attr_s {
    uint32_t reserved[2];  // fields come with the block that owns the slice
};
QF_ASSERT_SIZE(vout_attr_s, 8);

// The encoder's slice: stored and given back, never read.
struct venc_attr_s {
    uint32_t word;
};
QF_ASSERT_SIZE(venc_attr_s, 4);

struct vo_attr_s {
    scaler_attr_s scaler;
    vout_attr_s vout;
    venc_attr_s venc;
};
QF_ASSERT_SIZE(vo_attr_s, 24);
