// Result areas owned by the VO block's sub-blocks (SCALER, VOUT, VENC).
#pragma once

#include "qf_common.h"

struct scaler_result_s {
    uint32_t reserved[6];  // fields come with the block that owns the area
};
QF_ASSERT_SIZE(scaler_result_s, 24);

// The video output's format: 1920x1080 once the output is up, and the visca_video_format code
// of its timing.
struct vout_result_s {
    uint32_t width;
    uint32_t height;
    uint32_t output_format;
};
QF_ASSERT_SIZE(vout_result_s, 12);

// The encoder's area: never written, so it reads 0.
struct venc_result_s {
    uint32_t word;
};
QF_ASSERT_SIZE(venc_result_s, 4);

