// PRIVACYMASK: its entries, the mask commands (6F, 76 to 79, 7B) and the 10 ms tick.
#include <algorithm>
#include <cstring>

#include "osd/osd_draw.h"
#include "osd/pm/pm.h"
#include "sys_result.h"
#include "value_sets.h"
#include "visca_field.h"

mask_info_s MaskInfo[PM_MASKS];
privacymask_result_s privacymask_result;
privacymask_attr_s privacymask_attr;
uint8_t PM_ENABLE;
uint8_t icr_flag;
uint32_t colordisplay_save, agocolor_save, lastcolor_save;
int32_t PTZ_PanAng = PM_D90, PTZ_TiltAng = PM_D90, PTZ_PanAngSave;
uint8_t PTZ_TiltSign;
privacymask_info_s pm_info;

namespace {

uint32_t g_MaskTemp[2];  // pan and tilt codes of the last 79
uint8_t g_MaskSetFlag;   // a 7B came: masks keep the angles it gave them
uint8_t PTZ_flag;
privacymask_result_s *pm_area;

constexpr uint32_t NI_SIZE_MAX = 408;
constexpr int32_t NI_X_RANGE = 80, NI_Y_RANGE = 45;

using visca_field::join;
using visca_field::nibbles;

// Four bytes of mask bits, six a byte.
uint32_t bits_of(const uint8_t *f, int i) { return visca_field::bytes(f, i, 4) & 0x3F3F3F3Fu; }
// (code + 1) x 24 pixels; a zero code in either direction makes both zero.
void sizes_of(uint32_t w, uint32_t h, uint32_t cap, uint16_t *width, uint16_t *height)
{
    if (w == 0 || h == 0) {
        *width = *height = 0;
        return;
    }
    *width = static_cast<uint16_t>(std::min((w + 1) * 24, cap));
    *height = static_cast<uint16_t>(std::min((h + 1) * 24, cap));
}
uint32_t set_bit(uint32_t mask) { return mask < 32 ? 1u << mask : 0; }

int mask_noninterlock(const uint8_t *f)  // 6F
{
    const uint32_t mm = f[4];
    if (mm >= PM_NI_MASKS) return -1;
    const int8_t xs = static_cast<int8_t>(nibbles(f, 5, 2, join::low)), ys = static_cast<int8_t>(nibbles(f, 7, 2, join::low));
    const uint32_t w = nibbles(f, 9, 2, join::low), h = nibbles(f, 11, 2, join::low);
    // Positions past the picture's edges have no place: held at the edges.
    const int32_t x = std::clamp<int32_t>(xs, -NI_X_RANGE, NI_X_RANGE), y = std::clamp<int32_t>(ys, -NI_Y_RANGE, NI_Y_RANGE);
    mask_info_s &m = MaskInfo[mm];
    m.kind = 1;
    m.set_x = static_cast<int16_t>(PM_H_PIX * uint32_t(x + NI_X_RANGE) / (2 * NI_X_RANGE));
    m.set_y = static_cast<int16_t>(PM_V_PIX * uint32_t(NI_Y_RANGE - y) / (2 * NI_Y_RANGE));
    sizes_of(w, h, NI_SIZE_MAX, &m.set_width, &m.set_height);
    m.zoom_set = ZoomPos_now;
    m.defined = 1;
    privacymask_result.ni_x[mm] = static_cast<uint32_t>(int32_t(xs));
    privacymask_result.ni_y[mm] = static_cast<uint32_t>(int32_t(ys));
    privacymask_result.ni_width[mm] = privacymask_result.mask_width[mm] = w;
    privacymask_result.ni_height[mm] = privacymask_result.mask_height[mm] = h;
    privacymask_result.mask_set_bits &= ~set_bit(mm);
    PM_ContFlag();
    return 0;
}

int mask_size(const uint8_t *f)  // 76
{
    const uint32_t mm = f[4];
    if (mm >= PM_MASKS) return -1;
    const uint32_t w = nibbles(f, 6, 2, join::low), h = nibbles(f, 8, 2, join::low);
    PrivacyMask_SetInit(mm);
    mask_info_s &m = MaskInfo[mm];
    m.kind = 0;
    sizes_of(w, h, UINT16_MAX, &m.set_width, &m.set_height);
    m.set_x = static_cast<int16_t>(int32_t(PM_H_PIX / 2) + u_WidthMove);
    m.set_y = static_cast<int16_t>(int32_t(PM_V_PIX / 2) + u_HightMove);
    m.zoom_now = m.zoom_set = ZoomPos_now;
    m.defined = 1;
    m.preview_pending = 1;
    if (g_MaskSetFlag != 1) {
        m.pan = 360 * g_MaskTemp[0];
        int32_t tilt;
        pm_tilt_of_code(g_MaskTemp[1], &tilt, &m.tilt_side);
        m.tilt = static_cast<uint32_t>(tilt);
        m.zoom_set = static_cast<uint16_t>(sys_result_word(pm_info.af, AF_WORD_ZOOM_POSITION));
    }
    privacymask_result.mask_width[mm] = w;
    privacymask_result.mask_height[mm] = h;
    privacymask_result.mask_set_bits |= set_bit(mm);
    PM_ContFlag();
    return 0;
}

int mask_display(const uint8_t *f)  // 77
{
    const uint32_t bits = bits_of(f, 4);
    for (uint32_t i = 0; i < PM_MASKS; ++i) MaskInfo[i].shown = (bits & MaskDisplayNum(i)) ? 1 : 0;
    privacymask_result.display_bits = bits;
    PM_ContFlag();
    return 0;
}

int mask_colour(const uint8_t *f)  // 78
{
    pm_colour_apply(bits_of(f, 4), f[8], f[9]);
    return 0;
}

int head_position(const uint8_t *f)  // 79
{
    g_MaskTemp[0] = nibbles(f, 4, 3, join::low);
    g_MaskTemp[1] = nibbles(f, 7, 3, join::low);
    PTZ_PanAng = static_cast<int32_t>(360 * g_MaskTemp[0]);
    pm_tilt_of_code(g_MaskTemp[1], &PTZ_TiltAng, &PTZ_TiltSign);
    PTZ_flag &= 1;
    if (PTZ_flag == 0) PTZ_PanAngSave = PTZ_PanAng;
    ++PTZ_flag;
    privacymask_result.pan = g_MaskTemp[0];
    privacymask_result.tilt = g_MaskTemp[1];
    PM_ContFlag();
    return 0;
}

int mask_angles(const uint8_t *f)  // 7B
{
    const uint32_t mm = f[4];
    if (mm >= PM_MASKS) return -1;
    const uint32_t pan = nibbles(f, 5, 3, join::low), tilt = nibbles(f, 8, 3, join::low);
    const uint32_t z = nibbles(f, 11, 4, join::low);
    g_MaskSetFlag = 1;
    mask_info_s &m = MaskInfo[mm];
    m.kind = 0;
    m.pan = 360 * pan;
    int32_t angle;
    pm_tilt_of_code(tilt, &angle, &m.tilt_side);
    m.tilt = static_cast<uint32_t>(angle);
    const int64_t z0 = pm_zoom_first(), z56 = pm_zoom_last();
    m.zoom_set = static_cast<uint16_t>(((int64_t(z) * (z56 - z0)) >> 14) + z0);
    privacymask_result.ptz_pan[mm] = pan;
    privacymask_result.ptz_tilt[mm] = tilt;
    privacymask_result.ptz_zoom[mm] = z;
    privacymask_result.mask_set_bits |= set_bit(mm);
    PM_ContFlag();
    return 0;
}

}  // namespace

