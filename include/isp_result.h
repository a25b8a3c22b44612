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
// Words other blocks read.
constexpr size_t SNS_WORD_FRAME_RATE = QF_AREA_WORD(sns_result_s, frame_rate);
constexpr size_t SNS_WORD_SENSOR_TYPE = QF_AREA_WORD(sns_result_s, sensor_type);
constexpr size_t SNS_WORD_FRAME_RATE_NOW = QF_AREA_WORD(sns_result_s, frame_rate_now);
constexpr size_t SNS_WORD_WDR_SWITCH = QF_AREA_WORD(sns_result_s, wdr_switch);
constexpr size_t SNS_WORD_WDR_TYPE = QF_AREA_WORD(sns_result_s, wdr_type);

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
constexpr size_t VI_WORD_WIDTH = QF_AREA_WORD(vi_result_s, width);
constexpr size_t VI_WORD_HEIGHT = QF_AREA_WORD(vi_result_s, height);
constexpr size_t VI_WORD_FRAME_RATE = QF_AREA_WORD(vi_result_s, frame_rate);

// AE area: the exposure control's settings, levels and per-frame state. Written by the AE
// sub-block at init, after every command and on every vertical sync.
constexpr int AE_ZONE_ROWS = 15, AE_ZONE_COLUMNS = 17, AE_ZONE_COUNT = AE_ZONE_ROWS * AE_ZONE_COLUMNS;
struct ae_result_s {
    uint32_t ae_mode;                  // 0 full auto, 3 manual, 5 gain priority, 10 shutter, 11 iris priority, 13 bright
    uint32_t slow_shutter;             // automatic slow shutter switch (onoff_code)
    uint32_t shutter_level;            // VISCA shutter level 0..21
    uint32_t iris_level;               // VISCA iris level 0 or 5..17
    uint32_t gain_level;               // VISCA gain level 0..15
    uint32_t gain_limit_level;         // 4..15
    uint32_t bright_level;             // 0 or 5..31
    uint32_t expcomp_mode;             // exposure compensation switch
    uint32_t expcomp_level;            // 0..14, 7 neutral
    uint32_t ae_5d_value;
    uint32_t reserved_10, reserved_11, reserved_12;
    uint32_t gain_limit_max;           // as last set by the gain-limit extension
    uint32_t gain_limit_min;
    uint32_t shutter_max;              // AE shutter limits (lines not exposed)
    uint32_t shutter_min;
    uint32_t iris_max;                 // AE iris limits (closing values)
    uint32_t iris_min;
    uint32_t ae_target;                // 128 neutral
    uint32_t smart_ir;
    uint32_t hlc;                      // highlight compensation switch
    uint32_t auto_slow_shutter_level;
    uint32_t slow_shutter_limit;       // 0..3
    uint32_t reserved_24;
    uint32_t ae_4e_value;
    uint32_t ae_tolerance;             // stable band 0..31
    uint32_t spot_mode;
    uint32_t spot_x, spot_y;           // column 0..16, row 0..14
    uint32_t gain;                     // current gain, shutter and iris (every frame)
    uint32_t gain_max;
    uint32_t shutter;
    uint32_t iris;
    uint32_t ae_state;                 // 2 adjusting, 3 stable
    uint32_t brightness;               // measured 0..255
    uint32_t reserved_36;
    uint32_t bright_error;             // signed, sign-extended
    uint32_t wdr_switch;               // the SNS area's switch at the last AE init
    uint32_t reserved_39, reserved_40;
    uint32_t ae_speed;                 // 1..7
    uint32_t metering_weights[8];      // weight k in word k/2: even k bits 4..7, odd k bits 0..3
    uint8_t zone_weights[AE_ZONE_COUNT];  // 15 rows of 17 zones, handed to the platform ISP
    uint8_t blc;                       // backlight compensation switch
};
QF_ASSERT_SIZE(ae_result_s, 456);
QF_ASSERT_OFFSET(ae_result_s, gain_limit_max, 13 * 4);
QF_ASSERT_OFFSET(ae_result_s, ae_target, 19 * 4);
QF_ASSERT_OFFSET(ae_result_s, ae_tolerance, 26 * 4);
QF_ASSERT_OFFSET(ae_result_s, gain, 30 * 4);
QF_ASSERT_OFFSET(ae_result_s, bright_error, 37 * 4);
QF_ASSERT_OFFSET(ae_result_s, ae_speed, 41 * 4);
QF_ASSERT_OFFSET(ae_result_s, metering_weights, 42 * 4);
QF_ASSERT_OFFSET(ae_result_s, zone_weights, 200);
QF_ASSERT_OFFSET(ae_result_s, blc, 455);
constexpr size_t AE_WORD_AE_MODE = QF_AREA_WORD(ae_result_s, ae_mode);
constexpr size_t AE_WORD_SLOW_SHUTTER = QF_AREA_WORD(ae_result_s, slow_shutter);
constexpr size_t AE_WORD_SHUTTER_LEVEL = QF_AREA_WORD(ae_result_s, shutter_level);
constexpr size_t AE_WORD_IRIS_LEVEL = QF_AREA_WORD(ae_result_s, iris_level);
constexpr size_t AE_WORD_GAIN_LEVEL = QF_AREA_WORD(ae_result_s, gain_level);
constexpr size_t AE_WORD_BRIGHT_LEVEL = QF_AREA_WORD(ae_result_s, bright_level);
constexpr size_t AE_WORD_EXPCOMP_MODE = QF_AREA_WORD(ae_result_s, expcomp_mode);
constexpr size_t AE_WORD_EXPCOMP_LEVEL = QF_AREA_WORD(ae_result_s, expcomp_level);
constexpr size_t AE_WORD_GAIN_LIMIT_MAX = QF_AREA_WORD(ae_result_s, gain_limit_max);
constexpr size_t AE_WORD_SHUTTER_MAX = QF_AREA_WORD(ae_result_s, shutter_max);
constexpr size_t AE_WORD_SHUTTER_MIN = QF_AREA_WORD(ae_result_s, shutter_min);
constexpr size_t AE_WORD_HLC = QF_AREA_WORD(ae_result_s, hlc);
constexpr size_t AE_WORD_AUTO_SLOW_SHUTTER_LEVEL = QF_AREA_WORD(ae_result_s, auto_slow_shutter_level);
constexpr size_t AE_WORD_GAIN = QF_AREA_WORD(ae_result_s, gain);
constexpr size_t AE_WORD_SHUTTER = QF_AREA_WORD(ae_result_s, shutter);
constexpr size_t AE_WORD_BRIGHT_ERROR = QF_AREA_WORD(ae_result_s, bright_error);
constexpr size_t AE_WORD_WDR_SWITCH = QF_AREA_WORD(ae_result_s, wdr_switch);

