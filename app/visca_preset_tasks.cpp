// The engine's four tasks on the 10 ms APP tick, each reading the snapshot just taken: the
// deferred zoom-direct Completion, the optical and digital zoom hand-over in the combined mode,
// the IR-cut alarm notice and the day/night follow-up of the automatic mode.
#include "value_sets.h"
#include "visca_camera_common.h"
#include "visca_inquiry.h"
#include "visca_preset.h"
#include "visca_templates.h"

uint8_t g_ucZoomDirectFlag;
uint8_t g_ucZoomDirectFlag13;
uint8_t g_ucZoomCombineDirFlag;
uint8_t g_ucZoomMovingPart;
uint32_t icr_statu = 3;

namespace {

using visca_inq::af;

constexpr uint8_t CMD_ZOOM_DIRECT = 0x47;
constexpr uint8_t HEADER_CAMERA_1 = 0x81;

// The channel and the socket hold of the pending zoom direct, and whether its later stage has
// gone out.
uint8_t g_zoom_direct_channel;
visca_socket_hold g_zoom_direct_hold;
bool g_zoom_stage_sent;
// The optical stop at the tele end went out for this tele run (with the digital zoom off the
// run stays at the end; one stop is enough).
bool g_tele_stop_sent;

// The Completion goes only on the socket this zoom direct took, and only while it still holds
// it: a host streaming targets is never told that a later move has ended.
void zoom_direct_complete(void)
{
    visca_complete_held(g_zoom_direct_hold, g_zoom_direct_channel, CMD_ZOOM_DIRECT);
    g_ucZoomDirectFlag = 0;
    g_ucZoomDirectFlag13 = 0;
    g_zoom_stage_sent = false;
}

void send_packet(visca_block b, std::initializer_list<uint8_t> bytes)
{
    uint8_t p[VISCA_TEMPLATE_MAX] = {};
    uint32_t n = 0;
    for (uint8_t x : bytes) p[n++] = x;
    visca_route(b, p, n);
}

}  // namespace

void qf_visca_zoom_direct_wait(uint32_t form)
{
    std::lock_guard lk(visca_engine_lock());
    // The socket its ACK took, before the superseded one's Completion names its own.
    const visca_socket_hold mine = visca_socket_held();
    if (g_ucZoomDirectFlag || g_ucZoomDirectFlag13) zoom_direct_complete();
    g_zoom_direct_channel = ViscaComIndex;
    g_zoom_direct_hold = mine;
    g_zoom_stage_sent = false;
    if (form == 13)
        g_ucZoomDirectFlag13 = 1;
    else
        g_ucZoomDirectFlag = 1;
}

void qf_visca_preset_reply(void)
{
    if (!g_ucZoomDirectFlag && !g_ucZoomDirectFlag13) return;
    const uint32_t t = visca_info.u32ZoomTarget, z = af(AF_WORD_ZOOM_POSITION);
    // Combined mode with the optical zoom at its end: the move's second stage, once.
    if (visca_result.scaler.dzoom_mode == DZOOM_COMBINE && z == OPTICAL_ZOOM_MAX && !g_zoom_stage_sent) {
        g_zoom_stage_sent = true;
        // Zoom direct 8x 01 04 47 0p 0q 0r 0s FF, with the focus's four nibbles after the zoom's
        // for the zoom-and-focus form.
        uint8_t p[VISCA_TEMPLATE_MAX] = {HEADER_CAMERA_1, 0x01, 0x04, 0x47};
        visca_field::put_nibbles(p, 4, 4, t);
        p[8] = 0xFF;
        if (t > OPTICAL_ZOOM_MAX) {
            visca_route(VISCA_BLOCK_VO, p, 9);
        } else if (g_ucZoomDirectFlag) {
            visca_route(VISCA_BLOCK_ISP, p, 9);
        } else {
            visca_field::put_nibbles(p, 8, 4, visca_info.u32FocusTarget);
            p[12] = 0xFF;
            visca_route(VISCA_BLOCK_ISP, p, 13);
        }
    }
    // The lens stands at the target (the focus of a zoom-and-focus move too) on the scale the
    // host's zoom inquiry reads.
    if (t == visca_inq::zoom_position_seen() && af(AF_WORD_ZOOM_DIRECT_RUNNING) == 0) zoom_direct_complete();
}

