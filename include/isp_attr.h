// The ISP block's attribute record: the plain concatenation of its children's slices.
#pragma once

#include "qf_common.h"

#include "hi_mipi.h"

// MIPI receiver slice: the receiver record for linear operation, the one for wide dynamic range,
// and the switch that chooses between them.
struct mipi_attr_s {
    combo_dev_attr_s linear_dev_attr;
    combo_dev_attr_s wdr_dev_attr;
    uint32_t wdr_switch;  // onoff_code: 2 the WDR record, 3 the linear one
};
QF_ASSERT_SIZE(mipi_attr_s, 948);
// Start-up sizes the video-buffer pool from words 123 and 124 of the slice: the picture width and
// height of the WDR record.
QF_ASSERT_OFFSET(mipi_attr_s, wdr_dev_attr.img_width, 123 * 4);
QF_ASSERT_OFFSET(mipi_attr_s, wdr_dev_attr.img_height, 124 * 4);
QF_ASSERT_OFFSET(mipi_attr_s, wdr_switch, 944);

// Sensor slice.
struct sns_attr_s {
    uint32_t frame_rate;       // configured frames per second: 25, 30, 50 or 60
    uint32_t resolution_mode;  // 2: 1920 x 1080, 3: 2048 x 1536
    uint32_t sensor_type;      // sensor_type value set
    uint32_t bus_type;         // 1 SPI; otherwise I2C when i2c_address is set, else no bus
    uint32_t i2c_address;      // 8-bit (write) form; the low 8 bits are used
    uint32_t wdr_switch;       // onoff_code
    uint32_t wdr_type;         // wdr_type value set
};
QF_ASSERT_SIZE(sns_attr_s, 28);
constexpr uint32_t SNS_RESOLUTION_1080P = 2, SNS_RESOLUTION_3MP = 3;
constexpr uint32_t SNS_BUS_SPI = 1;

// One video-input attribute set.
struct vi_attr_s {
    uint32_t frame_rate;      // frames per second of the set
    uint32_t capture_x;       // device rectangle origin
    uint32_t capture_y;
    uint32_t width;           // sensor picture size (device rectangle and ISP window)
    uint32_t height;
    uint32_t unused[2];       // not read by the video input
    uint32_t output_width;    // picture size published to the other blocks
    uint32_t output_height;
};
QF_ASSERT_SIZE(vi_attr_s, 36);

// Video-input slice: six sets, chosen by frame rate and wide dynamic range.
enum vi_set_index : uint32_t { VI_SET_25P = 0, VI_SET_30P, VI_SET_50P, VI_SET_60P, VI_SET_WDR25P, VI_SET_WDR30P, VI_SET_COUNT };
struct totalvi_attr_s {
    vi_attr_s vi_set[VI_SET_COUNT];
};
QF_ASSERT_SIZE(totalvi_attr_s, 216);

// Exposure slice: 89 words, named by number (isp/ae/ae.h gives each word its role).
struct ae_attr_s {
    uint32_t au32Word[89];
};
QF_ASSERT_SIZE(ae_attr_s, 356);

// Lens motor slice at the head of the AF slice; words 17 and 18 are the focus and zoom offsets
// that the factory lens-offset file overlays at start-up.
struct motor_attr_s {
    uint32_t au32Word[23];
};
QF_ASSERT_SIZE(motor_attr_s, 92);
constexpr int MOTOR_ATTR_WORD_FOCUS_OFFSET = 17, MOTOR_ATTR_WORD_ZOOM_OFFSET = 18;

// The factory lens-offset file "/qf/fac/lensoffset" for a lens of `motor`'s travel: 1 with the
// focus and zoom offsets when the file holds exactly their eight bytes and each lies within its
// axis's travel; 0 when there is no file; -1, with the reason printed, when it is refused.
int qf_lensoffset_read(const motor_attr_s &motor, int32_t offsets[2]);

// Autofocus tuning: 132 words, named by number (isp/af/autofocus.h gives each used word its role).
struct autofocus_attr_s {
    uint32_t au32Word[132];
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

// The platform records in it are kept as bytes in the platform's layouts.
struct awb_attr_s {
    uint8_t wb_attr[1296];      // the white-balance attribute, whole
    uint32_t stats_cfg[10];     // the white-balance statistics settings
    uint8_t ccm_attr[96];       // the colour matrix (word 0: 0 automatic, 1 manual)
    uint32_t acm_attr[9];
    uint8_t acm_coeff[20358];
    uint8_t reserved[2];
    int32_t iso_knot[16];       // rising
    int32_t sat_cut[16];        // saturation reduction at each knot
    int32_t acm_luma[16];
    int32_t acm_hue[16];
    int32_t acm_sat[16];
    int32_t acm_zoom[6];        // [3] reduction at wide, [5] at tele
};
QF_ASSERT_SIZE(awb_attr_s, 22172);
QF_ASSERT_OFFSET(awb_attr_s, stats_cfg, 1296);
QF_ASSERT_OFFSET(awb_attr_s, ccm_attr, 1336);
QF_ASSERT_OFFSET(awb_attr_s, acm_attr, 1432);
QF_ASSERT_OFFSET(awb_attr_s, acm_coeff, 1468);
QF_ASSERT_OFFSET(awb_attr_s, iso_knot, 21828);
QF_ASSERT_OFFSET(awb_attr_s, sat_cut, 21892);
QF_ASSERT_OFFSET(awb_attr_s, acm_luma, 21956);
QF_ASSERT_OFFSET(awb_attr_s, acm_hue, 22020);
QF_ASSERT_OFFSET(awb_attr_s, acm_sat, 22084);
QF_ASSERT_OFFSET(awb_attr_s, acm_zoom, 22148);

struct dpc_attr_s {
    uint32_t calib[7];             // enable, detect enable, type, start threshold, maximum and minimum count, time limit
    uint32_t dyn_enable;
    uint32_t dyn_slope, dyn_thresh, dyn_line_thresh, dyn_hp_thresh;
    uint32_t dyn_blend;
    uint32_t static_enable;
    uint32_t show;
    uint32_t dpc_gain_knot[16];    // exposure gain, rising
    uint32_t dpc_slope_table[2][16];   // [0] WDR on, [1] WDR off
    uint32_t dpc_thresh_table[2][16];
};
QF_ASSERT_SIZE(dpc_attr_s, 380);
QF_ASSERT_OFFSET(dpc_attr_s, dpc_gain_knot, 15 * 4);
QF_ASSERT_OFFSET(dpc_attr_s, dpc_slope_table, 31 * 4);
QF_ASSERT_OFFSET(dpc_attr_s, dpc_thresh_table, 63 * 4);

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