void PrivacyMask_Init(void)
{
    PM_ENABLE = 2;
    pm_geometry_reset();
    std::memset(MaskInfo, 0, sizeof MaskInfo);
    for (mask_info_s &m : MaskInfo) m.spare = 1;
}

int qf_privacymask_init(void *, void *, void *area)
{
    std::lock_guard lk(pm_lock());
    pm_info = {};
    std::memset(&privacymask_result, 0, sizeof privacymask_result);
    // The state a process starts with (init runs once in the camera; tests bring it up again).
    g_MaskTemp[0] = g_MaskTemp[1] = 0;
    g_MaskSetFlag = PTZ_flag = PTZ_TiltSign = 0;
    PTZ_PanAng = PTZ_TiltAng = PM_D90;
    PTZ_PanAngSave = 0;
    icr_flag = 0;
    colordisplay_save = agocolor_save = lastcolor_save = 0;
    centre_enable_flag = 0;
    centre_x = centre_y = 0;
    u_WidthMove = u_HightMove = 0;
    frame_flag = PM_H_PIX = PM_V_PIX = 0;
    pm_area = static_cast<privacymask_result_s *>(area);
    if (pm_area) sys_result_publish(*pm_area, privacymask_result);
    qf_pm_data_init();
    PrivacyMask_Init();
    return 0;
}

void pm_result_publish(void)
{
    if (pm_area) sys_result_publish(*pm_area, privacymask_result);
}

int qf_privacymask_attr_set(const void *record)
{
    if (!record) return 0;
    std::lock_guard lk(pm_lock());
    std::memcpy(&privacymask_attr, record, sizeof privacymask_attr);
    return 0;
}

int qf_privacymask_attr_get(void *dest)
{
    if (!dest) return 0;
    std::lock_guard lk(pm_lock());
    std::memcpy(dest, &privacymask_attr, sizeof privacymask_attr);
    return 0;
}

