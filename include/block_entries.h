// Entries of the top blocks. Every block is built into the program, so a missing entry is a link
// error.
#pragma once

#include <cstdint>

#include "app_attr.h"
#include "block_tables.h"
#include "isp_attr.h"
#include "osd_attr.h"
#include "qf_common.h"
#include "vo_attr.h"
#include "vpss_attr.h"

int qf_isp_block_register(void);
int qf_isp_attr_set(const isp_attr_s *attr);
int qf_isp_init(void);
int qf_isp_visca_ctrl(const uint8_t *cmd, uint32_t len);
int qf_isp_private_ctrl(const uint8_t *cmd);
int qf_isp_fac_ctrl(uint32_t channel, const uint8_t *cmd);
int qf_isp_attr_get(void *dest);

int qf_vpss_block_register(void);
int qf_vpss_attr_set(const vpss_attr_s *attr);
int qf_vpss_init(void);
int qf_vpss_visca_ctrl(const uint8_t *cmd, uint32_t len);
int qf_vpss_private_ctrl(const uint8_t *cmd);
int qf_vpss_fac_ctrl(uint32_t channel, const uint8_t *cmd);  // channel unused
int qf_vpss_attr_get(void *dest);

int qf_osd_block_register(void);
int qf_osd_attr_set(const osd_attr_s *attr);
int qf_osd_init(void);
int qf_osd_visca_ctrl(const uint8_t *cmd, uint32_t len);
int qf_osd_private_ctrl(const uint8_t *cmd);
int qf_osd_fac_ctrl(uint32_t channel, const uint8_t *cmd);
int qf_osd_attr_get(void *dest);

int qf_vo_register(void);
int qf_vo_attr_set(const vo_attr_s *attr);
int qf_vo_init(void);
int qf_vo_visca_ctrl(const uint8_t *cmd, uint32_t len);
int qf_vo_private_ctrl(const uint8_t *cmd);
int qf_vo_fac_ctrl(uint32_t channel, const uint8_t *cmd);  // channel unused
int qf_vo_attr_get(void *dest);

// Entries of other subsystems that start-up and the APP block call directly.
int qf_an41908_spi_init(void);
// The digital zoom's base window from the centre calibration, set up once by the start-up
// restore after the saved settings are re-applied.
int SetScalerBaseValueForVpss(void);
// Defect-pixel correction off (0) or on (1) with the table of its file.
int qf_dpc_enable(int on);

// Entries of the APP block that the blocks call. The reply function sends on the channel's socket
// to the source of the last datagram received there (at most 255 bytes; nothing until the channel
// is open and has received a datagram): the later replies of the defect-pixel calibration and the
// centre-cross save. The VISCA command executor checks, records, routes and answers one camera
// command 8x 01 04 cc .. FF as for a host: the OSD menu's edits.
int qf_app_socket_return(uint32_t channel, const uint8_t *bytes, uint32_t len);
int qf_visca_cmd_set(const uint8_t *bytes, uint32_t len);

// The blocks stand below app/, so they reach those two through this table on the ground floor
// (base/app_entries.cpp), never by name. The APP block installs them before start-up begins (the
// program links every block and the APP block whole); an empty slot is never called.
extern app_entries_s app_entries;
int qf_app_entries_install(const app_entries_s *table);
