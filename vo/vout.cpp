// VOUT: the BT.1120 1080p output of video-processing group 0 channel 0, its timing following the
// video input's frame rate, and the power and video-format commands.
#include "vout.h"

#include <cstdio>
#include <cstring>

#include "base/qf_math.h"
#include "mpi/mpi_sys.h"
#include "mpi/mpi_vo.h"
#include "mpi/mpi_vpss.h"
#include "value_sets.h"
#include "visca_field.h"
#include "vo_block.h"

vout_result_s vout_result;
vout_attr_s vout_attr;
uint32_t Lastframe;
const int32_t VoDev = 0;

namespace {

vout_info_s vout_info;

constexpr VO_LAYER VO_LAYER_0 = 0;
constexpr VO_CHN VO_CHN_0 = 0;
constexpr uint32_t VO_BG_BLUE = 0xFF;
constexpr uint32_t VO_DISP_BUF_LEN = 3;

uint32_t vi_frame_rate()
{
    return sys_result_word(vout_info.vi, VI_WORD_FRAME_RATE);
}

int vout_publish(void *area)
{
    if (area) sys_result_publish(*static_cast<vout_result_s *>(area), vout_result);
    return 0;
}

// Steps 2 to 4 of the bring-up: device, layer 0, channel 0.
int vout_start(uint32_t sync, uint32_t fps)
{
    mpi_vo_pub_attr_s pub{};
    pub.u32BgColor = VO_BG_BLUE;
    pub.enIntfType = VO_INTF_BT1120;
    pub.enIntfSync = sync;
    HI_S32 s32Ret = HI_MPI_VO_SetPubAttr(VoDev, &pub);
    if (s32Ret != HI_SUCCESS) {
        std::printf("failed with %#x!\n", static_cast<unsigned>(s32Ret));
        return -1;
    }
    s32Ret = HI_MPI_VO_Enable(VoDev);
    if (s32Ret != HI_SUCCESS) {
        std::printf("failed with %#x!\n", static_cast<unsigned>(s32Ret));
        return -1;
    }

    mpi_vo_video_layer_attr_s layer{};
    layer.stDispRect = {0, 0, 1920, 1080};
    layer.u32ImageWidth = 1920;
    layer.u32ImageHeight = 1080;
    layer.u32DispFrmRt = fps;
    layer.enPixFormat = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
    layer.bDoubleFrame = 0;
    layer.bClusterMode = 0;
    if (qf_vo_startlayer(VO_LAYER_0, &layer) != 0 || qf_vo_startchn(VO_LAYER_0) != 0) {
        std::puts("SAMPLE_COMM_VO_StartChn failed!");
        return -1;
    }
    return 0;
}

}  // namespace

int vout_timing(uint32_t frame_rate, uint32_t *output_format)
{
    switch (frame_rate) {
    case 50: *output_format = VISCA_FMT_1080P50; return VO_OUTPUT_1080P50;
    case 60: *output_format = VISCA_FMT_1080P60; return VO_OUTPUT_1080P60;
    case 30: *output_format = VISCA_FMT_1080P30; return VO_OUTPUT_1080P30;
    default: *output_format = VISCA_FMT_1080P25; return VO_OUTPUT_1080P25;
    }
}

int qf_vo_startlayer(int32_t layer, const mpi_vo_video_layer_attr_s *attr)
{
    HI_S32 s32Ret = HI_MPI_VO_SetDispBufLen(layer, VO_DISP_BUF_LEN);
    if (s32Ret != HI_SUCCESS) {
        std::printf("HI_MPI_VO_SetDispBufLen failed with %#x!\n", static_cast<unsigned>(s32Ret));
        return -1;
    }
    s32Ret = HI_MPI_VO_SetVideoLayerAttr(layer, attr);
    if (s32Ret != HI_SUCCESS) {
        std::printf("HI_MPI_VO_SetVideoLayerAttr failed with %#x!\n", static_cast<unsigned>(s32Ret));
        return -1;
    }
    s32Ret = HI_MPI_VO_EnableVideoLayer(layer);
    if (s32Ret != HI_SUCCESS) {
        std::printf("HI_MPI_VO_EnableVideoLayer failed with %#x!\n", static_cast<unsigned>(s32Ret));
        return -1;
    }
    return 0;
}

int qf_vo_startchn(int32_t layer)
{
    mpi_vo_video_layer_attr_s layer_attr{};
    HI_S32 s32Ret = HI_MPI_VO_GetVideoLayerAttr(layer, &layer_attr);
    if (s32Ret != HI_SUCCESS) {
        std::printf("failed with %#x!\n", static_cast<unsigned>(s32Ret));
        return -1;
    }
    mpi_vo_chn_attr_s chn{};
    chn.u32Priority = 0;
    chn.stRect = {0, 0, layer_attr.u32ImageWidth & ~1u, layer_attr.u32ImageHeight & ~1u};
    chn.bDeflicker = 0;
    s32Ret = HI_MPI_VO_SetChnAttr(layer, VO_CHN_0, &chn);
    if (s32Ret != HI_SUCCESS) {
        std::printf("%s(%d):failed with %#x!\n", "qf_vo_startchn", 76, static_cast<unsigned>(s32Ret));
        return -1;
    }
    s32Ret = HI_MPI_VO_EnableChn(layer, VO_CHN_0);
    if (s32Ret != HI_SUCCESS) {
        std::printf("failed with %#x!\n", static_cast<unsigned>(s32Ret));
        return -1;
    }
    return 0;
}

