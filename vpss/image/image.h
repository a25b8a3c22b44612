// IMAGE: the VPSS sub-block for the picture's orientation, colour on/off, freeze and digital
// image stabilisation. It sets channel 0's mirror and flip from the mirror, flip and mounting
// settings, the video input's saturation by the picture effect and the day/night state, holds
// one frame and feeds it to the group on every tick while frozen, and configures the platform's
// stabilisation (from the picture, or from the BMI160 gyro in the gyro modes).
#pragma once

#include <cstdint>

#include "mpi/mpi_video_frame.h"
#include "mpi/mpi_vi_dis.h"
#include "vpss/vpss_block.h"
#include "value_sets.h"
#include "vpss_result.h"

constexpr uint32_t IMAGE_SATURATION_ON = 50;

int qf_image_vpss_register(void);
int qf_image_vpss_unregister(void);

int ipc_image_attr_set(const void *slice);
int ipc_image_init(void *, void *, void *);
int ipc_image_visca_ctrl(const uint8_t *cmd, uint32_t len, void *);
int ipc_image_private_ctrl(const uint8_t *frame, uint32_t len);
int ipc_image_run(void *info, void *area);

int ipc_pictureMirror_enable(uint32_t on);
int ipc_pictureflip_enable(uint32_t on);
int ipc_isp_color_set(uint32_t on);
uint32_t XOR(uint32_t a, uint32_t b);
uint32_t AND(int32_t a, int32_t b);

// Freeze.
int qf_image_freeze_en(uint32_t mode, uint32_t len);
int qf_SetGrpFrame(mpi_video_frame_info_s *frame);
void qf_image_freeze_resetchn(void);

// Stabilisation.
int ipc_dis_config_init(uint32_t enable);
int ipc_dis_param_init(void);
int ipc_dis_setattr(void);
int ipc_dis_run_proc(void);
int ipc_dis_bypass(uint32_t code);
int ipc_dis_uninit(void);
// The DIS mode the next set-up uses (0 and 1 from the picture, 2 and 3 from the gyro).
void ipc_dis_mode_select(uint32_t mode);
uint32_t ipc_dis_mode(void);
// Waits for the gyro callbacks to let go of their buffers, at most `ms` (0: without limit);
// 0 when they did, -1 on time-out.
int dis_pthread_wait(uint32_t ms);

// Gyro path.
int ipc_dis_gyro_init(void);
int ipc_dis_gyro_uninit(void);
HI_S32 ipc_gyro_getdata(HI_U64 begin_pts, HI_U64 end_pts, mpi_dis_gyro_data_s *dest);
HI_S32 ipc_gyro_release(HI_VOID);
// Bias removal of one raw sample of an axis (the bias follows the signal by 0.1 per sample).
int32_t ipc_dis_algorclear(int32_t in, float &bias);
void ipc_dis_gyro_bias_reset(void);

struct image_state_s {
    image_result_s result;
    uint32_t color_mode;
    int32_t icr_mode;
    mpi_video_frame_info_s frame;  // the held frame
    uint8_t dis_flag, dis_value, dis_mode, dis_enable, dis_callbacks;
};
image_state_s ipc_image_state(void);

// Shared between the IMAGE sources.
namespace image_detail {
extern image_result_s image_result;
extern mpi_video_frame_info_s stFrameInfo;
}  // namespace image_detail