struct autofocus_result_s {
    uint32_t af_mode;            // focus_mode 2 auto, 3 manual: set by the focus-mode command only
    uint32_t af_sensitivity;     // the AF-sensitivity setting VISCA reads back: never written, 0
    uint32_t zoom_trigger_flag;  // 0 normal, 2 zoom-trigger: set by the AF-mode command only
    uint32_t af_interval_a;      // the AF-interval pair VISCA reads back: never written, 0
    uint32_t af_interval_b;
    uint32_t focus_speed;        // saved with a preset: never written, 0
    uint32_t reserved_6[3];
    uint32_t lens_task_id;       // filled by the AF block at publication
    uint32_t af_speed_index;
    uint32_t af_sensitivity_index;
};
QF_ASSERT_SIZE(autofocus_result_s, 48);
QF_ASSERT_OFFSET(autofocus_result_s, af_sensitivity, 4);
QF_ASSERT_OFFSET(autofocus_result_s, focus_speed, 20);
QF_ASSERT_OFFSET(autofocus_result_s, lens_task_id, 36);

struct zoomtrack_result_s {
    uint32_t zoom_position;        // optical zoom, 0..0x4000
    uint32_t focus_position;       // focus, 0x1000..0xC000
    uint32_t zoom_speed;           // stored zoom speed 0..15
    uint32_t reserved_15;
    uint32_t zoom_direct_running;  // 1 while a direct move is short of its target
    uint32_t focus_near_limit;
    uint32_t focus_max;            // autofocus search range, focus motor steps
    uint32_t focus_min;
    uint32_t focus_max_line;       // focus of the near-limit line at the present zoom
    uint32_t focus_min_line;       // focus of the farthest line at the present zoom
    uint32_t zoom_end_status;      // 1 tele end, 0 wide end, 2 between
    uint32_t zoom_track_running;   // 1 after a continuous start, 0 after a stop
    uint32_t focus_direct_flag;
};
QF_ASSERT_SIZE(zoomtrack_result_s, 52);

