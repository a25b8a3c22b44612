// The VO block's attribute record: the plain concatenation of its children's slices.
#pragma once

#include "qf_common.h"

struct scaler_attr_s {
    uint32_t reserved[3];  // fields come with the block that owns the slice
};
QF_ASSERT_SIZE(scaler_attr_s, 12);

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
