// VISCA camera commands of the lens and the digital zoom: zoom (standard, variable, direct), focus
// (far/near/stop, direct, near limit, one-push, modes), IR correction, lens and camera
// initialise, and the digital zoom's rows. The zoom and focus keys are the menu's keys while the
// menu is shown; in the combined mode a zoom is split between the optical and the digital zoom;
// the zoom direct's Completion waits for the lens (the APP tick sends it).
#include <algorithm>
#include <cstring>

#include "qf_sys.h"
#include "value_sets.h"
#include "visca_camera_common.h"
#include "visca_preset.h"
#include "visca_templates.h"

uint8_t u8IRCorrection;
uint8_t g_ucZoomLastCmdFlag;

namespace {

using namespace visca_cam;

constexpr char ZOOM_SPEED_USER[] = "Corvanthelix";
// The optical zoom's tele end as a zoom direct.
constexpr uint8_t ZOOM_DIRECT_TELE[] = {0x81, 0x01, 0x04, 0x47, 0x04, 0x00, 0x00, 0x00, 0xFF};

// ---- snapshot fields ---------------------------------------------------------------------------
uint32_t af_word(size_t w) { return sys_result_word(visca_result.af, w); }
uint32_t af_mode() { return af_word(AF_WORD_AF_MODE); }
uint32_t zoom_direct_running() { return snap_zoom_direct_running(); }
uint32_t dzoom_mode() { return visca_result.scaler.dzoom_mode; }
uint32_t dzoom_enable() { return visca_result.scaler.dzoom_enable; }
uint32_t combined_position() { return visca_result.scaler.combined_position; }
bool power_on() { return visca_info.u32Power != ONOFF_OFF; }
bool menu_shown() { return visca_result.menu.menu_state == MENU_SHOWN; }

// 00 stop, 02, 03, 2q, 3q with q at most 7.
bool zoom_value(uint8_t p) { return p == 0x00 || p == 0x02 || p == 0x03 || (p >= 0x20 && p <= 0x27) || (p >= 0x30 && p <= 0x37); }
bool is_tele(uint8_t p) { return p == 0x02 || (p & 0xF0) == 0x20; }
bool is_wide(uint8_t p) { return p == 0x03 || (p & 0xF0) == 0x30; }

void send_packet(visca_block b, std::initializer_list<uint8_t> bytes)
{
    uint8_t p[VISCA_TEMPLATE_MAX] = {};
    uint32_t n = 0;
    for (uint8_t x : bytes) p[n++] = x;
    visca_route(b, p, n);
}

// Every position byte between the command byte and the FF is a nibble. A byte above 0F would be
// read one way here and another by the lens (a zoom direct's Completion that compares the two
// would never come), so the lens position commands refuse it alike.
bool nibble_positions(const uint8_t *f, uint32_t len) { return len > 5 && visca_field::nibbles_only(f, 4, len - 5); }

bool zoom_speed_user()
{
    char user[40] = {};
    attr_text_get(_user_name_get, user, sizeof user);
    return std::strcmp(user, ZOOM_SPEED_USER) == 0;
}

// ---- 06 digital zoom -----------------------------------------------------------------------------
int cam_dzoom(const uint8_t *f, uint32_t len)
{
    const uint8_t p = f[4];
    if (len != 6 || !(zoom_value(p) || p == 0x10)) return syntax_error(f);
    if (!power_on() || !visca_inhibit_clear()) return not_executable(f);
    if (p == 0x00) {
        if (dzoom_mode() == DZOOM_COMBINE) return not_executable(f);
        return accept(f, len, {VISCA_BLOCK_VO});
    }
    if (p == ONOFF_ON || p == ONOFF_OFF) {
        if (zoom_direct_running()) return not_executable(f);
        qf_visca_reply(f[3], VISCA_REPLY_ACK);
        visca_info.u32DzoomOnOff = p;
        visca_route(VISCA_BLOCK_VO, f, len);
        // A tele that was under way goes on digitally at the recorded speed.
        if (g_ucZoomLastCmdFlag == 1) {
            send_packet(VISCA_BLOCK_VO, {0x81, 0x01, 0x04, 0x06, uint8_t(0x20 | (visca_info.u32ZoomSpeed & 0x0F)), 0xFF});
            g_ucZoomMovingPart = ZOOM_PART_DIGITAL;
        }
        return qf_visca_reply(f[3], VISCA_REPLY_COMPLETION);
    }
    if (dzoom_mode() == DZOOM_COMBINE || zoom_direct_running()) return not_executable(f);
    return accept(f, len, [&] {
        if (p != 0x10) visca_info.u32DzoomSpeed = p & 0x0F;
    }, {VISCA_BLOCK_VO});
}

// ---- 07 zoom -------------------------------------------------------------------------------------
int cam_zoom(const uint8_t *f, uint32_t len)
{
    if (len != 6 || !zoom_value(f[4])) return syntax_error(f);
    // The menu's up and down keys: no reply, no guard.
    if (menu_shown()) return visca_route(VISCA_BLOCK_OSD, f, len);
    if (!power_on() || !visca_inhibit_clear() || zoom_direct_running()) return not_executable(f);
    if (dzoom_mode() > DZOOM_SEPARATE) return syntax_error(f);

    uint8_t pkt[VISCA_FRAME_MAX];
    std::memcpy(pkt, f, len);
    const uint8_t p = f[4];
    if (is_tele(p) || is_wide(p)) {
        if (zoom_speed_user() || p == 0x02 || p == 0x03)
            pkt[4] = uint8_t((is_tele(p) ? 0x20 : 0x30) | (af_word(AF_WORD_ZOOM_SPEED) & 0xFF));
        else
            visca_info.u32ZoomSpeed = p & 0x0F;
    }
    const uint8_t speed = pkt[4] & 0x0F;

    qf_visca_reply(f[3], VISCA_REPLY_ACK);
    if (dzoom_mode() == DZOOM_SEPARATE) {
        visca_route(VISCA_BLOCK_ISP, pkt, len);
        return qf_visca_reply(f[3], VISCA_REPLY_COMPLETION);
    }
    const bool digital = combined_position() != 0;
    if (p == 0x00) {
        // The part the position shows, and the part set moving whose first step is still to come
        // (a hand-over on the tick, a move taken since the position was published).
        if (!digital || g_ucZoomMovingPart == ZOOM_PART_OPTICAL) visca_route(VISCA_BLOCK_ISP, pkt, len);
        if (digital || g_ucZoomMovingPart == ZOOM_PART_DIGITAL) visca_vo_set(ROW_DZOOM_STOP, 0, 0, 0);
        g_ucZoomCombineDirFlag = DIR_NONE;
        g_ucZoomLastCmdFlag = 0;
        g_ucZoomMovingPart = ZOOM_PART_NONE;
    } else {
        const bool tele = is_tele(p);
        g_ucZoomMovingPart = ZOOM_PART_NONE;
        if (!digital) {
            visca_route(VISCA_BLOCK_ISP, pkt, len);
            g_ucZoomMovingPart = ZOOM_PART_OPTICAL;
        } else if (dzoom_enable() == ONOFF_ON) {
            send_packet(VISCA_BLOCK_VO, {0x81, 0x01, 0x04, 0x06, uint8_t((tele ? 0x20 : 0x30) | speed), 0xFF});
            g_ucZoomMovingPart = ZOOM_PART_DIGITAL;
        }
        g_ucZoomCombineDirFlag = tele ? DIR_TELE : DIR_WIDE;
        g_ucZoomLastCmdFlag = tele ? 1 : 0;
    }
    return qf_visca_reply(f[3], VISCA_REPLY_COMPLETION);
}

// ---- 08, 18 focus --------------------------------------------------------------------------------
int cam_focus(const uint8_t *f, uint32_t len)
{
    if (len != 6 || !zoom_value(f[4])) return syntax_error(f);
    // The menu's leave-edit and enter keys.
    if (menu_shown()) return visca_route(VISCA_BLOCK_OSD, f, len);
    if (!visca_inhibit_clear() || zoom_direct_running()) return not_executable(f);
    return accept(f, len, {VISCA_BLOCK_ISP});
}

int cam_focus_one_push(const uint8_t *f, uint32_t len)
{
    if (len != 6 || f[4] != 0x01) return syntax_error(f);
    if (!visca_inhibit_clear() || zoom_direct_running() || af_mode() == AF_MODE_AUTO) return not_executable(f);
    return accept(f, len, {VISCA_BLOCK_ISP});
}

// ---- 11 IR correction, 19 initialise -------------------------------------------------------------
int cam_ir_correction(const uint8_t *f, uint32_t len)
{
    if (len != 6 || f[4] > 0x01) return syntax_error(f);
    if (f[4] == 0x01 && visca_result.icr.icr_state == ICR_DAY) return not_executable(f);
    return accept(f, len, [&] { u8IRCorrection = f[4]; }, {VISCA_BLOCK_ISP});
}

int cam_initialize(const uint8_t *f, uint32_t len)
{
    if (len != 6 || (f[4] != 0x01 && f[4] != 0x03)) return syntax_error(f);
    if (!visca_inhibit_clear() || zoom_direct_running()) return not_executable(f);
    qf_visca_reply(f[3], VISCA_REPLY_ACK);
    if (f[4] == 0x03) {
        // The defaults are in force either way; a file that could not take them is told.
        if (qf_visca_custom_reset() != 0) return qf_visca_reply(f[3], VISCA_REPLY_NOT_EXECUTED);
    } else {
        // The lens settings as they stood when the command came, sent again after the lens init.
        const uint32_t mode = af_mode(), sensitivity = af_word(AF_WORD_AF_SENSITIVITY);
        const uint32_t trigger = af_word(AF_WORD_ZOOM_TRIGGER_FLAG);
        const uint32_t interval = (af_word(AF_WORD_AF_INTERVAL_A) << 8) + af_word(AF_WORD_AF_INTERVAL_B);
        const uint32_t near_limit = af_word(AF_WORD_FOCUS_NEAR_LIMIT);
        visca_route(VISCA_BLOCK_ISP, f, len);
        visca_isp_set(ROW_FOCUS_MODE, 0, mode, 0);
        visca_isp_set(ROW_AF_SENSITIVITY, 0, sensitivity, 0);
        visca_isp_set(ROW_AF_MODE, 0, trigger, 0);
        visca_isp_set(ROW_AF_INTERVAL, 0, interval, 0);
        visca_isp_set(ROW_FOCUS_NEAR_LIMIT, 0, near_limit, 0);
    }
    return qf_visca_reply(f[3], VISCA_REPLY_COMPLETION);
}

// ---- 27, 28, 38, 57, 58 focus settings -------------------------------------------------------------
int cam_af_interval(const uint8_t *f, uint32_t len)
{
    if (len != 9) return syntax_error(f);
    if (!visca_inhibit_clear()) return not_executable(f);
    return accept(f, len, [&] {
        visca_info.u32AfIntervalA = nibbles(f, 5, 2, join::bit_or);
        visca_info.u32AfIntervalB = nibbles(f, 7, 2, join::bit_or);
    }, {VISCA_BLOCK_ISP});
}

int cam_focus_near_limit(const uint8_t *f, uint32_t len)
{
    if (len != 9 || !nibble_positions(f, len) || value4(f) < 0x1000 || value4(f) > 0xF000) return syntax_error(f);
    if (!visca_inhibit_clear() || zoom_direct_running()) return not_executable(f);
    return accept(f, len, [&] { visca_info.u32FocusNearLimit = value4(f); }, {VISCA_BLOCK_ISP});
}

int cam_focus_mode(const uint8_t *f, uint32_t len)
{
    if (len != 6 || !one_of(f[4], {0x02, 0x03, 0x10})) return syntax_error(f);
    if (!visca_inhibit_clear() || zoom_direct_running()) return not_executable(f);
    return accept(f, len, [&] {
        if (f[4] == 0x10) visca_info.u32FocusMode = visca_info.u32FocusMode == AF_MODE_AUTO ? AF_MODE_MANUAL : AF_MODE_AUTO;
        else visca_info.u32FocusMode = f[4];
    }, {VISCA_BLOCK_ISP});
}

int cam_af_mode(const uint8_t *f, uint32_t len)
{
    if (len != 6 || f[4] > 0x02) return syntax_error(f);
    if (!visca_inhibit_clear()) return not_executable(f);
    return accept(f, len, [&] { visca_info.u32AfModeSel = f[4]; }, {VISCA_BLOCK_ISP});
}

int cam_af_sensitivity(const uint8_t *f, uint32_t len)
{
    if (len != 6 || !onoff(f[4])) return syntax_error(f);
    if (!visca_inhibit_clear()) return not_executable(f);
    return accept(f, len, [&] { visca_info.u32AfSensitivity = f[4]; }, {VISCA_BLOCK_ISP});
}

// ---- 36, 46 digital zoom mode and position --------------------------------------------------------
int cam_dzoom_mode(const uint8_t *f, uint32_t len)
{
    if (len != 6 || f[4] > DZOOM_SEPARATE) return syntax_error(f);
    if (!power_on() || !visca_inhibit_clear() || zoom_direct_running() || g_ucZoomDirectFlag == 1 ||
        g_ucZoomDirectFlag13 == 1 || g_ucZoomCombineDirFlag != DIR_NONE)
        return not_executable(f);
    return accept(f, len, [&] { visca_info.u32DzoomMode = f[4]; }, {VISCA_BLOCK_VO});
}

int cam_dzoom_direct(const uint8_t *f, uint32_t len)
{
    if (len != 9) return syntax_error(f);
    if (dzoom_mode() == DZOOM_COMBINE || !visca_inhibit_clear()) return not_executable(f);
    return accept(f, len, [&] { visca_info.u32DzoomPos = nibbles(f, 6, 2); }, {VISCA_BLOCK_VO});
}

// ---- 47 zoom direct, zoom and focus direct; 48 focus direct ------------------------------------------
int zoom_direct(const uint8_t *f, uint32_t len)
{
    if (!power_on() || !visca_inhibit_clear()) return not_executable(f);
    qf_visca_reply(f[3], VISCA_REPLY_ACK);
    qf_visca_zoom_direct_wait(9);
    uint32_t t = value4(f);
    if (dzoom_mode() == DZOOM_SEPARATE) {
        t = std::min(t, OPTICAL_ZOOM_MAX);
        visca_route(VISCA_BLOCK_ISP, f, len);
    } else {
        if (dzoom_enable() == ONOFF_OFF) t = std::min(t, OPTICAL_ZOOM_MAX);
        if (t <= OPTICAL_ZOOM_MAX) {
            if (combined_position() != 0) visca_route(VISCA_BLOCK_VO, ZOOM_DIRECT_TELE, sizeof ZOOM_DIRECT_TELE);
            else visca_route(VISCA_BLOCK_ISP, f, len);
        } else {
            t = std::min(t, COMBINED_ZOOM_MAX);
            if (combined_position() == 0) visca_route(VISCA_BLOCK_ISP, ZOOM_DIRECT_TELE, sizeof ZOOM_DIRECT_TELE);
            else visca_route(VISCA_BLOCK_VO, f, len);
        }
    }
    visca_info.u32ZoomTarget = t;
    g_ucZoomLastCmdFlag = 0;
    g_ucZoomMovingPart = ZOOM_PART_NONE;
    return 0;
}

int zoom_focus_direct(const uint8_t *f, uint32_t len)
{
    if (!power_on() || !visca_inhibit_clear() || af_mode() != AF_MODE_MANUAL) return not_executable(f);
    qf_visca_reply(f[3], VISCA_REPLY_ACK);
    qf_visca_zoom_direct_wait(13);
    uint32_t t = value4(f);
    const uint32_t focus = nibbles(f, 8, 4);
    visca_info.u32FocusTarget = std::clamp<uint32_t>(focus, 0x1000, 0xF000);
    if (dzoom_mode() == DZOOM_SEPARATE) {
        t = std::min(t, OPTICAL_ZOOM_MAX);
        visca_route(VISCA_BLOCK_ISP, f, len);
    } else {
        if (dzoom_enable() == ONOFF_OFF) t = std::min(t, OPTICAL_ZOOM_MAX);
        t = std::min(t, COMBINED_ZOOM_MAX);
        if (t <= OPTICAL_ZOOM_MAX) {
            if (combined_position() != 0) visca_route(VISCA_BLOCK_VO, ZOOM_DIRECT_TELE, sizeof ZOOM_DIRECT_TELE);
            else visca_route(VISCA_BLOCK_ISP, f, len);
        } else if (combined_position() == 0) {
            send_packet(VISCA_BLOCK_ISP, {0x81, 0x01, 0x04, 0x47, 0x04, 0x00, 0x00, 0x00, f[8], f[9], f[10], f[11], 0xFF});
        } else {
            send_packet(VISCA_BLOCK_VO, {0x81, 0x01, 0x04, 0x47, f[4], f[5], f[6], f[7], 0xFF});
            visca_route(VISCA_BLOCK_ISP, f, len);
        }
    }
    visca_info.u32ZoomTarget = t;
    g_ucZoomLastCmdFlag = 0;
    g_ucZoomMovingPart = ZOOM_PART_NONE;
    return 0;
}

int cam_zoom_direct(const uint8_t *f, uint32_t len)
{
    if ((len != 9 && len != 13) || !nibble_positions(f, len)) return syntax_error(f);
    return len == 9 ? zoom_direct(f, len) : zoom_focus_direct(f, len);
}

int cam_focus_direct(const uint8_t *f, uint32_t len)
{
    if (len != 9 || !nibble_positions(f, len)) return syntax_error(f);
    if (!visca_inhibit_clear() || zoom_direct_running() || af_mode() == AF_MODE_AUTO) return not_executable(f);
    return accept(f, len, [&] { visca_info.u32FocusTarget = value4(f); }, {VISCA_BLOCK_ISP});
}

constexpr visca_family_s families[] = {
    {VISCA_FAMILY_COMMAND, 0x06, "CAM_DZoom", cam_dzoom},
    {VISCA_FAMILY_COMMAND, 0x07, "CAM_Zoom", cam_zoom},
    {VISCA_FAMILY_COMMAND, 0x08, "CAM_Focus", cam_focus},
    {VISCA_FAMILY_COMMAND, 0x11, "CAM_IRCorrection", cam_ir_correction},
    {VISCA_FAMILY_COMMAND, 0x18, "CAM_Focus one-push", cam_focus_one_push},
    {VISCA_FAMILY_COMMAND, 0x19, "CAM_Initialize", cam_initialize},
    {VISCA_FAMILY_COMMAND, 0x27, "CAM_AFInterval", cam_af_interval},
    {VISCA_FAMILY_COMMAND, 0x28, "CAM_FocusNearLimit", cam_focus_near_limit},
    {VISCA_FAMILY_COMMAND, 0x36, "CAM_DZoom mode", cam_dzoom_mode},
    {VISCA_FAMILY_COMMAND, 0x38, "CAM_Focus mode", cam_focus_mode},
    {VISCA_FAMILY_COMMAND, 0x46, "CAM_DZoom direct", cam_dzoom_direct},
    {VISCA_FAMILY_COMMAND, 0x47, "CAM_Zoom direct", cam_zoom_direct},
    {VISCA_FAMILY_COMMAND, 0x48, "CAM_Focus direct", cam_focus_direct},
    {VISCA_FAMILY_COMMAND, 0x57, "CAM_AFMode", cam_af_mode},
    {VISCA_FAMILY_COMMAND, 0x58, "CAM_AFSensitivity", cam_af_sensitivity},
};
QF_VISCA_FAMILIES(families);

}  // namespace
