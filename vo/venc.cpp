// VENC: the encoder channel's bring-up, its entries in the VO block and the re-size that power,
// video-format and WDR commands trigger.
#include "venc.h"

#include <cstdio>
#include <cstring>

#include "mpi/mpi_sys.h"
#include "rtsp.h"
#include "value_sets.h"

venc_result_s venc_result;
venc_attr_s venc_attr;

namespace {

venc_info_s venc_info;

constexpr uint8_t VISCA_CMD_POWER = 0x00;
constexpr uint8_t VISCA_CMD_REGISTER = 0x24;
constexpr uint8_t VISCA_REG_VIDEO_FORMAT = 0x72;
constexpr uint8_t VISCA_CMD_WD = 0x3D;
constexpr uint32_t VENC_DEFAULT_FPS = 25;

int venc_publish(void *area)
{
    if (area) sys_result_publish(*static_cast<venc_result_s *>(area), venc_result);
    return 0;
}

}  // namespace

uint32_t venc_frame_rate(void)
{
    // A rate of 0 (an area not yet filled) would give the channel no GOP: the input's
    // configured rate stands in, then the 25 frames of the default format.
    if (const uint32_t now = sys_result_word(venc_info.sns, SNS_WORD_FRAME_RATE_NOW)) return now;
    if (const uint32_t configured = sys_result_word(venc_info.vi, VI_WORD_FRAME_RATE)) return configured;
    return VENC_DEFAULT_FPS;
}

HI_S32 SAMPLE_COMM_VENC_Start(VENC_CHN chn, HI_S32 selector, HI_U32 profile)
{
    if (selector != 0) return HI_FAILURE;
    const uint32_t fps = venc_frame_rate();
    const vi_result_s vi = sys_result_read(venc_info.vi);
    mpi_venc_chn_attr_s attr{};
    attr.stVeAttr.enType = PT_H264;
    mpi_venc_attr_h264_s &h = attr.stVeAttr.stAttrH264e;
    h.u32MaxPicWidth = VENC_MAX_WIDTH;
    h.u32MaxPicHeight = VENC_MAX_HEIGHT;
    h.u32BufSize = vi.width * vi.height * 2;
    h.u32Profile = profile;
    h.bByFrame = HI_TRUE;
    h.u32PicWidth = vi.width;
    h.u32PicHeight = vi.height;
    attr.stRcAttr.enRcMode = VENC_RC_MODE_H264CBR;
    mpi_venc_h264_cbr_s &cbr = attr.stRcAttr.stAttrH264Cbr;
    cbr.u32Gop = fps;
    cbr.u32StatTime = 1;
    cbr.u32SrcFrmRate = fps;
    cbr.fr32DstFrmRate = fps;
    cbr.u32BitRate = VENC_BITRATE_KBPS;
    cbr.u32FluctuateLevel = 1;
    attr.stGopAttr.enGopMode = VENC_GOPMODE_NORMALP;
    attr.stGopAttr.stNormalP.s32IPQpDelta = 2;

    HI_S32 s32Ret = HI_MPI_VENC_CreateChn(chn, &attr);
    if (s32Ret != HI_SUCCESS) {
        std::printf("HI_MPI_VENC_CreateChn [%d] faild with %#x!\n", chn, static_cast<unsigned>(s32Ret));
        return s32Ret;
    }
    s32Ret = HI_MPI_VENC_StartRecvPic(chn);
    if (s32Ret != HI_SUCCESS) {
        std::printf("HI_MPI_VENC_StartRecvPic faild with%#x!\n", static_cast<unsigned>(s32Ret));
        return HI_FAILURE;
    }
    return HI_SUCCESS;
}

