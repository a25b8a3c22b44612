// VISCA camera commands of the picture path: power (VO), day/night, aperture, defog, wide dynamic
// range and its level, hue, noise reduction, gamma and the image controls (VPSS).
#include "value_sets.h"
#include "visca_camera_common.h"
#include "visca_templates.h"

uint8_t ViscaAutoIcrAlarmreplayComIndex;

namespace {

using namespace visca_cam;

constexpr uint32_t REG5F_SECOND_SCALE = 1u << 3;  // register 5F bit 3: the second ICR threshold scale
constexpr uint32_t ICR_THRESHOLD_MAX = 28;

// A 6-byte on/off command to VPSS recorded in one word.
int vpss_onoff(const uint8_t *f, uint32_t len, uint32_t &word, bool inhibit)
{
    if (len != 6 || !onoff(f[4])) return syntax_error(f);
    if (inhibit && !visca_inhibit_clear()) return not_executable(f);
    return accept(f, len, [&] { word = f[4]; }, {VISCA_BLOCK_VPSS});
}

int cam_power(const uint8_t *f, uint32_t len)  // 00
{
    if (len != 6 || !onoff(f[4])) return syntax_error(f);
    return accept(f, len, [&] { visca_info.u32Power = f[4]; }, {VISCA_BLOCK_VO});
}

int cam_icr(const uint8_t *f, uint32_t len)  // 01: filter and colour first, then white balance and focus
{
    if (len != 6 || f[4] < 0x02 || f[4] > 0x05) return syntax_error(f);
    if (!visca_inhibit_clear()) return not_executable(f);
    qf_visca_reply(f[3], VISCA_REPLY_ACK);
    // A filter that did not move keeps the state it is in: nothing recorded, and the host told.
    if (visca_day_night_set(f[4]) != 0) return qf_visca_reply(f[3], VISCA_REPLY_NOT_EXECUTED);
    visca_info.u32Icr = f[4];
    return qf_visca_reply(f[3], VISCA_REPLY_COMPLETION);
}

int cam_aperture(const uint8_t *f, uint32_t len)  // 02
{
    if (len != 6 || !updown(f[4])) return syntax_error(f);
    if (!visca_inhibit_clear()) return not_executable(f);
    return accept(f, len, [&] { visca_info.u32Aperture = step(visca_info.u32Aperture, f[4], 10, 15); },
                  {VISCA_BLOCK_VPSS});
}

int cam_icr_threshold_alt(const uint8_t *f, uint32_t len)  // 1F: the second threshold scale
{
    if (!(visca_info.u32Reg5F & REG5F_SECOND_SCALE)) return not_executable(f);
    if (len != 10 || f[4] != 0x21 || (f[5] != 0x00 && f[5] != 0x01)) return not_executable(f);
    uint32_t w = nibbles(f, 7, 2, join::low);
    if (f[5] == 0x01 && w > ICR_THRESHOLD_MAX) return syntax_error(f);
    return accept(f, len, {VISCA_BLOCK_VPSS});
}

int cam_icr_threshold(const uint8_t *f, uint32_t len)  // 21: the first threshold scale
{
    if (visca_info.u32Reg5F & REG5F_SECOND_SCALE) return not_executable(f);
    if (len != 9 || value4(f) > ICR_THRESHOLD_MAX) return syntax_error(f);
    if (!visca_inhibit_a_clear()) return not_executable(f);
    return accept(f, len, [&] { visca_info.u32IcrThreshold = value4(f); }, {VISCA_BLOCK_VPSS});
}

int cam_icr_alarm_reply(const uint8_t *f, uint32_t len)  // 31: its channel gets every later alarm
{
    if (len != 6 || !onoff(f[4])) return syntax_error(f);
    return accept(f, len, [&] {
        visca_info.u32IcrAlarmReply = f[4];
        ViscaAutoIcrAlarmreplayComIndex = ViscaComIndex;
    }, {VISCA_BLOCK_VPSS});
}

int cam_stabilizer(const uint8_t *f, uint32_t len)  // 34
{
    if (len != 6 || !updown(f[4])) return syntax_error(f);
    return accept(f, len, {VISCA_BLOCK_VPSS});
}

// 37: the level is a nibble; the block keeps it beside the switch in one byte, which a larger
// level would overwrite.
int cam_defog(const uint8_t *f, uint32_t len)
{
    if (len != 7 || !onoff(f[4]) || f[5] > 0x0F) return syntax_error(f);
    if (!visca_inhibit_a_clear() || ae_mode_in({AE_MODE_MANUAL, AE_MODE_SHUTTER_PRI, AE_MODE_IRIS_PRI, AE_MODE_BRIGHT})) return not_executable(f);
    return accept(f, len, [&] { visca_info.u32Defog = f[4]; }, {VISCA_BLOCK_VPSS});
}

int cam_wd(const uint8_t *f, uint32_t len)  // 3D: not at 1080p60 or 1080p50
{
    if (len != 6 || !onoff(f[4])) return syntax_error(f);
    uint32_t fmt = snap_output_format();
    if (fmt == 19 || fmt == 20) return not_executable(f);
    qf_visca_reply(f[3], VISCA_REPLY_ACK);
    visca_info.u32Wd = f[4];
    // The sensor side switches first; the picture tuning follows only when both blocks are there.
    if (visca_ctrl_func.pfn_isp_visca_ctrl && visca_ctrl_func.pfn_vpss_visca_ctrl) {
        visca_route(VISCA_BLOCK_ISP, f, len);
        visca_route(VISCA_BLOCK_VPSS, f, len);
    }
    visca_route(VISCA_BLOCK_VO, f, len);
    return qf_visca_reply(f[3], VISCA_REPLY_COMPLETION);
}

// 2D: the WD level (b7, 0 to 2) that the tone curve's range compression takes while WD is on.
// b5 and b6 are not looked at.
int cam_wd_level(const uint8_t *f, uint32_t len)
{
    if (len != 13 || f[4] || f[7] > 2 || f[8] || f[9] || f[10] || f[11]) return syntax_error(f);
    return accept(f, len, {VISCA_BLOCK_VPSS});
}

int cam_aperture_direct(const uint8_t *f, uint32_t len)  // 42
{
    if (len != 9 || value4(f) > 15) return syntax_error(f);
    if (!visca_inhibit_clear()) return not_executable(f);
    return accept(f, len, [&] { visca_info.u32Aperture = value4(f); }, {VISCA_BLOCK_VPSS});
}

int cam_colour_hue(const uint8_t *f, uint32_t len)  // 4F
{
    if (len != 9 || f[4] || f[5] || f[6] || f[7] > 14) return syntax_error(f);
    return accept(f, len, [&] { visca_info.u32Hue = f[7]; }, {VISCA_BLOCK_VPSS});
}

int cam_auto_icr(const uint8_t *f, uint32_t len)  // 51
{
    if (len != 6 || !one_of(f[4], {0x02, 0x03, 0x04})) return syntax_error(f);
    if (!visca_inhibit_clear()) return not_executable(f);
    return accept(f, len, [&] { visca_info.u32AutoIcr = f[4]; }, {VISCA_BLOCK_VPSS});
}

int cam_nr(const uint8_t *f, uint32_t len)  // 53
{
    if (len != 6 || f[4] > 5) return syntax_error(f);
    return accept(f, len, [&] { visca_info.u32NrLevel = f[4]; }, {VISCA_BLOCK_VPSS});
}

int cam_gamma(const uint8_t *f, uint32_t len)  // 5B: any value, bounded by GAMMA
{
    if (len != 6) return syntax_error(f);
    return accept(f, len, [&] { visca_info.u32Gamma = f[4]; }, {VISCA_BLOCK_VPSS});
}

int cam_lr_reverse(const uint8_t *f, uint32_t len) { return vpss_onoff(f, len, visca_info.u32LrReverse, true); }  // 61
int cam_freeze(const uint8_t *f, uint32_t len) { return vpss_onoff(f, len, visca_info.u32Freeze, true); }         // 62
int cam_flip(const uint8_t *f, uint32_t len) { return vpss_onoff(f, len, visca_info.u32PictureFlip, false); }    // 66

int cam_picture_effect(const uint8_t *f, uint32_t len)  // 63
{
    if (len != 6 || (f[4] != 0x00 && f[4] != 0x04)) return syntax_error(f);
    return accept(f, len, [&] { visca_info.u32PictureEffect = f[4]; }, {VISCA_BLOCK_VPSS});
}

constexpr visca_family_s families[] = {
    {VISCA_FAMILY_COMMAND, 0x00, "CAM_Power", cam_power},
    {VISCA_FAMILY_COMMAND, 0x01, "CAM_ICR", cam_icr},
    {VISCA_FAMILY_COMMAND, 0x02, "CAM_Aperture", cam_aperture},
    {VISCA_FAMILY_COMMAND, 0x1F, "icr_threshold_alt", cam_icr_threshold_alt},
    {VISCA_FAMILY_COMMAND, 0x21, "CAM_AutoICRThreshold", cam_icr_threshold},
    {VISCA_FAMILY_COMMAND, 0x31, "CAM_AutoICRAlarmReply", cam_icr_alarm_reply},
    {VISCA_FAMILY_COMMAND, 0x34, "CAM_Stabilizer", cam_stabilizer},
    {VISCA_FAMILY_COMMAND, 0x37, "CAM_Defog", cam_defog},
    {VISCA_FAMILY_COMMAND, 0x2D, "WD level", cam_wd_level},
    {VISCA_FAMILY_COMMAND, 0x3D, "CAM_WD", cam_wd},
    {VISCA_FAMILY_COMMAND, 0x42, "CAM_Aperture direct", cam_aperture_direct},
    {VISCA_FAMILY_COMMAND, 0x4F, "CAM_ColorHue", cam_colour_hue},
    {VISCA_FAMILY_COMMAND, 0x51, "CAM_AutoICR", cam_auto_icr},
    {VISCA_FAMILY_COMMAND, 0x53, "CAM_NR", cam_nr},
    {VISCA_FAMILY_COMMAND, 0x5B, "CAM_Gamma", cam_gamma},
    {VISCA_FAMILY_COMMAND, 0x61, "CAM_LR_Reverse", cam_lr_reverse},
    {VISCA_FAMILY_COMMAND, 0x62, "CAM_Freeze", cam_freeze},
    {VISCA_FAMILY_COMMAND, 0x63, "CAM_PictureEffect", cam_picture_effect},
    {VISCA_FAMILY_COMMAND, 0x66, "CAM_PictureFlip", cam_flip},
};
QF_VISCA_FAMILIES(families);

}  // namespace