void qf_visca_zoomcombinemode_task(void)
{
    if (g_ucZoomCombineDirFlag != DIR_TELE) g_tele_stop_sent = false;
    if (visca_result.scaler.dzoom_mode != DZOOM_COMBINE) return;
    const uint32_t speed = visca_info.u32ZoomSpeed & 0x0F;
    if (g_ucZoomCombineDirFlag == DIR_TELE && af(AF_WORD_ZOOM_POSITION) == OPTICAL_ZOOM_MAX) {
        if (!g_tele_stop_sent) visca_isp_set(ROW_ZOOM_STOP, 0, 0, 0);
        g_tele_stop_sent = true;
        g_ucZoomMovingPart = ZOOM_PART_NONE;
        if (visca_result.scaler.dzoom_enable == ONOFF_ON) {
            send_packet(VISCA_BLOCK_VO, {HEADER_CAMERA_1, 0x01, 0x04, 0x06, static_cast<uint8_t>(0x20 + speed), 0xFF});
            g_ucZoomCombineDirFlag = DIR_NONE;
            g_ucZoomMovingPart = ZOOM_PART_DIGITAL;
        }
    } else if (g_ucZoomCombineDirFlag == DIR_WIDE && visca_result.scaler.combined_position == 0) {
        visca_vo_set(ROW_DZOOM_STOP, 0, 0, 0);
        send_packet(VISCA_BLOCK_ISP, {HEADER_CAMERA_1, 0x01, 0x04, 0x07, static_cast<uint8_t>(0x30 + speed), 0xFF});
        g_ucZoomCombineDirFlag = DIR_NONE;
        g_ucZoomMovingPart = ZOOM_PART_OPTICAL;
    }
}

void qf_visca_autoicralarmreplay(void)
{
    const uint32_t state = visca_result.icr.icr_state;
    if (visca_result.icr.alarm_reply == 2 && state != icr_statu) {
        const uint8_t notice[] = {visca_reply_header(), 0x07, 0x04, 0x31, static_cast<uint8_t>(state), 0xFF};
        visca_send_on(ViscaAutoIcrAlarmreplayComIndex, notice, sizeof notice);
    }
    icr_statu = state;
}

// The VPSS block has made the automatic switch (filter and colour) and its area shows the state in
// force: white balance and focus follow it, once per change. A switch the filter could not follow
// never reaches the area, so nothing here goes to a night the filter does not make.
void qf_visca_auto_icr_cut_task(void)
{
    const uint32_t mode = visca_result.icr.icr_auto_mode, state = visca_result.icr.icr_state;
    if ((mode != 2 && mode != 4) || state == visca_info.u32Icr) return;
    if (state < 2 || state > 5) return;  // the area before its owner's first report
    visca_isp_set(ROW_ICR, 0, state, 0);
    visca_info.u32Icr = state;
}

namespace {

constexpr visca_task_s kTasks[] = {
    {1, "zoom-direct completion", qf_visca_preset_reply},
    {2, "zoom hand-over", qf_visca_zoomcombinemode_task},
    {3, "IR-cut alarm notice", qf_visca_autoicralarmreplay},
    {4, "day/night follow-up", qf_visca_auto_icr_cut_task},
};
QF_VISCA_TASK(kTasks[0]);
QF_VISCA_TASK(kTasks[1]);
QF_VISCA_TASK(kTasks[2]);
QF_VISCA_TASK(kTasks[3]);

}  // namespace