int venc_visca_ctrl(void)
{
    if (HI_MPI_VENC_StopRecvPic(VENC_CHN_0) != HI_SUCCESS) std::puts("Start Venc failed!");
    mpi_venc_chn_attr_s attr{};
    HI_S32 s32Ret = HI_MPI_VENC_GetChnAttr(VENC_CHN_0, &attr);
    if (s32Ret != HI_SUCCESS) std::printf("HI_MPI_VENC_GetChnAttr failed!0x%x \n", static_cast<unsigned>(s32Ret));
    const vi_result_s vi = sys_result_read(venc_info.vi);
    attr.stVeAttr.stAttrH264e.u32PicWidth = vi.width;
    attr.stVeAttr.stAttrH264e.u32PicHeight = vi.height;
    // The rate follows the sensor as the size follows the input: a channel left at the rate of
    // its creation would spend a wrong bit budget, space its I frames wrongly and announce a
    // stale rate after a format change.
    const uint32_t fps = venc_frame_rate();
    mpi_venc_h264_cbr_s &cbr = attr.stRcAttr.stAttrH264Cbr;
    cbr.u32Gop = fps;
    cbr.u32SrcFrmRate = fps;
    cbr.fr32DstFrmRate = fps;
    s32Ret = HI_MPI_VENC_SetChnAttr(VENC_CHN_0, &attr);
    if (s32Ret != HI_SUCCESS) std::printf("HI_MPI_VENC_SetChnAttr failed!0x%x \n", static_cast<unsigned>(s32Ret));
    else RtspServer_set_framerate(fps);
    if (HI_MPI_VENC_StartRecvPic(VENC_CHN_0) != HI_SUCCESS) std::puts("Start Venc failed!");
    return 0;
}

int qf_vo_venc_init(void *info, void *, void *area)
{
    if (info) venc_info = *static_cast<const venc_info_s *>(info);

    if (SAMPLE_COMM_VENC_Start(VENC_CHN_0, 0, H264E_PROFILE_BASELINE) != HI_SUCCESS) std::puts("Start Venc failed!");

    mpi_chn_s src{HI_ID_VPSS, 0, 0};
    mpi_chn_s dst{HI_ID_VENC, 0, VENC_CHN_0};
    HI_S32 s32Ret = HI_MPI_SYS_Bind(&src, &dst);
    if (s32Ret != HI_SUCCESS) {
        std::printf("failed with %#x!\n", static_cast<unsigned>(s32Ret));
        return -1;
    }

    HI_S32 started = Sample_StartGetStream(1);
    if (started != HI_SUCCESS) std::puts("Start Venc failed!");
    RtspServer_init(venc_frame_rate());
    venc_publish(area);
    return started;
}

int qf_vo_venc_visca_ctrl(const uint8_t *cmd, uint32_t len, void *area)
{
    if (!cmd || len < 5) return 0;
    switch (cmd[3]) {
    case VISCA_CMD_REGISTER:
        if (cmd[4] == VISCA_REG_VIDEO_FORMAT) venc_visca_ctrl();
        break;
    case VISCA_CMD_WD:
        venc_visca_ctrl();
        break;
    case VISCA_CMD_POWER:
        if (cmd[4] == ONOFF_ON) {
            venc_visca_ctrl();
        } else if (cmd[4] == ONOFF_OFF) {
            if (HI_MPI_VENC_StopRecvPic(VENC_CHN_0) != HI_SUCCESS) std::puts("Start Venc failed!");
        }
        break;
    default:
        break;
    }
    return venc_publish(area);
}

int qf_vo_venc_private_ctrl(const uint8_t *, uint32_t) { return 0; }

int qf_vo_venc_attr_set(const void *slice)
{
    if (slice) std::memcpy(&venc_attr, slice, sizeof venc_attr);
    return 0;
}

int qf_vo_venc_attr_get(void *dest)
{
    if (dest) std::memcpy(dest, &venc_attr, sizeof venc_attr);
    return 0;
}

int qf_venc_vo_register(void)
{
    vo_venc_exp_s t{};
    t.pfn_init = qf_vo_venc_init;
    t.pfn_visca_ctrl = qf_vo_venc_visca_ctrl;
    t.pfn_private_ctrl = qf_vo_venc_private_ctrl;
    t.pfn_attr_set = qf_vo_venc_attr_set;
    t.pfn_attr_get = qf_vo_venc_attr_get;
    if (qf_vo_venc_register_callback(&t) != 0) {
        std::printf("vo->venc register is fail ");
        return -1;
    }
    return 0;
}