namespace {

int pm_command(const uint8_t *cmd, uint32_t len)
{
    switch (cmd[3]) {
    case 0x6F: return len >= 14 ? mask_noninterlock(cmd) : -1;
    case 0x76: return len >= 11 ? mask_size(cmd) : -1;
    case 0x77: return len >= 9 ? mask_display(cmd) : -1;
    case 0x78: return len >= 11 ? mask_colour(cmd) : -1;
    case 0x79: return len >= 11 ? head_position(cmd) : -1;
    case 0x7B: return len >= 16 ? mask_angles(cmd) : -1;
    default: return -1;
    }
}

}  // namespace

// Placed and published as taken, under the block's lock as on the tick: the masks on screen
// answer for the command by its Completion, not at the next tick.
int qf_privacymask_visca_ctrl(const uint8_t *cmd, uint32_t len, void *area)
{
    if (!cmd || len < 6) return -1;
    std::lock_guard lk(pm_lock());
    const int r = pm_command(cmd, len);
    if (r == 0 && !centre_enable_flag && PM_ENABLE == 2) PrivacyMask_Osal();
    if (area) sys_result_publish(*static_cast<privacymask_result_s *>(area), privacymask_result);
    return r;
}

int qf_privacymask_private_ctrl(const uint8_t *frame, uint32_t len)
{
    if (!frame || len < 3) return -1;
    std::lock_guard lk(pm_lock());
    return qf_pm_centre_ctrl(frame[2], 2);
}

int qf_pm_fac_ctrl(const uint8_t *frame, uint32_t len, uint32_t channel, void *)
{
    if (!frame || len < 5) return -1;
    std::lock_guard lk(pm_lock());
    PmComIndex = static_cast<uint8_t>(channel);
    return qf_pm_centre_ctrl(frame[2], frame[4]);
}

int qf_privacymask_run(void *info, void *area)
{
    std::lock_guard lk(pm_lock());
    if (info) pm_info = *static_cast<const privacymask_info_s *>(info);
    if (!centre_enable_flag && PM_ENABLE == 2) {
        PrivacyMask_Osal_Init();
        PrivacyMask_Osal();
    }
    if (pm_info.vi) {
        const vi_result_s vi = sys_result_read(*pm_info.vi);
        if (vi.frame_rate != frame_flag) {
            frame_flag = vi.frame_rate;
            qf_pm_centre_adjust(vi.frame_rate);
        }
        if (vi.width != PM_H_PIX) {
            PM_H_PIX = vi.width;
            PM_V_PIX = vi.height;
            PM_HVMAX_Get();
        }
    }
    const int32_t zoom = static_cast<int32_t>(sys_result_word(pm_info.af, AF_WORD_ZOOM_POSITION));
    privacymask_result.h_field_angle = static_cast<uint32_t>(AngleChange(zoom, 6));
    privacymask_result.v_field_angle = static_cast<uint32_t>(AngleChange(zoom, 7));
    if (area) sys_result_publish(*static_cast<privacymask_result_s *>(area), privacymask_result);
    return 0;
}

std::mutex &pm_lock()
{
    static std::mutex m;
    return m;
}

void pm_tilt_of_code(uint32_t t, int32_t *tilt, uint8_t *side)
{
    t &= 0xFFF;
    if (t >= 3072) {
        *tilt = static_cast<int32_t>(360 * t) - PM_D270;
        *side = 0;
    } else if (t < 1025) {
        *tilt = PM_D90 - static_cast<int32_t>(360 * t);
        *side = 1;
    } else {
        *tilt = static_cast<int32_t>(t);
        *side = 0;
    }
}

void pm_colour_apply(uint32_t select, uint32_t colour_a, uint32_t colour_b)
{
    for (uint32_t i = 0; i < PM_MASKS; ++i)
        MaskInfo[i].colour = static_cast<uint8_t>((select & MaskDisplayNum(i)) ? colour_b : colour_a);
    colordisplay_save = select;
    agocolor_save = colour_a;
    lastcolor_save = colour_b;
    privacymask_result.colour_select = select;
    privacymask_result.colour_a = colour_a;
    privacymask_result.colour_b = colour_b;
    PM_ContFlag();
}

int qf_privacymask_osd_register(void)
{
    osd_privacymask_exp_s t{};
    t.pfn_init = qf_privacymask_init;
    t.pfn_visca_ctrl = qf_privacymask_visca_ctrl;
    t.pfn_private_ctrl = qf_privacymask_private_ctrl;
    t.pfn_fac_ctrl = qf_pm_fac_ctrl;
    t.pfn_run = qf_privacymask_run;
    t.pfn_attr_set = qf_privacymask_attr_set;
    t.pfn_attr_get = qf_privacymask_attr_get;
    return qf_osd_privacymask_register_callback(&t);
}

int qf_privacymask_osd_unregister(void) { return qf_osd_privacymask_unregister_callback(); }
