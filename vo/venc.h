// VENC, the VO block's encoder child: H.264 channel 0 fed by video-processing group 0 channel 0,
// the stream thread that hands every encoded frame to the RTSP server's queue, and the server's
// start.
#pragma once

#include <cstdint>
#include <pthread.h>

#include "mpi/mpi_venc.h"
#include "vo_block.h"

constexpr VENC_CHN VENC_CHN_0 = 0;
constexpr uint32_t VENC_BITRATE_KBPS = 4096;
constexpr uint32_t VENC_MAX_WIDTH = 1944;
constexpr uint32_t VENC_MAX_HEIGHT = 1096;

// The stream thread's parameters.
struct venc_getstream_para_s {
    volatile HI_BOOL bThreadStart;  // 1 while the thread is to run
    HI_S32 s32Cnt;                  // channels to serve
};

extern venc_result_s venc_result;
extern venc_attr_s venc_attr;
extern venc_getstream_para_s gs_stPara;
extern pthread_t gs_VencPid;

int qf_vo_venc_init(void *info, void *unused, void *area);
int qf_vo_venc_visca_ctrl(const uint8_t *cmd, uint32_t len, void *area);
int qf_vo_venc_private_ctrl(const uint8_t *cmd, uint32_t len);
int qf_vo_venc_attr_set(const void *slice);
int qf_vo_venc_attr_get(void *dest);

// Creates and starts channel `chn` (selector 0 only; profile 0 is Baseline).
HI_S32 SAMPLE_COMM_VENC_Start(VENC_CHN chn, HI_S32 selector, HI_U32 profile);
// Re-applies the picture size (and rate) of the current video input to channel 0 and restarts
// its intake: power-on, video format and wide dynamic range.
int venc_visca_ctrl(void);
HI_S32 Sample_StartGetStream(HI_S32 count);
void *Sample_VENC_GetVencStreamProc(void *arg);
// The frame rate the channel runs at: the sensor's current rate.
uint32_t venc_frame_rate(void);
