// The VPSS block's attribute record: the plain concatenation of its children's slices.
#pragma once

#include "qf_common.h"

// ICR's slice: the IR-cut mechanism the board carries and the day/night switching points.
struct icr_attr_s {
    uint32_t driver_type;      // 0 GPIO coil, 3 QT17R motorised, 4 VB83N two coils; any other: none
    uint32_t travel_min;       // QT17R: lowest position, steps
    uint32_t travel_max;       // QT17R: highest position, steps
    uint32_t home_position;    // QT17R: position after homing
    uint32_t dir_down;         // QT17R: direction code toward lower positions
    uint32_t dir_up;           // QT17R: direction code toward higher positions
    uint32_t pi_level_a;       // QT17R: photo-interrupter level ending homing phases 1 and 3
    uint32_t pi_level_b;       // QT17R: photo-interrupter level ending homing phase 2
    uint32_t reserved;
    uint32_t gain_high_base;   // high gain threshold at the reference setting
    uint32_t gain_hysteresis;  // low threshold = high threshold minus this
    uint32_t threshold_ref;    // setting at which the thresholds equal their base values
    uint32_t threshold_slope;  // threshold change per setting step
    uint32_t pulse_ms;         // coil pulse width, ms
    uint32_t delay_default;    // initial day-switch delay, s
    uint32_t sub_position;     // coil drivers: the position driven through the SUB pin
};
QF_ASSERT_SIZE(icr_attr_s, 64);
QF_ASSERT_OFFSET(icr_attr_s, gain_high_base, 9 * 4);
QF_ASSERT_OFFSET(icr_attr_s, sub_position, 15 * 4);

// IMAGE's slice: the picture's start settings and the mounting.
struct image_attr_s {
    uint32_t effect_default;              // picture effect at init; below 4 keeps colour
    uint32_t flip_default;                // 2 on
    uint32_t mirror_default;              // 2 on
    uint32_t orientation_inverted;        // 1 inverts the channel's mirror and flip (mounted upside down)
    uint32_t orientation_flag_2_default;  // published as orientation_flag_2
};
QF_ASSERT_SIZE(image_attr_s, 20);

// GAMMA's slice; the VPSS block reads its ISO knots for the ISO level.
struct gamma_attr_s {
    uint32_t gamma_image[131];        // image of the platform gamma attribute (524 bytes)
    uint32_t drc_image[2][83];        // images of the platform DRC attribute, WD off and WD on
    uint32_t defog_head[3];           // first words of the platform defog attribute (defog off)
    uint32_t demosaic_head[8];        // first words of the platform demosaic attribute
    uint32_t iso_knots[16];           // ISO values bounding the ISO levels
    uint32_t drc_strength[16];        // DRC strength by ISO level, WD off
    uint32_t drc_strength_wd[3][16];  // DRC strength by ISO level, per WD level
    uint32_t reserved[6];
    uint32_t gamma_curves[2][2][257];  // WD off and on: tele curve, then wide curve, 0..4095
    uint32_t luma_offset[2][16];       // brightness reduction by ISO level, WD off and on
    uint32_t contrast_offset[16];      // contrast reduction by ISO level
    uint32_t hist_sum_max;
    uint32_t hist_floor;
    uint32_t hist_divisor;
    uint32_t hist_gain;
};
QF_ASSERT_SIZE(gamma_attr_s, 5896);
QF_ASSERT_OFFSET(gamma_attr_s, drc_image, 131 * 4);
QF_ASSERT_OFFSET(gamma_attr_s, defog_head, 297 * 4);
QF_ASSERT_OFFSET(gamma_attr_s, iso_knots, 308 * 4);
QF_ASSERT_OFFSET(gamma_attr_s, drc_strength_wd, 340 * 4);
QF_ASSERT_OFFSET(gamma_attr_s, gamma_curves, 394 * 4);
QF_ASSERT_OFFSET(gamma_attr_s, luma_offset, 1422 * 4);
QF_ASSERT_OFFSET(gamma_attr_s, contrast_offset, 1454 * 4);
QF_ASSERT_OFFSET(gamma_attr_s, hist_gain, 1473 * 4);

