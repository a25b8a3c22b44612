// Video-processing groups and channels of the media platform.
#pragma once

#include <cstddef>

#include "hi_types.h"

typedef HI_S32 VPSS_GRP;
typedef HI_S32 VPSS_CHN;

#define VPSS_MAX_GRP_NUM 129     // groups 0..128
#define VPSS_MAX_PHY_CHN_NUM 4   // channels 0..3 are physical
#define VPSS_MAX_CHN_NUM 13      // channels 4..12 are extended

// Pixel formats named by the firmware.
#define PIXEL_FORMAT_YUV_SEMIPLANAR_420 23

enum mpi_vpss_die_mode_e : HI_U32 { VPSS_DIE_MODE_AUTO = 0, VPSS_DIE_MODE_NODIE = 1, VPSS_DIE_MODE_DIE = 2 };
enum mpi_vpss_chn_mode_e : HI_U32 { VPSS_CHN_MODE_AUTO = 0, VPSS_CHN_MODE_USER = 1 };
enum mpi_compress_mode_e : HI_U32 { COMPRESS_MODE_NONE = 0, COMPRESS_MODE_SEG = 1 };
enum mpi_vpss_crop_coordinate_e : HI_U32 { VPSS_CROP_RATIO_COOR = 0, VPSS_CROP_ABS_COOR = 1 };

// Group attributes: plain 32-bit words.
struct mpi_vpss_grp_attr_s {
    HI_U32 u32MaxW;          // 0
    HI_U32 u32MaxH;          // 1
    HI_U32 enPixFmt;         // 2
    HI_U32 bIeEn;            // 3 image enhancement
    HI_U32 bDciEn;           // 4 dynamic contrast
    HI_U32 bNrEn;            // 5 noise reduction
    HI_U32 bHistEn;          // 6 histogram
    HI_U32 enDieMode;        // 7 de-interlace mode
    HI_U32 au32NrWord[4];    // 8..11
    HI_U32 au32Reserved[2];  // 12..13
    HI_U32 u32Width;         // 14 second width
    HI_U32 u32Height;        // 15 second height
    HI_U32 au32Tail[4];      // 16..19
};
static_assert(sizeof(mpi_vpss_grp_attr_s) == 80);
static_assert(offsetof(mpi_vpss_grp_attr_s, enDieMode) == 7 * 4);
static_assert(offsetof(mpi_vpss_grp_attr_s, u32Width) == 14 * 4);

struct mpi_vpss_chn_attr_s {
    HI_U32 bSpEn;            // sharpening
    HI_U32 bBorderEn;
    HI_U32 bMirror;
    HI_U32 bFlip;
    HI_S32 s32SrcFrameRate;  // -1: no frame-rate control
    HI_S32 s32DstFrameRate;
    HI_U32 u32BorderWidth;
    HI_U32 u32BorderColor;
};
static_assert(sizeof(mpi_vpss_chn_attr_s) == 32);

struct mpi_vpss_chn_mode_s {
    HI_U32 enChnMode;  // mpi_vpss_chn_mode_e
    HI_U32 u32Width;
    HI_U32 u32Height;
    HI_U32 bDouble;    // field doubling
    HI_U32 enPixelFormat;
    HI_U32 enCompressMode;
};
static_assert(sizeof(mpi_vpss_chn_mode_s) == 24);

struct mpi_vpss_ext_chn_attr_s {
    HI_S32 s32BindChn;
    HI_U32 u32Width;
    HI_U32 u32Height;
    HI_S32 s32SrcFrameRate;
    HI_S32 s32DstFrameRate;
    HI_U32 enPixelFormat;
    HI_U32 enCompressMode;
};
static_assert(sizeof(mpi_vpss_ext_chn_attr_s) == 28);

struct mpi_vpss_crop_info_s {
    HI_U32 bEnable;
    HI_U32 enCropCoordinate;  // mpi_vpss_crop_coordinate_e
    HI_S32 s32X;
    HI_S32 s32Y;
    HI_U32 u32Width;
    HI_U32 u32Height;
};
static_assert(sizeof(mpi_vpss_crop_info_s) == 24);

// 3D noise-reduction parameters of a group: a version word, then the parameter bytes. Get
// needs the version word set to the record's version first.
#define VPSS_NRS_PARAM_VERSION 3
struct mpi_vpss_grp_nrs_param_s {
    HI_U32 u32Version;
    HI_U8 au8Param[44];
};
static_assert(sizeof(mpi_vpss_grp_nrs_param_s) == 48);

HI_S32 HI_MPI_VPSS_CreateGrp(VPSS_GRP VpssGrp, const mpi_vpss_grp_attr_s *pstGrpAttr);
HI_S32 HI_MPI_VPSS_DestroyGrp(VPSS_GRP VpssGrp);
HI_S32 HI_MPI_VPSS_StartGrp(VPSS_GRP VpssGrp);
HI_S32 HI_MPI_VPSS_StopGrp(VPSS_GRP VpssGrp);
HI_S32 HI_MPI_VPSS_GetGrpAttr(VPSS_GRP VpssGrp, mpi_vpss_grp_attr_s *pstGrpAttr);
HI_S32 HI_MPI_VPSS_SetGrpAttr(VPSS_GRP VpssGrp, const mpi_vpss_grp_attr_s *pstGrpAttr);
HI_S32 HI_MPI_VPSS_SetGrpCrop(VPSS_GRP VpssGrp, const mpi_vpss_crop_info_s *pstCropInfo);
HI_S32 HI_MPI_VPSS_GetGrpCrop(VPSS_GRP VpssGrp, mpi_vpss_crop_info_s *pstCropInfo);
HI_S32 HI_MPI_VPSS_GetGrpNRSParam(VPSS_GRP VpssGrp, mpi_vpss_grp_nrs_param_s *pstParam);
HI_S32 HI_MPI_VPSS_SetGrpNRSParam(VPSS_GRP VpssGrp, const mpi_vpss_grp_nrs_param_s *pstParam);

HI_S32 HI_MPI_VPSS_SetChnAttr(VPSS_GRP VpssGrp, VPSS_CHN VpssChn, const mpi_vpss_chn_attr_s *pstChnAttr);
HI_S32 HI_MPI_VPSS_GetChnAttr(VPSS_GRP VpssGrp, VPSS_CHN VpssChn, mpi_vpss_chn_attr_s *pstChnAttr);
HI_S32 HI_MPI_VPSS_SetChnMode(VPSS_GRP VpssGrp, VPSS_CHN VpssChn, const mpi_vpss_chn_mode_s *pstVpssMode);
HI_S32 HI_MPI_VPSS_GetChnMode(VPSS_GRP VpssGrp, VPSS_CHN VpssChn, mpi_vpss_chn_mode_s *pstVpssMode);
HI_S32 HI_MPI_VPSS_SetExtChnAttr(VPSS_GRP VpssGrp, VPSS_CHN VpssChn, const mpi_vpss_ext_chn_attr_s *pstExtChnAttr);
HI_S32 HI_MPI_VPSS_GetExtChnAttr(VPSS_GRP VpssGrp, VPSS_CHN VpssChn, mpi_vpss_ext_chn_attr_s *pstExtChnAttr);
HI_S32 HI_MPI_VPSS_EnableChn(VPSS_GRP VpssGrp, VPSS_CHN VpssChn);
HI_S32 HI_MPI_VPSS_DisableChn(VPSS_GRP VpssGrp, VPSS_CHN VpssChn);
