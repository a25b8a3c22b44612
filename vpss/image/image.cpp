// IMAGE: entries, orientation and colour commands, init and the per-tick run.
#include "image.h"

#include "image_dis.h"

#include <cstdio>
#include <cstring>

#include "mpi/mpi_sys.h"
#include "mpi/mpi_vi_csc.h"
#include "mpi/mpi_vpss.h"
#include "sys_result.h"

namespace image_detail {
image_result_s image_result;
mpi_video_frame_info_s stFrameInfo;
}  // namespace image_detail

using image_detail::image_result;
using image_detail::stFrameInfo;

namespace {

constexpr uint32_t FREEZE_TIME_REF_STEP = 128;
constexpr uint32_t EFFECT_COLOUR_BELOW = 4;  // effects from 4 on take the colour away

image_attr_s image_attr;
uint32_t color_mode = 1;  // 1 while the picture effect keeps colour
int32_t icr_mode = 1;     // the last IR-cut state minus 2 (0: night)

uint8_t byte_at(const uint8_t *cmd, uint32_t len, uint32_t i) { return cmd && i < len ? cmd[i] : 0; }

void channel_mirror_from_settings(void) { ipc_pictureMirror_enable(XOR(image_result.mirror == ONOFF_ON, image_result.flip == ONOFF_ON)); }

}  // namespace

uint32_t XOR(uint32_t a, uint32_t b) { return (a != 0) != (b != 0) ? 1 : 0; }
uint32_t AND(int32_t a, int32_t b) { return a != 0 && b != 0 ? 1 : 0; }

int qf_image_vpss_register(void)
{
    const vpss_image_exp_s exp{ipc_image_init, ipc_image_visca_ctrl, ipc_image_private_ctrl, ipc_image_run, ipc_image_attr_set,
                               nullptr};
    return qf_vpss_image_register_callback(&exp);
}

int qf_image_vpss_unregister(void) { return qf_vpss_image_unregister_callback(); }

int ipc_image_attr_set(const void *slice)
{
    if (slice) std::memcpy(&image_attr, slice, sizeof image_attr);
    return 0;
}

int ipc_pictureMirror_enable(uint32_t on)
{
    mpi_vpss_chn_attr_s attr;
    if (HI_MPI_VPSS_GetChnAttr(VpssGrp, VpssChn, &attr) != HI_SUCCESS) return 0;
    attr.bMirror = XOR(image_attr.orientation_inverted, on);
    HI_MPI_VPSS_SetChnAttr(VpssGrp, VpssChn, &attr);
    return 0;
}

int ipc_pictureflip_enable(uint32_t on)
{
    mpi_vpss_chn_attr_s attr;
    if (HI_MPI_VPSS_GetChnAttr(VpssGrp, VpssChn, &attr) != HI_SUCCESS) return 0;
    attr.bFlip = XOR(image_attr.orientation_inverted, on);
    HI_MPI_VPSS_SetChnAttr(VpssGrp, VpssChn, &attr);
    return 0;
}

int ipc_isp_color_set(uint32_t on)
{
    mpi_vi_csc_attr_s csc;
    if (HI_MPI_VI_GetCSCAttr(0, &csc) != HI_SUCCESS) return -1;
    csc.u32SatuVal = on ? IMAGE_SATURATION_ON : 0;
    return HI_MPI_VI_SetCSCAttr(0, &csc) == HI_SUCCESS ? 0 : -1;
}

int ipc_image_init(void *, void *, void *)
{
    ipc_dis_config_init(1);
    ipc_pictureMirror_enable(XOR(image_attr.mirror_default == ONOFF_ON, image_attr.flip_default == ONOFF_ON));
    ipc_pictureflip_enable(image_attr.flip_default == ONOFF_ON);
    image_result.orientation_flag_2 = image_attr.orientation_flag_2_default;
    image_result.orientation_flag = image_attr.orientation_inverted;
    image_result.freeze = ONOFF_OFF;
    image_result.stabilizer = ONOFF_OFF;
    ipc_isp_color_set(image_attr.effect_default < EFFECT_COLOUR_BELOW);
    ipc_dis_bypass(0);
    return 0;
}

namespace {

int image_command(const uint8_t *cmd, uint32_t len)
{
    const uint8_t b4 = byte_at(cmd, len, 4);
    switch (byte_at(cmd, len, 3)) {
    case 0x01:  // CAM_ICR: colour unless night or an effect without colour
        icr_mode = static_cast<int32_t>(b4) - 2;
        ipc_isp_color_set(AND(static_cast<int32_t>(color_mode), icr_mode));
        return 0;
    case 0x34:  // CAM_Stabilizer
        image_result.stabilizer = b4;
        ipc_dis_bypass(b4);
        return 0;
    case 0x61:  // CAM_LR_Reverse
        image_result.mirror = b4;
        channel_mirror_from_settings();
        return 0;
    case 0x62:  // CAM_Freeze
        qf_image_freeze_en(b4, len);
        return 0;
    case 0x63:  // CAM_PictureEffect
        image_result.picture_effect = b4;
        color_mode = b4 < EFFECT_COLOUR_BELOW ? 1 : 0;
        ipc_isp_color_set(AND(static_cast<int32_t>(color_mode), icr_mode));
        return 0;
    case 0x66:  // CAM_PictureFlip: a turn by 180 degrees flips and mirrors
        image_result.flip = b4;
        ipc_pictureflip_enable(image_result.flip == ONOFF_ON);
        channel_mirror_from_settings();
        return 0;
    default:
        return -1;
    }
}

}  // namespace

// The record is published as the command is taken (vpss_ctrl_lock held, as for the tick).
int ipc_image_visca_ctrl(const uint8_t *cmd, uint32_t len, void *area)
{
    const int r = image_command(cmd, len);
    if (area) sys_result_publish(*static_cast<image_result_s *>(area), image_result);
    return r;
}

int ipc_image_private_ctrl(const uint8_t *frame, uint32_t len)
{
    // 01 m: set the stabilisation up again in DIS mode m (tuning of the gyro modes).
    if (byte_at(frame, len, 2) == 1) {
        const uint8_t mode = byte_at(frame, len, 3);
        if (mode > DIS_MODE_GYRO_ROLL) return -1;
        std::lock_guard lk(vpss_ctrl_lock);
        ipc_dis_uninit();
        ipc_dis_mode_select(mode);
        int r = ipc_dis_config_init(1);
        ipc_dis_bypass(image_result.stabilizer);
        return r;
    }
    return 0;
}

int ipc_image_run(void *, void *area)
{
    if (image_result.freeze == ONOFF_ON) {
        HI_U64 pts = 0;
        HI_MPI_SYS_GetCurPts(&pts);
        stFrameInfo.stVFrame.u64pts = pts;
        stFrameInfo.stVFrame.u32TimeRef += FREEZE_TIME_REF_STEP;
        qf_SetGrpFrame(&stFrameInfo);
    }
    if (area) sys_result_publish(*static_cast<image_result_s *>(area), image_result);
    return 0;
}

image_state_s ipc_image_state(void)
{
    image_state_s s{};
    s.result = image_result;
    s.color_mode = color_mode;
    s.icr_mode = icr_mode;
    s.frame = stFrameInfo;
    std::lock_guard lk(image_detail::dis_mutex);
    s.dis_flag = image_detail::DisCfg.flag;
    s.dis_value = image_detail::DisCfg.value;
    s.dis_mode = image_detail::DisCfg.mode;
    s.dis_enable = image_detail::DisCfg.enable;
    s.dis_callbacks = image_detail::DisCfg.callbacks;
    return s;
}