int qf_vo_vout_init(void *info, void *, void *area)
{
    if (info) std::memcpy(&vout_info, info, sizeof vout_info);
    uint32_t fps = vi_frame_rate();
    uint32_t sync = static_cast<uint32_t>(vout_timing(fps, &vout_result.output_format));
    if (vout_start(sync, fps) != 0) return -1;

    mpi_chn_s src{HI_ID_VPSS, 0, 0};
    mpi_chn_s dst{HI_ID_VOU, VoDev, VO_CHN_0};
    HI_S32 s32Ret = HI_MPI_SYS_Bind(&src, &dst);
    if (s32Ret != HI_SUCCESS) {
        std::printf("failed with %#x!\n", static_cast<unsigned>(s32Ret));
        return -1;
    }
    vout_result.width = 1920;
    vout_result.height = 1080;
    return vout_publish(area);
}

int qf_vo_visca_vout_init(void)
{
    uint32_t fps = vi_frame_rate();
    uint32_t sync = static_cast<uint32_t>(vout_timing(fps, &vout_result.output_format));
    HI_S32 s32Ret = HI_MPI_VO_DisableChn(VO_LAYER_0, VO_CHN_0);
    if (s32Ret != HI_SUCCESS) {
        std::printf("HI_MPI_VO_DisableChn failed with %#x!\n", static_cast<unsigned>(s32Ret));
        return -1;
    }
    s32Ret = HI_MPI_VO_DisableVideoLayer(VO_LAYER_0);
    if (s32Ret != HI_SUCCESS) {
        std::printf("HI_MPI_VO_DisableVideoLayer failed with %#x!\n", static_cast<unsigned>(s32Ret));
        return -1;
    }
    s32Ret = HI_MPI_VO_Disable(VoDev);
    if (s32Ret != HI_SUCCESS) {
        std::printf("HI_MPI_VO_Disable failed with %#x!\n", static_cast<unsigned>(s32Ret));
        return -1;
    }
    return vout_start(sync, fps);
}

int qf_vo_vout_poweren(uint8_t p)
{
    HI_S32 s32Ret = HI_SUCCESS;
    if (p == 0x03)
        s32Ret = HI_MPI_VO_DisableChn(VO_LAYER_0, VO_CHN_0);
    else if (p == 0x02)
        s32Ret = HI_MPI_VO_EnableChn(VO_LAYER_0, VO_CHN_0);
    if (s32Ret != HI_SUCCESS) std::printf("failed with %#x!\n", static_cast<unsigned>(s32Ret));
    return 0;
}

int qf_vo_vout_visca_ctrl(const uint8_t *cmd, uint32_t len, void *area)
{
    if (!cmd || len < 4) return 0;
    if (cmd[3] == 0x00) return len > 4 ? qf_vo_vout_poweren(cmd[4]) : 0;
    if (cmd[3] != 0x24 || len < 7 || cmd[4] != 0x72) return 0;

    const uint32_t code = visca_field::video_format(cmd);
    if (!sns_format_supported(vout_info.sns, code)) {
        vout_publish(area);
        return -1;
    }
    if (code == Lastframe) return 0;
    Lastframe = code;
    if (qf_vo_visca_vout_init() != 0) return 0;  // the area keeps the last published output
    vout_result.width = 1920;
    vout_result.height = 1080;
    return vout_publish(area);
}

int qf_vo_vout_private_ctrl(const uint8_t *, uint32_t)
{
    return 0;
}

int qf_vo_vout_attr_set(const void *slice)
{
    if (slice) std::memcpy(&vout_attr, slice, sizeof vout_attr);
    return 0;
}

int qf_vo_vout_attr_get(void *dest)
{
    if (dest) std::memcpy(dest, &vout_attr, sizeof vout_attr);
    return 0;
}

int qf_vout_vo_register(void)
{
    vo_vout_exp_s table{};
    table.pfn_init = qf_vo_vout_init;
    table.pfn_visca_ctrl = qf_vo_vout_visca_ctrl;
    table.pfn_private_ctrl = qf_vo_vout_private_ctrl;
    table.pfn_attr_set = qf_vo_vout_attr_set;
    table.pfn_attr_get = qf_vo_vout_attr_get;
    int r = qf_vo_vout_register_callback(&table);
    if (r != 0) std::printf("vo->vout register is fail ");
    return r;
}

int qf_vout_vo_unregister(void)
{
    return qf_vo_vout_unregister_callback();
}
