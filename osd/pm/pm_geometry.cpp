// Privacy-mask geometry: zoom samples and their average, the sizes of masks at the present zoom,
// the projection of a PTZ mask from the head angles at which it was set to the head's present
// angles, the place of non-interlocked masks, and the placement of at most eight masks in the
// cover slots.
#include <algorithm>
#include <limits>

#include "osd/osd_draw.h"
#include "osd/pm/pm.h"
#include "sys_result.h"
#include "value_sets.h"

uint8_t PM_Set_Flag_Now, PM_Set_Flag_Last;
uint16_t ZoomPos_now, ZoomPos_old, ZoomAvr;
uint16_t ZoomBuff[5];
uint8_t BuffFlag, SaveFlag;
uint8_t SaveMaskNum[PM_SLOTS];
int32_t u_AnglePMax;
int32_t H_Use = 1920, V_Use = 1080, H_MAX = 960, V_MAX = 540;

namespace {

uint16_t avr_placed;  // the zoom average the last placement drew with

constexpr uint32_t k[5] = {3, 2, 2, 1, 1};  // weights of the zoom samples, oldest first
constexpr int32_t T_MIN_PROJECTED = 0x5000;  // 5 degrees: below it PTZ masks are not projected
constexpr int32_t T_NO_SHIFT = 28;           // below it the projection moves nothing
constexpr int32_t D10 = 10 * PM_DEG;

int32_t S(int64_t a) { return SIN_TAN_Count(static_cast<int32_t>(a), 3); }
int32_t Tn(int64_t a) { return SIN_TAN_Count(static_cast<int32_t>(a), 1); }
int32_t C(int64_t a) { return SIN_TAN_Count(static_cast<int32_t>(a), 4); }
int32_t At(int64_t v)
{
    const int32_t x = static_cast<int32_t>(std::clamp<int64_t>(v, -std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()));
    return x < 0 ? -AngleChange(-x, 5) : AngleChange(x, 5);
}

// The angle reduced into 0..90 degrees as the cosecant does.
int32_t reduced(int64_t angle)
{
    int64_t a = angle;
    if (a < 0) a += PM_D360;
    if (a > PM_D360) a -= PM_D360;
    if (a <= PM_D90) return static_cast<int32_t>(a);
    if (a <= PM_D180) return static_cast<int32_t>(PM_D180 - a);
    if (a <= PM_D270) return static_cast<int32_t>(a - PM_D180);
    return static_cast<int32_t>(PM_D360 - a);
}

int16_t sat16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }
uint16_t satu16(int64_t v) { return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, UINT16_MAX)); }

// The pan difference brought into -180..180 degrees.
int64_t pan_difference(int32_t head, uint32_t mask)
{
    int64_t d = int64_t(head) - int64_t(mask);
    if (d > PM_D180) d -= PM_D360;
    if (d < -PM_D180) d += PM_D360;
    return d;
}

bool beyond_quarter(int64_t d) { return (d > PM_D90 && d <= PM_D180) || (d >= -PM_D180 && d < -PM_D90); }

struct Terms {
    int64_t dx, dy;
};

// The shift of a point at tilt M seen from tilt T for the pan difference d (into -180..180):
// `wide_forms` takes the from-10-degrees divisors without the small-tilt rule.
Terms shift(int64_t T, int64_t M, int64_t d_unfolded, int64_t fx, int64_t fy, bool wide_forms)
{
    int64_t d = d_unfolded;
    if (d > PM_D90 && d <= PM_D180) d = PM_D180 - d;
    if (d >= -PM_D180 && d < -PM_D90) d = -PM_D180 - d;
    const int64_t a1 = At((int64_t(S(T + PM_D90)) * Tn(d)) / 2048);
    const int64_t a2 = At((int64_t(S(d + PM_D90)) * Tn(T)) / 2048);
    const int64_t g = (int64_t(Tn(a2 - M)) * S(a2)) / 256 + S(a2 + PM_D90);
    const int64_t Y = (int64_t(C(d + PM_D90)) * g) / (reduced(d + PM_D90) < D10 ? 64 : 4096);
    const bool small = !wide_forms && T < D10;

    Terms t{};
    int64_t u = int64_t(Tn(d)) * 8 - (int64_t(S(a1)) * Y) / 2048;
    int64_t p = ((int64_t(C(T)) * u + 1024) / 2048) * fx;
    t.dx = (p + 32) / (small ? 64 : 4096);
    u = (int64_t(S(a1 + PM_D90)) * Y) / 2048 - S(T + PM_D90);
    p = ((int64_t(C(T)) * u) / 2048) * fy;
    t.dy = p / (small ? 64 : 4096);
    if (!wide_forms && T < T_NO_SHIFT) t.dx = t.dy = 0;
    if (beyond_quarter(d_unfolded)) t.dy = -t.dy;
    return t;
}

