// DENOISE: the VPSS sub-block for noise reduction. At init it sets the ISP's 2D noise reduction
// and noise profile and the group's first 3D parameters; every tick it sets the group's 3D
// noise-reduction parameters by the ISO level, shifted by the host's noise-reduction level.
#pragma once

#include <cstdint>

#include "mpi/mpi_vpss.h"
#include "vpss/vpss_block.h"

constexpr uint8_t DENOISE_LEVEL_MAX = 5;
constexpr uint8_t DENOISE_LEVEL_NEUTRAL = 3;  // the level at which the tables apply as they are

// The sensor's noise profile and the group's first 3D parameter record.
extern const uint8_t ipc_nptable_attr[128];
extern const mpi_vpss_grp_nrs_param_s ipc_3d_v3_para;

int qf_denoise_vpss_register(void);
int qf_denoise_vpss_unregister(void);

int ipc_denoise_attr_set(const void *slice);
int ipc_denoise_init(void *, void *, void *);
int ipc_denoise_visca_ctrl(const uint8_t *cmd, uint32_t len, void *);
int ipc_denoise_private_ctrl(const uint8_t *frame, uint32_t len);
int ipc_denoise_run(void *info, void *area);

void ipc_denoise_2d_init(void);
void ipc_denoise_3d_init(void);
// The 3D record this tick gives for an ISO, ISO level, noise-reduction level and WD state,
// filled over `rec` (the fields it does not name are kept).
void ipc_denoise_3d_fill(mpi_vpss_grp_nrs_param_s &rec, uint32_t iso, uint8_t iso_level, uint8_t level, uint8_t wdr);

struct denoise_state_s {
    uint8_t level;
    uint8_t denoise_run;
    uint8_t WDR_enable;
    uint8_t nr_level;
};
denoise_state_s ipc_denoise_state(void);
void ipc_denoise_reset(void);
