// GAMMA: the VPSS sub-block for tone and contrast. Every tick it blends the ISP gamma curve
// between a tele and a wide curve by the zoom, sets the video input's brightness and contrast by
// the ISO level and the exposure histogram, and the DRC strength by the ISO level and the WD
// state. By command it picks one of five curves, sets contrast, hue and defog and follows WD.
#pragma once

#include <cstdint>

#include "vpss/vpss_block.h"

constexpr int GAMMA_NODES = 257;
constexpr int GAMMA_CURVES = 5;  // built-in curves 0..4 (0 is never used)

// The built-in curves: curve n is min(4095, floor(4096 (i / 256)^(1 / g))).
extern const uint32_t (&ipc_gamma_coefficient)[GAMMA_CURVES][GAMMA_NODES];

int qf_gamma_vpss_register(void);
int qf_gamma_vpss_unregister(void);

int ipc_gamma_attr_set(const void *slice);
int ipc_gamma_init(void *, void *, void *);
int ipc_gamma_visca_ctrl(const uint8_t *cmd, uint32_t len, void *);
int ipc_gamma_private_ctrl(const uint8_t *frame, uint32_t len);
int ipc_gamma_run(void *info, void *area);

int ipc_gamma_level_set(uint32_t level);
int ipc_defog_mode(uint32_t mode, uint32_t level);
// Percent (rounded) of the exposure histogram's pixels in bins 64..255; 0 for an empty one.
uint32_t ipc_ae_hist_highration_get(void);
// The histogram's contrast reduction H of this moment.
int32_t ipc_csc_aehist_get(void);

// The block's state, for tests and benchmarks.
struct gamma_state_s {
    uint32_t gamma_table[2][GAMMA_NODES];  // tele, then wide
    uint8_t gamma_level;
    uint8_t WDR_enable;
    uint8_t WDR_LEVEL;
    int32_t Contrast;
    int32_t contrast_limit;
    int32_t HueVal;
    int32_t LumaVal;
    uint32_t defog;
    uint8_t gamma_run;
};
gamma_state_s ipc_gamma_state(void);
// Back to the start state (tests).
void ipc_gamma_reset(void);
