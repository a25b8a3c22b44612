// DPC: the ISP's defect-pixel correction sub-block. The dynamic correction's strength follows
// the exposure gain every frame (one table set for WDR, one for linear), the static correction
// loads its table of bad pixels from the factory file, and the factory's calibration finds the
// table, writes the file and answers on the channel that started it.
#pragma once

#include <cstdint>

#include "isp_attr.h"
#include "isp_result.h"

extern dpc_attr_s dpc_attr;
extern dpc_result_s dpc_result;

int qf_dpc_init(void *info, void *param, void *result);
int qf_dpc_visca_ctrl(const uint8_t *cmd, uint32_t len, void *result);
int qf_dpc_private_ctrl(const uint8_t *cmd, uint32_t len);
int qf_dpc_fac_ctrl(const uint8_t *cmd, uint32_t len, uint32_t channel, void *result);
int qf_dpc_run(void *info, void *result);
int qf_dpc_attr_set(const void *slice);
int qf_dpc_attr_get(void *dest);
int qf_dpc_isp_register(void);
int qf_dpc_isp_unregister(void);

// Switches both corrections on (1) or off (0) and reloads the table.
int qf_dpc_enable(int on);
// The interpolation of the dynamic update: from at distance 0, to at span.
int32_t qf_dpc_calc_linearval(int32_t distance, int32_t span, int32_t from, int32_t to);
// The dynamic slope and threshold for a gain and WDR state (2 = on).
void qf_dpc_strength(uint32_t gain, uint32_t wdr_switch, uint32_t *slope, uint32_t *thresh);
bool qf_dpc_calibrating(void);
