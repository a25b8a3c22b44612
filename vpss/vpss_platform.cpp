// Starting a video-processing group and enabling one of its channels.
#include <cstdio>

#include "mpi/mpi_vpss.h"
#include "vpss_block.h"

int qf_vpss_startgroup(int32_t grp, const mpi_vpss_grp_attr_s *attr)
{
    if (grp < 0 || grp >= VPSS_MAX_GRP_NUM) {
        std::printf("VpssGrp%d is out of rang. \n", grp);
        return -1;
    }
    if (!attr) {
        std::printf("null ptr,line%d. \n", __LINE__);
        return -1;
    }
    HI_S32 s32Ret = HI_MPI_VPSS_CreateGrp(grp, attr);
    if (s32Ret != HI_SUCCESS) {
        std::printf("HI_MPI_VPSS_CreateGrp failed with %#x!\n", static_cast<unsigned>(s32Ret));
        return -1;
    }
    s32Ret = HI_MPI_VPSS_StartGrp(grp);
    if (s32Ret != HI_SUCCESS) {
        std::printf("HI_MPI_VPSS_StartGrp failed with %#x\n", static_cast<unsigned>(s32Ret));
        return -1;
    }
    return 0;
}

int qf_vpss_enablechn(int32_t grp, int32_t chn, const mpi_vpss_chn_attr_s *chn_attr, const mpi_vpss_chn_mode_s *chn_mode,
                      const mpi_vpss_ext_chn_attr_s *ext_attr)
{
    if (grp < 0 || grp >= VPSS_MAX_GRP_NUM) {
        std::printf("VpssGrp%d is out of rang[0,%d]. \n", grp, VPSS_MAX_GRP_NUM - 1);
        return -1;
    }
    if (chn < 0 || chn >= VPSS_MAX_CHN_NUM) {
        std::printf("VpssChn%d is out of rang[0,%d]. \n", chn, VPSS_MAX_CHN_NUM - 1);
        return -1;
    }
    if (!chn_attr && !ext_attr) {
        std::printf("null ptr,line%d. \n", __LINE__);
        return -1;
    }
    HI_S32 s32Ret;
    if (chn < VPSS_MAX_PHY_CHN_NUM) {
        // A physical channel takes the channel attributes; the extended record does not apply.
        if (!chn_attr) {
            std::printf("null ptr,line%d. \n", __LINE__);
            return -1;
        }
        s32Ret = HI_MPI_VPSS_SetChnAttr(grp, chn, chn_attr);
        if (s32Ret != HI_SUCCESS) {
            std::printf("HI_MPI_VPSS_SetChnAttr failed with %#x\n", static_cast<unsigned>(s32Ret));
            return -1;
        }
        if (chn_mode) {
            s32Ret = HI_MPI_VPSS_SetChnMode(grp, chn, chn_mode);
            if (s32Ret != HI_SUCCESS) {
                std::printf("%s failed with %#x\n", "qf_vpss_enablechn", static_cast<unsigned>(s32Ret));
                return -1;
            }
        }
    } else {
        if (!ext_attr) {
            std::printf("null ptr,line%d. \n", __LINE__);
            return -1;
        }
        s32Ret = HI_MPI_VPSS_SetExtChnAttr(grp, chn, ext_attr);
        if (s32Ret != HI_SUCCESS) {
            std::printf("%s failed with %#x\n", "qf_vpss_enablechn", static_cast<unsigned>(s32Ret));
            return -1;
        }
    }
    s32Ret = HI_MPI_VPSS_EnableChn(grp, chn);
    if (s32Ret != HI_SUCCESS) {
        std::printf("HI_MPI_VPSS_EnableChn failed with %#x\n", static_cast<unsigned>(s32Ret));
        return -1;
    }
    return 0;
}
