// The MIPI sub-block: the receiver programmed through "/dev/hi_mipi" with the linear or the WDR
// receiver record.
#pragma once

#include <cstdint>

#include "isp_attr.h"
#include "isp_result.h"

extern mipi_attr_s mipi_attr;
extern sns_result_s *mipi_info;  // the SNS area, from the info record at init

int isp_mipi_init(void *info, void *param, void *result);
int isp_mipi_visca_strl(const uint8_t *cmd, uint32_t len, void *dest);
int isp_mipi_attr_set(const void *slice);
int isp_mipi_attr_get(void *dest);
int qf_mipi_isp_unregister(void);

