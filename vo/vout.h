// VOUT, the VO block's video output child.
#pragma once

#include <cstdint>

#include "sys_result.h"
#include "vo_attr.h"

extern vout_result_s vout_result;
extern vout_attr_s vout_attr;
// The last video-format code that a command applied; 0 at start.
extern uint32_t Lastframe;
extern const int32_t VoDev;

// The output timing (platform synchronisation code) for a video input frame rate, and the
// visca_video_format code it reports.
int vout_timing(uint32_t frame_rate, uint32_t *output_format);

struct mpi_vo_video_layer_attr_s;
int qf_vo_startlayer(int32_t layer, const mpi_vo_video_layer_attr_s *attr);
int qf_vo_startchn(int32_t layer);

int qf_vo_vout_init(void *info, void *unused, void *area);
int qf_vo_visca_vout_init(void);
int qf_vo_vout_poweren(uint8_t p);
int qf_vo_vout_visca_ctrl(const uint8_t *cmd, uint32_t len, void *area);
int qf_vo_vout_private_ctrl(const uint8_t *cmd, uint32_t len);
int qf_vo_vout_attr_set(const void *slice);
int qf_vo_vout_attr_get(void *dest);
int qf_vout_vo_unregister(void);
