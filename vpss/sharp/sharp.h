// SHARP: the VPSS sub-block for sharpening. It sets the ISP's Bayer and YUV sharpening at init
// and on every tick by the ISO level, the first two Bayer strengths shifted by the host's
// aperture level.
#pragma once

#include <cstdint>

#include "mpi/mpi_isp_detail.h"
#include "vpss/vpss_block.h"

constexpr int8_t SHARP_LEVEL_MAX = 15;
constexpr int8_t SHARP_LEVEL_NEUTRAL = 8;

int qf_sharp_vpss_register(void);
int qf_sharp_vpss_unregister(void);

int sharp_attr_set(const void *slice);
int ipc_sharp_init(void *, void *, void *);
int ipc_sharp_visca_ctrl(const uint8_t *cmd, uint32_t len, void *);
int ipc_sharp_private_ctrl(const uint8_t *frame, uint32_t len);
int ipc_sharp_run(void *info, void *area);
void sharp_attrpara_init(void);

// The records this tick gives for an ISO, ISO level and aperture level, filled over the
// platform's (the fields they do not name are kept).
void ipc_sharp_bayer_fill(mpi_isp_bayer_sharpen_attr_s &rec, uint32_t iso, uint8_t iso_level, int8_t level);
void ipc_sharp_yuv_fill(mpi_isp_yuv_sharpen_attr_s &rec, uint32_t iso, uint8_t iso_level);

struct sharp_state_s {
    int8_t sharp_level;
    uint8_t sharp_run;
};
sharp_state_s ipc_sharp_state(void);
void ipc_sharp_reset(void);
