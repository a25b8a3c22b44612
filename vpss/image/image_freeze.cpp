// IMAGE freeze: one frame of group 0 is held and sent back into the group on every tick, with
// the video input unbound, so the encoder, the output and the OSD see a still picture.
#include <cstdio>
#include <cstring>

#include "image.h"
#include "mpi/mpi_sys.h"
#include "mpi/mpi_venc.h"
#include "mpi/mpi_vpss_frame.h"
#include "qf_seam.h"

using image_detail::image_result;
using image_detail::stFrameInfo;

namespace {

constexpr HI_S32 SEND_TIMEOUT_MS = 200;
constexpr uint32_t BACKUP_SETTLE_MS = 50, RELEASE_SETTLE_MS = 200;
constexpr int FREEZE_VENC_CHN = 0;

const mpi_chn_s vi_chn{HI_ID_VIU, 0, 0};
const mpi_chn_s vpss_chn{HI_ID_VPSS, 0, 0};

int freeze_on(void)
{
    HI_S32 r = HI_MPI_VPSS_EnableBackupFrame(VpssGrp);
    if (r != HI_SUCCESS) {
        std::printf("**** HI_MPI_VPSS_EnableBackupFrame Faild:%08x\n", static_cast<unsigned>(r));
        return -1;
    }
    qf_sleep_ms(BACKUP_SETTLE_MS);
    r = HI_MPI_VPSS_GetGrpFrame(VpssGrp, &stFrameInfo, 0);
    if (r != HI_SUCCESS) {
        std::printf("**** HI_MPI_VPSS_GetGrpFrame Faild:%08x\n", static_cast<unsigned>(r));
        HI_MPI_VPSS_DisableBackupFrame(VpssGrp);  // nothing is held: the group goes back as it was
        std::memset(&stFrameInfo, 0, sizeof stFrameInfo);
        return -1;
    }
    r = HI_MPI_SYS_UnBind(&vi_chn, &vpss_chn);
    if (r != HI_SUCCESS) {
        std::printf("**** HI_MPI_SYS_UnBind failed with %#x!\n", static_cast<unsigned>(r));
        // Give the frame back to the pool, or each failed attempt would keep one.
        HI_MPI_VPSS_ReleaseGrpFrame(VpssGrp, &stFrameInfo);
        HI_MPI_VPSS_DisableBackupFrame(VpssGrp);
        std::memset(&stFrameInfo, 0, sizeof stFrameInfo);
        return -1;
    }
    image_result.freeze = ONOFF_ON;
    return 0;
}

int freeze_off(void)
{
    HI_S32 r = HI_MPI_SYS_Bind(&vi_chn, &vpss_chn);
    if (r != HI_SUCCESS) {
        std::printf("**** HI_MPI_SYS_Bind failed with %#x!\n", static_cast<unsigned>(r));
        return -1;
    }
    // The live picture flows again: stop sending the held frame whatever else fails below.
    image_result.freeze = ONOFF_OFF;
    int result = 0;
    r = HI_MPI_VPSS_DisableBackupFrame(VpssGrp);
    if (r != HI_SUCCESS) {
        std::printf("**** HI_MPI_VPSS_DisableBackupFrame Faild:%08x\n", static_cast<unsigned>(r));
        result = -1;
    }
    r = HI_MPI_VPSS_ReleaseGrpFrame(VpssGrp, &stFrameInfo);
    if (r != HI_SUCCESS) {
        std::printf("**** HI_MPI_VPSS_ReleaseGrpFrame Faild:%08x\n", static_cast<unsigned>(r));
        result = -1;
    }
    qf_sleep_ms(RELEASE_SETTLE_MS);
    qf_image_freeze_resetchn();
    std::memset(&stFrameInfo, 0, sizeof stFrameInfo);
    return result;
}

}  // namespace

int qf_SetGrpFrame(mpi_video_frame_info_s *frame)
{
    if (!frame) return 0;
    HI_S32 r = HI_MPI_VPSS_SendFrame(VpssGrp, frame, SEND_TIMEOUT_MS);
    if (r != HI_SUCCESS) {
        std::printf("**** HI_MPI_VPSS_SendFrame Faild:%08x\n", static_cast<unsigned>(r));
        return -1;
    }
    return 0;
}

void qf_image_freeze_resetchn(void)
{
    if (HI_MPI_VENC_StopRecvPic(FREEZE_VENC_CHN) != HI_SUCCESS) std::puts("**** Stop Venc failed!");
    HI_S32 r = HI_MPI_VENC_ResetChn(FREEZE_VENC_CHN);
    if (r != HI_SUCCESS) std::printf("**** venc HI_MPI_VENC_ResetChn err %#x.\n", static_cast<unsigned>(r));
    r = HI_MPI_VENC_StartRecvPic(FREEZE_VENC_CHN);
    if (r != HI_SUCCESS) std::printf("**** start venc HI_MPI_VENC_StartRecvPic is err: %#x.\n", static_cast<unsigned>(r));
}

int qf_image_freeze_en(uint32_t mode, uint32_t)
{
    if (mode == ONOFF_ON && image_result.freeze != ONOFF_ON) return freeze_on();
    if (mode == ONOFF_OFF && image_result.freeze != ONOFF_OFF) return freeze_off();
    return 0;
}