// Height and width at the zoom average: the commanded size holds at the zoom it was set at.
void current_size(mask_info_s &m)
{
    m.height = satu16((int64_t(AngleChange(ZoomAvr, 9)) * m.norm_height) >> 11);
    m.width = satu16((int64_t(AngleChange(ZoomAvr, 8)) * m.norm_width) >> 11);
}

void normalised_size(mask_info_s &m)
{
    const int64_t v = AngleChange(m.zoom_set, 9), h = AngleChange(m.zoom_set, 8);
    m.norm_height = v != 0 ? satu16(int64_t(m.set_height) * 2048 / v) : 0;
    m.norm_width = h != 0 ? satu16(int64_t(m.set_width) * 2048 / h) : 0;
}

void box_and_test(uint32_t mask)
{
    mask_info_s &m = MaskInfo[mask];
    m.box_left = std::clamp<int16_t>(sat16(int64_t(m.x) - m.width / 2), 1, 2047);
    m.box_right = std::clamp<int16_t>(sat16(int64_t(m.x) + m.width / 2), 1, 2047);
    m.box_top = std::clamp<int16_t>(sat16(int64_t(m.y) - m.height / 2), 0, 2047);
    m.box_bottom = std::clamp<int16_t>(sat16(int64_t(m.y) + m.height / 2), 0, 2047);
    if (m.box_left <= H_Use && m.box_right > 1 && m.box_top <= V_Use && m.box_bottom >= 1 && SaveFlag < PM_SLOTS)
        SaveMaskNum[SaveFlag++] = static_cast<uint8_t>(mask);
}

uint32_t slot_colour(const mask_info_s &m) { return icr_flag == ICR_NIGHT ? PM_NIGHT_COLOUR : m.colour; }

void PrivacyMask_NonInter_osal(void)
{
    const int64_t cx = PM_H_PIX / 2, cy = PM_V_PIX / 2;
    for (uint32_t i = 0; i < PM_MASKS && SaveFlag < PM_SLOTS; ++i) {
        mask_info_s &m = MaskInfo[i];
        if (m.kind != 1 || !m.defined || !m.shown) continue;
        m.zoom_now = ZoomPos_now;
        normalised_size(m);
        current_size(m);
        const int64_t cot_h_now = AngleChange(AngleChange(m.zoom_now, 6), 2), cot_h_set = AngleChange(AngleChange(m.zoom_set, 6), 2);
        const int64_t cot_v_now = AngleChange(AngleChange(m.zoom_now, 7), 2), cot_v_set = AngleChange(AngleChange(m.zoom_set, 7), 2);
        const int64_t dx = int64_t(m.set_x) - cx, dy = int64_t(m.set_y) - cy;
        const int64_t x = cx + (cot_h_set != 0 ? dx * cot_h_now / cot_h_set : 0);
        const int64_t y = cy + (cot_v_set != 0 ? dy * cot_v_now / cot_v_set : 0);
        m.x = sat16(x + u_WidthMove);
        m.y = sat16(y + u_HightMove);
        box_and_test(i);
    }
}

void PrivacyMask_CoordSet(uint32_t slot)
{
    const uint32_t i = SaveMaskNum[slot];
    const mask_info_s &m = MaskInfo[i];
    privacymask_result.shown_bits |= MaskDisplayNum(i);
    PM_RGN_Display(slot, m.shown);
    PM_RGN_Set(slot, m.height, m.width, m.x, m.y, slot_colour(m));
}

