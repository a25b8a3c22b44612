// SHADING: the VPSS sub-block for the ISP's mesh lens-shading correction. It applies the shading
// record of the attribute library (or of the factory file that replaced it at start-up) and
// leaves the correction off; a private command switches it; a calibration, started by a factory
// or a private command, captures one raw frame, works out new tables with the platform's
// calibration, applies them with the correction on and keeps them in "/qf/fac/shading".
#pragma once

#include <cstdint>

#include "mpi/mpi_isp_shading.h"
#include "mpi/mpi_video_frame.h"
#include "mpi/mpi_vi_raw.h"
#include "value_sets.h"
#include "vpss/vpss_block.h"

constexpr const char *SHADING_FILE = "/qf/fac/shading";
constexpr uint32_t SHADING_DUMP_REG = 0x11380310;  // video input 0's dump switch (device 1: 0x11480310)

static_assert(sizeof(shading_attr_s) == sizeof(mpi_isp_mesh_shading_attr_s));

int qf_shading_vpss_register(void);
int qf_shading_vpss_unregister(void);

int qf_shading_attr_set(const void *slice);
int qf_shading_attr_get(void *dest);
int qf_shading_init(void *, void *, void *);
int qf_shading_visca_ctrl(const uint8_t *cmd, uint32_t len, void *);
int qf_shading_private_ctrl(const uint8_t *frame, uint32_t len);
int qf_shading_fac_ctrl(const uint8_t *frame, uint32_t len, uint32_t channel, void *);
int qf_shading_run(void *input, void *area);

int qf_shading_en(uint32_t on);
int qf_shading_correction(void);
int qf_shading_correction_save(const shading_attr_s *record);
uint32_t qf_shading_state(void);

// The calibration's steps.
int calCaptureRaw(int vi_dev, int vi_chn, mpi_video_frame_info_s *frame);
int calRestorEnv(int vi_dev, int vi_chn);
int calCalibrateShading(const mpi_video_frame_info_s *frame, mpi_isp_mesh_shading_table_s *tables);
// Unpacks a raw frame's rows into width x height 16-bit samples (row after row, `width` each).
int ConvertRawBit(const uint8_t *src, const mpi_video_frame_s *frame, uint16_t *dst);
uint32_t GetRawBit(uint32_t pixel_format);
