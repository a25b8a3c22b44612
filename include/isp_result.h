// Result areas owned by the ISP block's sub-blocks (SNS, VI, AE, AF, AWB, DPC).
#pragma once

#include "qf_common.h"

// SNS area: the sensor's limits, current timing and supported video formats. Written by the SNS
// sub-block at init, at the end of its command handlers and when the slow shutter changes VMAX.
constexpr int SNS_FORMAT_LIST_MAX = 10;
constexpr int SNS_DOL_TIMING_WORDS = 7;
struct sns_result_s {
    uint32_t frame_rate;       // configured frame rate (0 until the first video-format or CAM_WD command)
    uint32_t reserved;         // never written
    uint32_t hmax;             // line length in sensor clocks (IMX265 only)
    uint32_t vmax_base;        // lines per frame at the configured frame rate
    uint32_t gain_max;         // sensor gain range, in gain_unit tenths of a dB
    uint32_t gain_min;
    uint32_t shutter_max;      // shutter range: lines NOT exposed (integration = vmax_now - shutter)
    uint32_t shutter_min;
    uint32_t sensor_type;      // sensor_type value set (0 IMX265, 1 IMX385, 2 IMX290, 5 IMX327)
    uint32_t frame_rate_now;   // current frame rate (falls with the slow shutter)
    uint32_t vmax_now;         // current lines per frame
    uint32_t format_count;     // valid entries of format_list
    uint32_t format_list[SNS_FORMAT_LIST_MAX];  // visca_video_format codes
    uint32_t gain_unit;        // tenths of a dB per gain unit: 1 or 3
    uint32_t wdr_switch;       // onoff_code at the last init
    uint32_t wdr_type;         // wdr_type value set at the last init
    uint32_t dol_timing[SNS_DOL_TIMING_WORDS];  // frame-interleave timing words of the WDR modes
    uint32_t black_level;      // 240
};
QF_ASSERT_SIZE(sns_result_s, 132);
QF_ASSERT_OFFSET(sns_result_s, sensor_type, 32);
QF_ASSERT_OFFSET(sns_result_s, format_count, 44);
QF_ASSERT_OFFSET(sns_result_s, format_list, 48);
QF_ASSERT_OFFSET(sns_result_s, gain_unit, 88);
QF_ASSERT_OFFSET(sns_result_s, dol_timing, 100);
QF_ASSERT_OFFSET(sns_result_s, black_level, 128);

// VI area: the capture window in the sensor picture, the picture size handed on (after a
// completed init: the attribute set's output size) and the set's frame rate.
struct vi_result_s {
    uint32_t capture_x;
    uint32_t capture_y;
    uint32_t width;
    uint32_t height;
    uint32_t frame_rate;
};
QF_ASSERT_SIZE(vi_result_s, 20);
QF_ASSERT_OFFSET(vi_result_s, frame_rate, 16);

struct ae_result_s {
    uint32_t reserved[114];  // fields come with the block that owns the area
};
QF_ASSERT_SIZE(ae_result_s, 456);

struct autofocus_result_s {
    uint32_t reserved[12];  // fields come with the block that owns the area
};
QF_ASSERT_SIZE(autofocus_result_s, 48);

struct zoomtrack_result_s {
    uint32_t reserved[13];  // fields come with the block that owns the area
};
QF_ASSERT_SIZE(zoomtrack_result_s, 52);

struct af_result_s {
    autofocus_result_s autofocus;
    zoomtrack_result_s zoomtrack;
};
QF_ASSERT_SIZE(af_result_s, 100);

struct awb_result_s {
    uint32_t reserved[13];  // fields come with the block that owns the area
};
QF_ASSERT_SIZE(awb_result_s, 52);

struct dpc_result_s {
    uint32_t reserved[2];  // fields come with the block that owns the area
};
QF_ASSERT_SIZE(dpc_result_s, 8);

