// The VI sub-block: ISP memory, WDR mode and public attributes, video input device 0 and its
// channel 0 bound to video-processing group 0, and the capture window.
#pragma once

#include <cstdint>

#include "isp_attr.h"
#include "isp_result.h"
#include "mpi/mpi_vi.h"
#include "osd_attr.h"

extern totalvi_attr_s totalvi_attr;
extern vi_attr_s vi_attr;       // the set in use
extern vi_result_s vi_result;
extern sns_result_s *vi_info;   // the SNS area, from the info slice at init

// The device attribute template (37 words in the platform's layout).
extern const uint32_t VI_DEV_ATTR_LVDS_BASE[37];

int qf_vi_init(void *info, void *param, void *area);
int qf_vi_visca_ctrl(const uint8_t *cmd, uint32_t len, void *area);
int qf_vi_private_ctrl(const uint8_t *cmd, uint32_t len);
int qf_vi_attr_set(const void *slice);
int qf_vi_attr_get(void *dest);
int qf_vi_visca_init(void *area);
int qf_isp_vi_startchn(VI_CHN chn, const mpi_vi_rect_s *rect, const mpi_vi_size_s *size);
int qf_vi_isp_unregister(void);

// The capture window into vi_result: centred in the set's sensor picture and moved by the
// calibration slot of the set's frame rate.
void SetVIRect(void);
// The same rule on given inputs (the centre-cross calibration may be null: centred).
void vi_rect_compute(const vi_attr_s &set, const pm_centre_data_s *cal, vi_result_s *out);
