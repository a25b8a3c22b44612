// The camera inquiries 8x 09 04 cc FF: one table of single-value answers, and the few that carry
// several values or take a selector byte.
#include "visca_inquiry.h"

namespace {

using namespace visca_inq;

enum class form : uint8_t { byte, n2, z2n, n4, n1 };

struct single_row {
    uint8_t cc;
    const char *name;
    form f;
    uint32_t (*source)(void);
};

const sys_result_s &s() { return visca_result; }

constexpr single_row kSingle[] = {
    {0x00, "CAM_Power", form::byte, [] { return visca_info.u32Power; }},
    {0x01, "CAM_ICR", form::byte, [] { return s().icr.icr_state; }},
    {0x06, "CAM_DZoom", form::byte, [] { return s().scaler.dzoom_enable; }},
    {0x11, "CAM_IRCorrection", form::byte, [] { return uint32_t{u8IRCorrection}; }},
    {0x12, "CAM_MinShutter", form::byte, [] { return s().ae.reserved_10; }},
    {0x13, "CAM_MinShutterLimit", form::z2n, [] { return s().ae.reserved_11; }},
    {0x15, "CAM_Display", form::byte, [] { return s().title.display_mode; }},
    {0x21, "CAM_AutoICRThreshold", form::z2n, [] { return s().icr.threshold; }},
    {0x22, "stored_param_22", form::n4, [] { return visca_info.u32Param22; }},
    {0x28, "CAM_FocusNearLimit", form::n4, [] { return af(AF_WORD_FOCUS_NEAR_LIMIT); }},
    {0x2C, "CAM_GainLimit", form::byte, [] { return s().ae.gain_limit_level; }},
    {0x31, "CAM_AutoICRAlarmReply", form::byte, [] { return s().icr.alarm_reply; }},
    {0x33, "CAM_BackLight", form::byte, [] { return visca_info.u32BackLight; }},
    {0x34, "CAM_Stabilizer", form::byte, [] { return s().image.stabilizer; }},
    {0x35, "CAM_WB", form::byte, [] { return s().awb.wb_mode; }},
    {0x36, "CAM_DZoom mode", form::byte, [] { return s().scaler.dzoom_mode; }},
    {0x37, "CAM_Defog", form::byte, [] { return defog_switch(); }},
    {0x38, "CAM_Focus mode", form::byte, [] { return af(AF_WORD_AF_MODE); }},
    {0x39, "CAM_AE", form::byte, [] { return s().ae.ae_mode; }},
    {0x3D, "CAM_WD", form::byte, [] { return uint32_t{s().gamma.wd}; }},
    {0x3E, "CAM_ExpComp on/off", form::byte, [] { return s().ae.expcomp_mode; }},
    {0x42, "CAM_Aperture", form::z2n, [] { return uint32_t{s().sharp.sharpness_level}; }},
    {0x43, "CAM_RGain", form::z2n, [] { return s().awb.r_gain_level; }},
    {0x44, "CAM_BGain", form::z2n, [] { return s().awb.b_gain_level; }},
    {0x46, "CAM_DZoom position", form::z2n,
     [] { return s().scaler.dzoom_mode != DZOOM_COMBINE ? s().scaler.separate_position : 0u; }},
    {0x47, "CAM_Zoom position", form::n4, [] { return zoom_position_seen(); }},
    {0x48, "CAM_Focus position", form::n4, [] { return af(AF_WORD_FOCUS_POSITION); }},
    {0x49, "CAM_ColorGain", form::n1, [] { return s().awb.colour_level; }},
    {0x4A, "CAM_Shutter", form::z2n, [] { return s().ae.shutter_level; }},
    {0x4B, "CAM_Iris", form::z2n, [] { return s().ae.iris_level; }},
    {0x4C, "CAM_Gain", form::z2n, [] { return s().ae.gain_level; }},
    {0x4D, "CAM_Bright", form::z2n, [] { return s().ae.bright_level; }},
    {0x4E, "CAM_ExpComp", form::z2n, [] { return s().ae.expcomp_level; }},
    {0x4F, "CAM_ColorHue", form::n1, [] { return uint32_t{s().gamma.hue_level}; }},
    {0x51, "CAM_AutoICR", form::byte, [] { return s().icr.icr_auto_mode; }},
    {0x53, "CAM_NR", form::byte, [] { return uint32_t{s().denoise.nr_level}; }},
    {0x57, "CAM_AFMode", form::byte, [] { return af(AF_WORD_ZOOM_TRIGGER_FLAG); }},
    {0x58, "CAM_AFSensitivity", form::byte, [] { return af(AF_WORD_AF_SENSITIVITY); }},
    {0x59, "CAM_SpotAE", form::byte, [] { return s().ae.spot_mode; }},
    {0x5A, "CAM_SlowShutter", form::byte, [] { return s().ae.slow_shutter; }},
    {0x5B, "CAM_Gamma", form::byte, [] { return uint32_t{s().gamma.gamma_level}; }},
    {0x61, "CAM_LR_Reverse", form::byte, [] { return s().image.mirror; }},
    {0x62, "CAM_Freeze", form::byte, [] { return s().image.freeze; }},
    {0x63, "CAM_PictureEffect", form::byte, [] { return s().image.picture_effect; }},
    {0x66, "CAM_PictureFlip", form::byte, [] { return s().image.flip; }},
    {0xDF, "CAM_Menu", form::byte, [] { return s().menu.menu_state; }},
};

int single(const uint8_t *f, uint32_t)
{
    for (const single_row &r : kSingle) {
        if (r.cc != f[3]) continue;
        answer a;
        const uint32_t v = r.source();
        switch (r.f) {
        case form::byte: a.byte(v); break;
        case form::n2: a.n2(v); break;
        case form::z2n: a.z2n(v); break;
        case form::n4: a.n4(v); break;
        case form::n1: a.n1(v); break;
        }
        return a.send();
    }
    return 0;
}

int icr_threshold_alt(const uint8_t *f, uint32_t len)  // 1F 21 0s
{
    if (len < 7 || f[4] != 0x21 || f[5] > 0x01) return 0;
    return answer().z2n(f[5] == 0 ? s().icr.low_threshold_factor : s().icr.alt_threshold).send();
}

int register_value(const uint8_t *f, uint32_t len)  // 24 mm
{
    if (len < 6) return 0;
    uint32_t v = 0;
    switch (f[4]) {
    case 0x00: v = visca_info.u32BaudSel & 0xFF; break;  // the channel-0 selector, on either channel
    case 0x52: v = visca_info.u32DzoomMaxReg; break;
    case 0x56: v = visca_info.u32Reg56; break;
    case 0x5F: v = visca_info.u32Reg5F; break;
    case 0x72: v = s().vout.output_format; break;
    default: break;
    }
    return answer().n2(v).send();
}

int af_interval(const uint8_t *, uint32_t)  // 27
{
    return answer().n2(af(AF_WORD_AF_INTERVAL_A)).n2(af(AF_WORD_AF_INTERVAL_B)).send();
}

int spot_position(const uint8_t *, uint32_t) { return answer().n2(s().ae.spot_x).n2(s().ae.spot_y).send(); }  // 29

// Mask bits as four 6-bit groups, most significant first.
int mask_bits(uint32_t bits)
{
    return answer().byte((bits >> 24) & 0x3F).byte((bits >> 16) & 0x3F).byte((bits >> 8) & 0x3F).byte(bits & 0x3F).send();
}
int mask_shown(const uint8_t *, uint32_t) { return mask_bits(s().privacymask.shown_bits); }      // 6F
int mask_display(const uint8_t *, uint32_t) { return mask_bits(s().privacymask.display_bits); }  // 77

int mask_pan_tilt(const uint8_t *, uint32_t) { return answer().n3(s().privacymask.pan).n3(s().privacymask.tilt).send(); }  // 79

constexpr uint8_t PTZ_MASKS = 24;

int mask_ptz(const uint8_t *f, uint32_t len)  // 7B mm
{
    if (len < 6 || f[4] >= PTZ_MASKS) return 0;
    const privacymask_result_s &p = s().privacymask;
    return answer().n3(p.ptz_pan[f[4]]).n3(p.ptz_tilt[f[4]]).n4(p.ptz_zoom[f[4]]).send();
}

constexpr visca_family_s families[] = {
    {VISCA_FAMILY_INQUIRY, 0x1F, "icr_threshold_alt", icr_threshold_alt},
    {VISCA_FAMILY_INQUIRY, 0x24, "CAM_RegisterValue", register_value},
    {VISCA_FAMILY_INQUIRY, 0x27, "CAM_AFInterval", af_interval},
    {VISCA_FAMILY_INQUIRY, 0x29, "CAM_SpotAE position", spot_position},
    {VISCA_FAMILY_INQUIRY, 0x6F, "CAM_PrivacyZone shown masks", mask_shown},
    {VISCA_FAMILY_INQUIRY, 0x77, "CAM_PrivacyZone display", mask_display},
    {VISCA_FAMILY_INQUIRY, 0x79, "CAM_PrivacyZone pan/tilt", mask_pan_tilt},
    {VISCA_FAMILY_INQUIRY, 0x7B, "CAM_PrivacyZone PTZ mask", mask_ptz},
};
QF_VISCA_FAMILIES(families);

// The single-value rows register through one handler that finds its row again by code.
[[maybe_unused]] const bool kSingleRegistered = [] {
    int r = 0;
    for (const single_row &row : kSingle) {
        const visca_family_s fam[] = {{VISCA_FAMILY_INQUIRY, row.cc, row.name, single}};
        r |= qf_visca_family_register(fam);
    }
    return r == 0;
}();

}  // namespace