// A PTZ mask whose size was just set is drawn where it was set, in the last slot.
void PrivacyMask_CoordSet_Preset(uint32_t mask)
{
    mask_info_s &m = MaskInfo[mask];
    current_size(m);
    m.box_left = sat16(int64_t(m.set_x) - m.width / 2);
    m.box_right = sat16(int64_t(m.set_x) + m.width / 2);
    m.box_top = sat16(int64_t(m.set_y) - m.height / 2);
    m.box_bottom = sat16(int64_t(m.set_y) + m.height / 2);
    PM_RGN_Display(PM_SLOTS - 1, 1);
    PM_RGN_Set(PM_SLOTS - 1, m.height, m.width, m.set_x, m.set_y, slot_colour(m));
}

}  // namespace

void PM_ContFlag(void) { PM_Set_Flag_Now = static_cast<uint8_t>(PM_Set_Flag_Now + 1); }

void PrivacyMask_ZoomPosGet(void)
{
    const uint32_t z = sys_result_word(pm_info.af, AF_WORD_ZOOM_POSITION);
    const int64_t first = pm_zoom_first(), last = pm_zoom_last();
    ZoomPos_now = satu16(std::clamp<int64_t>(z, std::min(first, last), std::max(first, last)));
    if (ZoomPos_now != ZoomPos_old) {
        PM_ContFlag();
        ZoomPos_old = ZoomPos_now;
    }
    // The average trails the zoom for a few ticks after it stops: the masks are placed again
    // until it has caught up, so they never stay at the size of a zoom already left.
    PM_ZoomAvrclc();
    if (ZoomAvr != avr_placed) PM_ContFlag();
}

int PM_AngleSetLimit(int32_t tilt) { return tilt > 0 && tilt < 0x14000 ? 1 : 0; }

void PM_AngleUseLimit(mask_info_s &m)
{
    int64_t dp = int64_t(PTZ_PanAng) - int64_t(m.pan);
    if (dp < 0) dp = -dp;
    if (dp > PM_D180) dp = PM_D360 - dp;
    int64_t dt = m.tilt_side == PTZ_TiltSign ? int64_t(PTZ_TiltAng) - int64_t(m.tilt)
                                             : int64_t(PM_D180) - int64_t(m.tilt) - int64_t(PTZ_TiltAng);
    if (dt < 0) dt = -dt;
    m.in_range = dp <= u_AnglePMax && dt <= u_AngleTMax ? 1 : 0;
}

void PM_HVMAX_Get(void)
{
    H_Use = 1920;
    V_Use = 1080;
    H_MAX = 960;
    V_MAX = 540;
}

void PM_ZoomAvrclc(void)
{
    const uint32_t n = std::min<uint32_t>(BuffFlag, 5);
    uint32_t sum = 0, weights = 0;
    for (uint32_t i = 0; i < n; ++i) {
        sum += k[i] * ZoomBuff[i];
        weights += k[i];
    }
    if (weights != 0) ZoomAvr = static_cast<uint16_t>(sum / weights);
}

void PrivacyMask_Osal_Init(void)
{
    const uint32_t state = sys_result_word(pm_info.icr, ICR_WORD_ICR_STATE);
    if (state != icr_flag) {
        if (state == ICR_NIGHT) {
            for (uint32_t s = 0; s < PM_SLOTS; ++s) PM_RGN_ColorSet(s, PM_NIGHT_COLOUR);
        } else {
            pm_colour_apply(colordisplay_save, agocolor_save, lastcolor_save);
        }
        icr_flag = static_cast<uint8_t>(state);
    }
    const uint16_t sample = static_cast<uint16_t>(sys_result_word(pm_info.af, AF_WORD_ZOOM_POSITION));
    if (BuffFlag < 5) {
        ZoomBuff[BuffFlag] = sample;
    } else {
        std::copy(ZoomBuff + 1, ZoomBuff + 5, ZoomBuff);
        ZoomBuff[4] = sample;
    }
    BuffFlag = BuffFlag >= 241 ? 5 : static_cast<uint8_t>(BuffFlag + 1);
}

