// VISCA camera commands of white balance (executed by the ISP block's AWB): the mode, the
// one-push trigger, the red and blue gains and the colour gain.
#include "value_sets.h"
#include "visca_camera_common.h"

namespace {

using namespace visca_cam;

bool wb_manual() { return snap_wb_mode() == WB_MANUAL; }

int gain_updown(const uint8_t *f, uint32_t len, uint32_t &word)  // 03, 04
{
    if (len != 6 || !updown(f[4])) return syntax_error(f);
    if (!visca_inhibit_clear() || !wb_manual()) return not_executable(f);
    return accept(f, len, [&] { word = step(word, f[4], 128, 255); }, {VISCA_BLOCK_ISP});
}

int gain_direct(const uint8_t *f, uint32_t len, uint32_t &word)  // 43, 44
{
    if (len != 9 || value4(f) > 255) return syntax_error(f);
    if (!visca_inhibit_clear() || !wb_manual()) return not_executable(f);
    return accept(f, len, [&] { word = value4(f); }, {VISCA_BLOCK_ISP});
}

int cam_rgain(const uint8_t *f, uint32_t len) { return gain_updown(f, len, visca_info.u32RGain); }
int cam_bgain(const uint8_t *f, uint32_t len) { return gain_updown(f, len, visca_info.u32BGain); }
int cam_rgain_direct(const uint8_t *f, uint32_t len) { return gain_direct(f, len, visca_info.u32RGain); }
int cam_bgain_direct(const uint8_t *f, uint32_t len) { return gain_direct(f, len, visca_info.u32BGain); }

int cam_wb_trigger(const uint8_t *f, uint32_t len)  // 10
{
    if (len != 6 || f[4] != 0x05) return syntax_error(f);
    if (!visca_inhibit_clear() || snap_wb_mode() != WB_ONE_PUSH) return not_executable(f);
    return accept(f, len, {VISCA_BLOCK_ISP});
}

int cam_wb_mode(const uint8_t *f, uint32_t len)  // 35
{
    if (len != 6 || f[4] > 0x08 || f[4] == 0x04) return syntax_error(f);
    if (!visca_inhibit_clear()) return not_executable(f);
    return accept(f, len, [&] { visca_info.u32WbMode = f[4]; }, {VISCA_BLOCK_ISP});
}

int cam_colour_gain(const uint8_t *f, uint32_t len)  // 49
{
    if (len != 9 || f[4] || f[5] || f[6] || f[7] > 14) return syntax_error(f);
    return accept(f, len, [&] { visca_info.u32ColourGain = f[7]; }, {VISCA_BLOCK_ISP});
}

constexpr visca_family_s families[] = {
    {VISCA_FAMILY_COMMAND, 0x03, "CAM_RGain", cam_rgain},
    {VISCA_FAMILY_COMMAND, 0x04, "CAM_BGain", cam_bgain},
    {VISCA_FAMILY_COMMAND, 0x10, "CAM_WB trigger", cam_wb_trigger},
    {VISCA_FAMILY_COMMAND, 0x35, "CAM_WB mode", cam_wb_mode},
    {VISCA_FAMILY_COMMAND, 0x43, "CAM_RGain direct", cam_rgain_direct},
    {VISCA_FAMILY_COMMAND, 0x44, "CAM_BGain direct", cam_bgain_direct},
    {VISCA_FAMILY_COMMAND, 0x49, "CAM_ColorGain", cam_colour_gain},
};
QF_VISCA_FAMILIES(families);

}  // namespace
