// AWB: the ISP's white-balance sub-block. It loads the platform's white balance, colour matrix,
// ACM and saturation from its attribute slice, makes the saturation and ACM gains follow the ISO
// (and, for the ACM saturation, the zoom) every frame, runs the white-balance commands and the
// colour side of day/night, and publishes the white-balance state in the AWB area.
#pragma once

#include <cstdint>

#include "isp_attr.h"
#include "isp_result.h"
#include "mpi/mpi_isp_awb.h"

extern awb_attr_s awb_attr;
extern awb_result_s awb_result;
extern const mpi_isp_saturation_attr_s ipc_saturation_attr;

int ipc_awb_init(void *info, void *param, void *result);
int ipc_awb_run(void *info, void *area);
int ipc_awb_visca_ctrl(const uint8_t *cmd, uint32_t len, void *result);
int ipc_awb_pri_ctrl(const uint8_t *cmd, uint32_t len);
int ipc_awb_attr_set(const void *slice);
int ipc_awb_isp_register(void);
int ipc_awb_isp_unregister(void);

// The ISO level of the knot table: the first L in 1..15 with iso < iso_knot[L], else 15.
int32_t ipc_awb_iso_level(uint32_t iso);
// Saturation for an ISO with the present base and night offset; the ACM's three gains for an ISO
// and a zoom position.
int32_t ipc_awb_saturation(uint32_t iso);
void ipc_awb_acm_gains(uint32_t iso, uint32_t zoom, uint32_t gains[3]);
// Level 0..255 <-> platform gain 0..4095.
int32_t ipc_awb_level_to_gain(int32_t level);
int32_t ipc_awb_gain_to_level(int32_t gain);

// State the commands set (read by tests and inquiries through the area).
int32_t ipc_awb_color_gain_base(void);
int32_t ipc_awb_icr_offset(void);
