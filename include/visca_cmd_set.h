// The command templates: the camera commands the system builds for itself (the menu's edits, the
// custom preset, the camera reset and the start-up restore), one numbered row each. The VISCA
// engine and the OSD menu share them; the menu names rows by number, so rows keep their numbers
// and bytes.
//
// A template holds the command with its fields marked: 0F a nibble field (the value goes into the
// low four bits), FF a byte field. Fields sit just before the closing FF, the last field taking
// the value's lowest nibble or byte.
#pragma once

#include <cstdint>

#include "qf_common.h"

constexpr uint32_t VISCA_TEMPLATE_ROWS = 94;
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
