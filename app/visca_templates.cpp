// The four senders: a template row built and handed straight to a top block.
#include "visca_templates.h"

#include "visca_engine.h"

namespace {

// A row that builds no command (row 0, the empty row 42) reaches no block.
int send_to(visca_block block, uint32_t row, uint32_t lo, uint32_t hi)
{
    uint8_t cmd[256] = {};
    int len = Visca_SetCmd_trans(row, 0, lo, hi, cmd, nullptr);
    if (len <= 0) return 0;
    std::lock_guard lk(visca_engine_lock());
    return visca_route(block, cmd, static_cast<uint32_t>(len));
}

}  // namespace

int visca_isp_set(uint32_t row, uint32_t, uint32_t lo, uint32_t hi) { return send_to(VISCA_BLOCK_ISP, row, lo, hi); }
int visca_vpss_set(uint32_t row, uint32_t, uint32_t lo, uint32_t hi) { return send_to(VISCA_BLOCK_VPSS, row, lo, hi); }
int visca_osd_set(uint32_t row, uint32_t, uint32_t lo, uint32_t hi) { return send_to(VISCA_BLOCK_OSD, row, lo, hi); }
int visca_vo_set(uint32_t row, uint32_t, uint32_t lo, uint32_t hi) { return send_to(VISCA_BLOCK_VO, row, lo, hi); }

int visca_day_night_set(uint32_t state)
{
    if (visca_vpss_set(ROW_ICR, 0, state, 0) != 0) return -1;
    visca_isp_set(ROW_ICR, 0, state, 0);
    return 0;
}
