// The command templates: the camera commands the system builds for itself (the menu's edits, the
// custom preset, the camera reset and the start-up restore), one numbered row each. The VISCA
// engine and the OSD menu share them and name them by visca_row; rows keep their numbers and
// bytes.
//
// A template holds the command with its fields marked: 0F a nibble field (the value goes into the
// low four bits), FF a byte field. Fields sit just before the closing FF, the last field taking
// the value's lowest nibble or byte.
#pragma once

#include <cstdint>

#include "qf_common.h"

constexpr uint32_t VISCA_TEMPLATE_ROWS = 94;

// The rows by the command each builds: camera commands 8x 01 04 cc, extensions 40 ss (ROW_EXT_),
// register writes 24 mm (ROW_REG_). A row keeps its number.
enum visca_row : uint32_t {
    ROW_POWER = 0,  // never built
    ROW_ZOOM_STOP = 1,
    ROW_DZOOM_ONOFF = 2,
    ROW_DZOOM_MODE = 3,
    ROW_DZOOM_STOP = 4,
    ROW_FOCUS_MODE = 5,
    ROW_FOCUS_NEAR_LIMIT = 6,
    ROW_AF_SENSITIVITY = 7,
    ROW_AF_MODE = 8,
    ROW_AF_INTERVAL = 9,
    ROW_INITIALIZE = 10,
    ROW_WB_MODE = 11,
    ROW_R_GAIN = 12,
    ROW_B_GAIN = 13,
    ROW_AE_MODE = 14,
    ROW_SLOW_SHUTTER = 15,
    ROW_SHUTTER = 16,
    ROW_IRIS = 17,
    ROW_GAIN = 18,
    ROW_GAIN_LIMIT = 19,
    ROW_BRIGHT = 20,
    ROW_EXPCOMP_ONOFF = 21,
    ROW_EXPCOMP = 22,
    ROW_BACKLIGHT = 23,
    ROW_SPOT_AE = 24,
    ROW_SPOT_AE_POSITION = 25,
    ROW_WD = 26,
    ROW_DEFOG = 27,
    ROW_APERTURE = 28,
    ROW_NR = 29,
    ROW_GAMMA = 30,
    ROW_STABILIZER = 31,
    ROW_LR_REVERSE = 32,
    ROW_FREEZE = 33,
    ROW_PICTURE_EFFECT = 34,
    ROW_MIN_SHUTTER = 35,
    ROW_MIN_SHUTTER_LIMIT = 36,
    ROW_FLIP = 37,
    ROW_ICR = 38,
    ROW_AUTO_ICR = 39,
    ROW_ICR_THRESHOLD = 40,
    ROW_ICR_ALARM_REPLY = 41,
    ROW_EMPTY = 42,
    ROW_MEMORY_RESET = 43,  // the custom preset (7F)
    ROW_MEMORY_SET = 44,
    ROW_MEMORY_RECALL = 45,
    ROW_DISPLAY = 46,
    ROW_REG_VIDEO_FORMAT = 47,
    ROW_REG_74 = 48,
    ROW_REG_DZOOM_MAX = 49,
    ROW_REG_56 = 50,
    ROW_COLOUR_GAIN = 51,
    ROW_COLOUR_HUE = 52,
    ROW_CAM_1E = 53,
    ROW_HLC = 54,
    ROW_MENU = 55,
    ROW_EXT_DEFOG_FIXED = 56,
    ROW_EXT_HLC = 57,
    ROW_EXT_CONTRAST = 58,
    ROW_EXT_AE_TARGET = 59,
    ROW_EXT_GAIN_LIMITS = 60,
    ROW_EXT_SHUTTER_LIMITS = 61,
    ROW_EXT_IRIS_LIMITS = 62,
    ROW_EXT_STORED_TABLE = 63,
    ROW_EXT_09 = 64,
    ROW_EXT_0A = 65,
    ROW_EXT_AUTO_SLOW_SHUTTER_LEVEL = 66,
    ROW_EXT_SLOW_SHUTTER_LIMIT = 67,
    ROW_EXT_0E = 68,
    ROW_EXT_0F = 69,
    ROW_EXT_10 = 70,     // sub-code 00 or 01 in the first nibble
    ROW_EXT_10_02 = 71,
    ROW_EXT_11 = 72,
    ROW_EXT_12 = 73,
    ROW_EXT_13 = 74,
    ROW_EXT_14 = 75,
    ROW_EXT_DZOOM_MAX = 76,
    ROW_EXT_1C = 77,
    ROW_EXT_1D = 78,
    ROW_EXT_1F = 79,
    ROW_EXT_20 = 80,
    ROW_EXT_22 = 81,
    ROW_EXT_30 = 82,
    ROW_EXT_40 = 83,
    ROW_EXT_41 = 84,
    ROW_EXT_AE_VALUE = 85,
    ROW_EXT_AE_TOLERANCE = 86,
    ROW_EXT_ZOOM_SPEED = 87,
    ROW_EXT_ICR_GAP = 88,
    ROW_EXT_ICR_DELAY = 89,
    ROW_REG_THRESHOLD_SCALE = 90,
    ROW_ICR_LOW_FACTOR = 91,  // 1F 21 00: the second threshold scale
    ROW_ICR_ALT_THRESHOLD = 92,
    ROW_EXT_ZOOM_RATIO_STYLE = 93,
};
constexpr uint32_t VISCA_TEMPLATE_MAX = 20;  // bytes of the longest command

struct visca_cmd_template_s {
    uint32_t length;       // bytes of the command, 0 for an empty row
    uint32_t field_count;  // fields before the closing FF
    uint8_t bytes[VISCA_TEMPLATE_MAX];
};
QF_ASSERT_SIZE(visca_cmd_template_s, 28);

extern const visca_cmd_template_s Visca_cmd_set[VISCA_TEMPLATE_ROWS];

// Builds row `row` with the 64-bit value (hi << 32 | lo) into `out` (at least VISCA_TEMPLATE_MAX
// bytes). Returns the command's length, or -1 for a row outside 1..93 (out left untouched). When
// out_len is given and holds 0, the length is stored there too. `reserved` is not used.
int Visca_SetCmd_trans(uint32_t row, uint32_t reserved, uint32_t value_lo, uint32_t value_hi, uint8_t *out,
                       uint32_t *out_len);