pm_shift pm_project(const mask_info_s &m, int32_t hfa, int32_t vfa)
{
    const int64_t fx = (int64_t(AngleChange(hfa, 2)) * H_MAX + 512) >> 10;
    const int64_t fy = (int64_t(AngleChange(vfa, 2)) * V_MAX + 512) >> 10;
    const int64_t d = pan_difference(PTZ_PanAng, m.pan);
    int64_t dx, dy;
    if (m.tilt_side == PTZ_TiltSign) {
        const Terms t = shift(PTZ_TiltAng, m.tilt, d, fx, fy, false);
        dx = t.dx;
        dy = PTZ_TiltSign == 0 && m.tilt_side == 0 ? t.dy : -t.dy;
    } else {
        // The head is on the other side of the tilt range: through the horizon and back.
        Terms t1 = shift(PM_D90, m.tilt, d, fx, fy, true);
        if (PTZ_TiltSign != 1) t1.dy = -t1.dy;
        Terms t2 = shift(PTZ_TiltAng, PM_D90, d, fx, fy, false);
        if (PTZ_TiltSign == 1) t2.dy = -t2.dy;
        dx = (t1.dx + t2.dx) / 2;
        dy = t1.dy + t2.dy;
    }
    auto fit = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    return {fit(dx), fit(dy)};
}

void PrivacyMask_OffSet(uint32_t mask)
{
    mask_info_s &m = MaskInfo[mask];
    m.zoom_now = ZoomAvr;
    const int32_t hfa = AngleChange(ZoomAvr, 6), vfa = AngleChange(ZoomAvr, 7);
    PM_AngleUseLimit(m);
    if (!m.in_range) return;
    const pm_shift s = pm_project(m, hfa, vfa);
    m.x = sat16(int64_t(m.set_x) - s.dx);
    m.y = sat16(int64_t(m.set_y) + s.dy);
    current_size(m);
    box_and_test(mask);
}

void PrivacyMask_SetInit(uint32_t mask)
{
    mask_info_s &m = MaskInfo[mask];
    m.defined = m.preview_pending = 0;
    m.norm_height = m.norm_width = m.height = m.width = 0;
    m.in_range = 0;
    m.set_x = m.set_y = m.x = m.y = 0;
    m.zoom_now = 0;
    m.box_left = m.box_top = m.box_right = m.box_bottom = 0;
    m.colour = 0;
}

void PrivacyMask_Osal(void)
{
    PrivacyMask_ZoomPosGet();
    if (PM_Set_Flag_Now == PM_Set_Flag_Last) return;
    u_AnglePMax = std::min<int32_t>(AngleChange(PTZ_TiltAng, 12), PM_D90);
    SaveFlag = 0;
    PM_ZoomAvrclc();
    PrivacyMask_NonInter_osal();
    for (uint32_t i = 0; i < PM_MASKS && SaveFlag < PM_SLOTS; ++i) {
        mask_info_s &m = MaskInfo[i];
        if (m.kind != 0) continue;
        normalised_size(m);
        if (m.preview_pending) {
            for (uint32_t s = 0; s < PM_SLOTS; ++s) PM_RGN_Display(s, 0);
            if (m.pan == 0 && m.tilt == 0) {
                m.pan = static_cast<uint32_t>(PTZ_PanAngSave);
                m.tilt = PTZ_TiltAngSave;
                PTZ_PanAng = PTZ_PanAngSave;
                PTZ_TiltAng = PTZ_TiltAngSave;
            }
            PrivacyMask_CoordSet_Preset(i);
            m.preview_pending = 0;
        }
        if (m.defined && m.shown && PTZ_TiltAng >= T_MIN_PROJECTED) PrivacyMask_OffSet(i);
    }
    privacymask_result.shown_bits = 0;
    for (uint32_t v = 0; v < SaveFlag; ++v) PrivacyMask_CoordSet(v);
    for (uint32_t s = PM_SLOTS; s > SaveFlag; --s) PM_RGN_Display(s - 1, 0);
    PM_Set_Flag_Last = PM_Set_Flag_Now;
    avr_placed = ZoomAvr;
}

void pm_geometry_reset(void)
{
    PM_Set_Flag_Now = PM_Set_Flag_Last = 0;
    ZoomPos_now = ZoomPos_old = ZoomAvr = 0;
    std::fill(ZoomBuff, ZoomBuff + 5, 0);
    BuffFlag = SaveFlag = 0;
    std::fill(SaveMaskNum, SaveMaskNum + PM_SLOTS, 0);
    u_AnglePMax = 0;
    avr_placed = 0;
    PM_HVMAX_Get();
}