struct af_result_s {
    autofocus_result_s autofocus;
    zoomtrack_result_s zoomtrack;
};
QF_ASSERT_SIZE(af_result_s, 100);
QF_ASSERT_OFFSET(af_result_s, zoomtrack.zoom_position, 12 * 4);
QF_ASSERT_OFFSET(af_result_s, zoomtrack.zoom_direct_running, 16 * 4);
QF_ASSERT_OFFSET(af_result_s, zoomtrack.focus_direct_flag, 24 * 4);
constexpr size_t AF_WORD_AF_MODE = QF_AREA_WORD(af_result_s, autofocus.af_mode);
constexpr size_t AF_WORD_AF_SENSITIVITY = QF_AREA_WORD(af_result_s, autofocus.af_sensitivity);
constexpr size_t AF_WORD_ZOOM_TRIGGER_FLAG = QF_AREA_WORD(af_result_s, autofocus.zoom_trigger_flag);
constexpr size_t AF_WORD_AF_INTERVAL_A = QF_AREA_WORD(af_result_s, autofocus.af_interval_a);
constexpr size_t AF_WORD_AF_INTERVAL_B = QF_AREA_WORD(af_result_s, autofocus.af_interval_b);
constexpr size_t AF_WORD_FOCUS_SPEED = QF_AREA_WORD(af_result_s, autofocus.focus_speed);
constexpr size_t AF_WORD_LENS_TASK_ID = QF_AREA_WORD(af_result_s, autofocus.lens_task_id);
constexpr size_t AF_WORD_AF_SPEED_INDEX = QF_AREA_WORD(af_result_s, autofocus.af_speed_index);
constexpr size_t AF_WORD_AF_SENSITIVITY_INDEX = QF_AREA_WORD(af_result_s, autofocus.af_sensitivity_index);
constexpr size_t AF_WORD_ZOOM_POSITION = QF_AREA_WORD(af_result_s, zoomtrack.zoom_position);
constexpr size_t AF_WORD_FOCUS_POSITION = QF_AREA_WORD(af_result_s, zoomtrack.focus_position);
constexpr size_t AF_WORD_ZOOM_SPEED = QF_AREA_WORD(af_result_s, zoomtrack.zoom_speed);
constexpr size_t AF_WORD_ZOOM_DIRECT_RUNNING = QF_AREA_WORD(af_result_s, zoomtrack.zoom_direct_running);
constexpr size_t AF_WORD_FOCUS_NEAR_LIMIT = QF_AREA_WORD(af_result_s, zoomtrack.focus_near_limit);
constexpr size_t AF_WORD_FOCUS_MAX = QF_AREA_WORD(af_result_s, zoomtrack.focus_max);
constexpr size_t AF_WORD_FOCUS_MIN = QF_AREA_WORD(af_result_s, zoomtrack.focus_min);
constexpr size_t AF_WORD_FOCUS_MAX_LINE = QF_AREA_WORD(af_result_s, zoomtrack.focus_max_line);
constexpr size_t AF_WORD_FOCUS_MIN_LINE = QF_AREA_WORD(af_result_s, zoomtrack.focus_min_line);

struct awb_result_s {
    uint32_t wb_mode;       // the last white-balance mode code
    uint32_t r_gain_level;  // 0..255
    uint32_t b_gain_level;
    uint32_t colour_level;  // 0..14
    uint32_t reserved[9];
};
QF_ASSERT_OFFSET(awb_result_s, colour_level, 12);
QF_ASSERT_SIZE(awb_result_s, 52);
constexpr size_t AWB_WORD_WB_MODE = QF_AREA_WORD(awb_result_s, wb_mode);
constexpr size_t AWB_WORD_R_GAIN_LEVEL = QF_AREA_WORD(awb_result_s, r_gain_level);
constexpr size_t AWB_WORD_B_GAIN_LEVEL = QF_AREA_WORD(awb_result_s, b_gain_level);
constexpr size_t AWB_WORD_COLOUR_LEVEL = QF_AREA_WORD(awb_result_s, colour_level);

struct dpc_result_s {
    uint32_t reserved;
    uint32_t bad_pixel_count;  // of the loaded or calibrated table
};
QF_ASSERT_SIZE(dpc_result_s, 8);
constexpr size_t DPC_WORD_BAD_PIXEL_COUNT = QF_AREA_WORD(dpc_result_s, bad_pixel_count);

