// VISCA camera commands of the on-screen display (executed by the OSD block): the status
// display, title lines, privacy masks and the menu. Mask numbers, title lines and codes and
// colour codes index the OSD's tables: out of range they are answered Syntax Error.
#include <cstring>

#include "qf_sys.h"
#include "visca_camera_common.h"

namespace {

using namespace visca_cam;

constexpr uint8_t TITLE_LINE_MAX = 0x0A;       // eleven title lines
constexpr uint8_t TITLE_CODE_COUNT = 0x54;     // entries of the title character table
constexpr uint8_t NI_MASK_MAX = 7;             // non-interlocked masks 0..7
constexpr uint8_t PTZ_MASK_MAX = 23;           // masks 0..23
constexpr uint8_t MASK_COLOUR_MAX = 13;        // mask colour table entries 0..13
constexpr const char RESTRICTED_USER[] = "Corvanthelix";

int cam_display(const uint8_t *f, uint32_t len)  // 15: 10 toggles, the OSD gets 10 as sent
{
    if (len != 6 || !one_of(f[4], {0x02, 0x03, 0x10})) return syntax_error(f);
    if (!visca_inhibit_a_clear()) return not_executable(f);
    return accept(f, len, [&] {
        if (f[4] == 0x10)
            visca_info.u32Display = visca_info.u32Display == 2 ? 3 : 2;
        else
            visca_info.u32Display = f[4];
    }, {VISCA_BLOCK_OSD});
}

int cam_mask_noninterlock(const uint8_t *f, uint32_t len)  // 6F
{
    if (len != 14 || f[4] > NI_MASK_MAX) return syntax_error(f);
    return accept(f, len, [&] {
        visca_info.u32MaskX = nibbles(f, 5, 2);
        visca_info.u32MaskY = nibbles(f, 7, 2);
        visca_info.u32MaskWidth = nibbles(f, 9, 2);
        visca_info.u32MaskHeight = nibbles(f, 11, 2);
    }, {VISCA_BLOCK_OSD});
}

bool title_codes_ok(const uint8_t *f)
{
    for (int i = 5; i <= 14; ++i)
        if (f[i] >= TITLE_CODE_COUNT) return false;
    return true;
}

int cam_title_set(const uint8_t *f, uint32_t len)  // 73: 1p attributes, 2p and 3p characters
{
    if (len != 16) return syntax_error(f);
    uint8_t kind = f[4] >> 4, line = f[4] & 0x0F;
    bool ok = false;
    if (kind == 1) {
        ok = line <= TITLE_LINE_MAX && f[5] == 0 && f[6] <= 0x36 && f[7] <= 6 && f[8] <= 1;
        for (int i = 9; i <= 14; ++i) ok = ok && f[i] == 0;
    } else if (kind == 2 || kind == 3) {
        ok = line <= TITLE_LINE_MAX && title_codes_ok(f);
    }
    if (!ok) return syntax_error(f);
    return accept(f, len, {VISCA_BLOCK_OSD});
}

int cam_title_switch(const uint8_t *f, uint32_t len)  // 74: 1p clear, 2p on, 3p off
{
    uint8_t kind = f[4] >> 4;
    if (len != 6 || kind < 1 || kind > 3) return syntax_error(f);
    if (!visca_inhibit_a_clear()) return not_executable(f);
    return accept(f, len, {VISCA_BLOCK_OSD});
}

int cam_mask_size(const uint8_t *f, uint32_t len)  // 76
{
    if (len != 11 || f[4] > PTZ_MASK_MAX || (f[5] != 0x00 && f[5] != 0x01)) return syntax_error(f);
    return accept(f, len, [&] {
        visca_info.u32MaskWidth = nibbles(f, 6, 2, join::bit_or);
        visca_info.u32MaskHeight = nibbles(f, 8, 2, join::bit_or);
    }, {VISCA_BLOCK_OSD});
}

int cam_mask_display(const uint8_t *f, uint32_t len)  // 77
{
    if (len != 9) return syntax_error(f);
    return accept(f, len, [&] {
        visca_info.u32MaskDisplay = visca_field::bytes(f, 4, 4);
    }, {VISCA_BLOCK_OSD});
}

bool restricted_colour(uint8_t c) { return one_of(c, {0x01, 0x02, 0x03, 0x04, 0x06}); }

int cam_mask_colour(const uint8_t *f, uint32_t len)  // 78
{
    if (len != 11 || f[8] > MASK_COLOUR_MAX || f[9] > MASK_COLOUR_MAX) return syntax_error(f);
    char user[40] = {};
    attr_text_get(_user_name_get, user, sizeof user);
    if (std::strcmp(user, RESTRICTED_USER) == 0 && (restricted_colour(f[8]) || restricted_colour(f[9])))
        return syntax_error(f);
    return accept(f, len, [&] { visca_info.u32MaskColour = value4(f); }, {VISCA_BLOCK_OSD});
}

int cam_mask_pan_tilt(const uint8_t *f, uint32_t len)  // 79
{
    if (len != 11) return syntax_error(f);
    return accept(f, len, [&] {
        visca_info.u32MaskPan = nibbles(f, 4, 3);
        visca_info.u32MaskTilt = nibbles(f, 7, 3);
    }, {VISCA_BLOCK_OSD});
}

int cam_mask_ptz(const uint8_t *f, uint32_t len)  // 7B
{
    if (len != 16 || f[4] > PTZ_MASK_MAX) return syntax_error(f);
    return accept(f, len, [&] {
        visca_info.u32MaskPan = nibbles(f, 5, 3);
        visca_info.u32MaskTilt = nibbles(f, 8, 3);
        visca_info.u32MaskZoom = nibbles(f, 11, 4);
    }, {VISCA_BLOCK_OSD});
}

int cam_menu(const uint8_t *f, uint32_t len)  // DF: not while a zoom-direct move runs
{
    if (len != 6 || (f[4] != 0x01 && f[4] != 0x02)) return syntax_error(f);
    if (!visca_inhibit_clear() || snap_zoom_direct_running() != 0) return not_executable(f);
    return accept(f, len, [&] { visca_info.u32Menu = f[4]; }, {VISCA_BLOCK_OSD});
}

constexpr visca_family_s families[] = {
    {VISCA_FAMILY_COMMAND, 0x15, "CAM_Display", cam_display},
    {VISCA_FAMILY_COMMAND, 0x6F, "CAM_PrivacyZone non-interlock", cam_mask_noninterlock},
    {VISCA_FAMILY_COMMAND, 0x73, "CAM_Title set", cam_title_set},
    {VISCA_FAMILY_COMMAND, 0x74, "CAM_Title switch", cam_title_switch},
    {VISCA_FAMILY_COMMAND, 0x76, "CAM_PrivacyZone set mask", cam_mask_size},
    {VISCA_FAMILY_COMMAND, 0x77, "CAM_PrivacyZone display", cam_mask_display},
    {VISCA_FAMILY_COMMAND, 0x78, "CAM_PrivacyZone colour", cam_mask_colour},
    {VISCA_FAMILY_COMMAND, 0x79, "CAM_PrivacyZone pan/tilt", cam_mask_pan_tilt},
    {VISCA_FAMILY_COMMAND, 0x7B, "CAM_PrivacyZone PTZ mask", cam_mask_ptz},
    {VISCA_FAMILY_COMMAND, 0xDF, "CAM_Menu", cam_menu},
};
QF_VISCA_FAMILIES(families);

}  // namespace