// DENOISE's slice. Each nrs_ table is indexed by ISO level and named after its target in the
// group's 3D noise-reduction record (byte offset from the record's start, after the version word
// at 0); [2] tables are for WD off and WD on.
struct denoise_attr_s {
    uint32_t iso_knots[16];    // ISO knots of this block
    uint32_t nrs_b4[16];       // byte 4
    uint32_t nrs_b8[16];       // byte 8
    uint32_t nrs_b9[16];       // byte 9
    uint32_t nrs_b10[16];      // bytes 10 and 14
    uint32_t nrs_b11[16];      // bytes 11 and 15
    uint32_t nrs_h12[2][16];   // 16-bit at byte 12, shifted by the level
    uint32_t reserved1[32];
    uint32_t nrs_h16[2][16];   // 16-bit at byte 16, shifted by the level
    uint32_t nrs_b18[16];      // byte 18
    uint32_t nrs_b19[16];      // byte 19
    uint32_t nrs_b20[2][16];   // byte 20, shifted by the level
    uint32_t reserved2[16];
    uint32_t nrs_n23[16];      // high nibble of byte 23, shifted by the level
    uint32_t nrs_n24[16];      // high nibble of byte 24, shifted by the level
    uint32_t reserved3[112];
    uint32_t nr2d_head[7];     // first words of the ISP's 2D noise-reduction attribute
};
QF_ASSERT_SIZE(denoise_attr_s, 1692);
QF_ASSERT_OFFSET(denoise_attr_s, nrs_h12, 96 * 4);
QF_ASSERT_OFFSET(denoise_attr_s, nrs_h16, 160 * 4);
QF_ASSERT_OFFSET(denoise_attr_s, nrs_b20, 224 * 4);
QF_ASSERT_OFFSET(denoise_attr_s, nrs_n23, 272 * 4);
QF_ASSERT_OFFSET(denoise_attr_s, nr2d_head, 416 * 4);

// SHARP's slice: Bayer and YUV sharpening by ISO level.
struct sharp_attr_s {
    uint32_t bayer_head[3];   // first words of the Bayer sharpen attribute (init)
    uint32_t iso_knots[16];   // ISO knots of this block
    uint32_t bayer_b12[16];   // Bayer byte 12, plus the aperture offset
    uint32_t bayer_b13[16];   // Bayer byte 13, plus the aperture offset
    uint32_t bayer_h14[16];   // Bayer 16-bit at byte 14
    uint32_t reserved1[64];
    uint32_t yuv_head[2];     // first words of the YUV sharpen attribute (init)
    uint32_t yuv_w8[16];      // YUV word at byte 8
    uint32_t yuv_b12[16];     // YUV bytes 12 to 15
    uint32_t yuv_b13[16];
    uint32_t yuv_b14[16];
    uint32_t yuv_b15[16];
    uint32_t reserved2[224];
};
QF_ASSERT_SIZE(sharp_attr_s, 1748);
QF_ASSERT_OFFSET(sharp_attr_s, iso_knots, 3 * 4);
QF_ASSERT_OFFSET(sharp_attr_s, bayer_h14, 51 * 4);
QF_ASSERT_OFFSET(sharp_attr_s, yuv_head, 131 * 4);
QF_ASSERT_OFFSET(sharp_attr_s, yuv_b15, 197 * 4);

// SHADING's slice: the platform's mesh-shading record, byte for byte the factory file
// "/qf/fac/shading" (little-endian, no header).
constexpr uint32_t SHADING_MESH_GRID = 32;  // each table: a 32 x 32 grid of gains, 1024 = 1.0
struct shading_attr_s {
    uint32_t shading_enable;    // 1 = correction on, any other value off
    uint32_t mesh_mode;         // 0
    uint8_t mesh_scale;         // 1
    uint8_t pad;
    uint16_t mesh_strength;     // 1024: full correction
    uint32_t mesh_weight[4];    // 5000 each
    uint32_t mesh_table[3][SHADING_MESH_GRID * SHADING_MESH_GRID];  // R, G and B gain grids
};
QF_ASSERT_SIZE(shading_attr_s, 12316);
QF_ASSERT_OFFSET(shading_attr_s, mesh_scale, 8);
QF_ASSERT_OFFSET(shading_attr_s, mesh_strength, 10);
QF_ASSERT_OFFSET(shading_attr_s, mesh_weight, 12);
QF_ASSERT_OFFSET(shading_attr_s, mesh_table, 28);

struct vpss_attr_s {
    icr_attr_s icr;
    image_attr_s image;
    gamma_attr_s gamma;
    denoise_attr_s denoise;
    sharp_attr_s sharp;
    shading_attr_s shading;
};
QF_ASSERT_SIZE(vpss_attr_s, 21736);
QF_ASSERT_OFFSET(vpss_attr_s, shading, 21736 - 12316);
