// Result areas owned by the VO block's sub-blocks (SCALER, VOUT, VENC).
#pragma once

#include "qf_common.h"

struct scaler_result_s {
    uint32_t reserved[6];  // fields come with the block that owns the area
};
QF_ASSERT_SIZE(scaler_result_s, 24);

struct vout_result_s {
    uint32_t reserved[3];  // fields come with the block that owns the area
};
QF_ASSERT_SIZE(vout_result_s, 12);

struct venc_result_s {
    uint32_t reserved[1];  // fields come with the block that owns the area
};
QF_ASSERT_SIZE(venc_result_s, 4);

