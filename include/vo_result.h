// Result areas owned by the VO block's sub-blocks (SCALER, VOUT, VENC).
#pragma once

#include "qf_common.h"

// The digital zoom's area: its mode and switch as last commanded (0 until a command sets them),
// the window's position on the two VISCA scales, the whole zoom factor and the last maximum.
struct scaler_result_s {
    uint32_t dzoom_mode;         // dzoom_mode_code
    uint32_t dzoom_enable;       // onoff_code
    uint32_t separate_position;  // 0..0xEB
    uint32_t combined_position;  // digital part of the combined scale, 0..0x3AC0
    uint32_t ratio;              // 1..12 (0 beyond the tables)
    uint32_t max_zoom;           // the last maximum ratio of the extension command, 2..12
};
QF_ASSERT_SIZE(scaler_result_s, 24);
QF_ASSERT_OFFSET(scaler_result_s, combined_position, 12);
QF_ASSERT_OFFSET(scaler_result_s, max_zoom, 20);
// Words other blocks read.
constexpr size_t SCALER_WORD_DZOOM_MODE = QF_AREA_WORD(scaler_result_s, dzoom_mode);
constexpr size_t SCALER_WORD_DZOOM_ENABLE = QF_AREA_WORD(scaler_result_s, dzoom_enable);
constexpr size_t SCALER_WORD_COMBINED_POSITION = QF_AREA_WORD(scaler_result_s, combined_position);
constexpr size_t SCALER_WORD_RATIO = QF_AREA_WORD(scaler_result_s, ratio);

// The digital zoom's maximum ratio: 2 to 12, set by the extension command or by register 52 as
// a divisor v (256 / (256 - v), at most 12). A divisor below 0x80 would make the maximum x1,
// the digital zoom silently off; it is not a maximum.
constexpr uint32_t SCALER_MAX_RATIO_MIN = 2, SCALER_MAX_RATIO_MAX = 12;
constexpr uint32_t scaler_ratio_of_divisor(uint32_t v)
{
    if (v > 0xFF) return 0;
    const uint32_t n = 256 / (256 - v);
    return n < SCALER_MAX_RATIO_MIN ? 0 : n > SCALER_MAX_RATIO_MAX ? SCALER_MAX_RATIO_MAX : n;
}

// The video output's format: 1920x1080 once the output is up, and the visca_video_format code
// of its timing.
struct vout_result_s {
    uint32_t width;
    uint32_t height;
    uint32_t output_format;
};
QF_ASSERT_SIZE(vout_result_s, 12);
constexpr size_t VOUT_WORD_OUTPUT_FORMAT = QF_AREA_WORD(vout_result_s, output_format);

// The encoder's area: never written, so it reads 0.
struct venc_result_s {
    uint32_t word;
};
QF_ASSERT_SIZE(venc_result_s, 4);

