// Video input of the media platform: devices, their WDR attribute, channels and DCI.
#pragma once

#include <cstddef>

#include "hi_types.h"

typedef HI_S32 VI_DEV;
typedef HI_S32 VI_CHN;

#define PIXEL_FORMAT_YUV_SEMIPLANAR_420 23

struct mpi_vi_rect_s {
    HI_S32 s32X;
    HI_S32 s32Y;
    HI_U32 u32Width;
    HI_U32 u32Height;
};

struct mpi_vi_size_s {
    HI_U32 u32Width;
    HI_U32 u32Height;
};

struct mpi_vi_timing_blank_s {
    HI_U32 u32HsyncHfb, u32HsyncAct, u32HsyncHbb;
    HI_U32 u32VsyncVfb, u32VsyncVact, u32VsyncVbb;
    HI_U32 u32VsyncVbfb, u32VsyncVbact, u32VsyncVbbb;
};

struct mpi_vi_sync_cfg_s {
    HI_U32 enVsync, enVsyncNeg, enHsync, enHsyncNeg, enVsyncValid, enVsyncValidNeg;
    mpi_vi_timing_blank_s stTimingBlank;
};

// Device attribute (37 words in the platform's order).
struct mpi_vi_dev_attr_s {
    HI_U32 enIntfMode;        // 0
    HI_U32 enWorkMode;        // 1
    HI_U32 au32CompMask[2];   // 2, 3
    HI_U32 enScanMode;        // 4
    HI_S32 as32AdChnId[4];    // 5..8
    HI_U32 enDataSeq;         // 9
    mpi_vi_sync_cfg_s stSynCfg;  // 10..24
    HI_U32 enDataPath;        // 25
    HI_U32 enInputDataType;   // 26
    HI_U32 bDataRev;          // 27
    mpi_vi_rect_s stDevRect;  // 28..31 the captured rectangle of the sensor picture
    mpi_vi_size_s stBasSize;  // 32, 33 the base picture size
    HI_U32 u32Word34;         // 34, cleared by the firmware
    HI_U32 au32Reserved[2];   // 35, 36
};
static_assert(sizeof(mpi_vi_dev_attr_s) == 148);
static_assert(offsetof(mpi_vi_dev_attr_s, stDevRect) == 28 * 4 && offsetof(mpi_vi_dev_attr_s, stBasSize) == 32 * 4);

// WDR modes of the video input follow the ISP's (mpi_isp_wdr_mode_e).
struct mpi_vi_wdr_attr_s {
    HI_U32 enWDRMode;
    HI_U32 bCompress;
};

enum mpi_vi_capsel_e : HI_U32 { VI_CAPSEL_TOP = 0, VI_CAPSEL_BOTTOM = 1, VI_CAPSEL_BOTH = 2 };

struct mpi_vi_chn_attr_s {
    mpi_vi_rect_s stCapRect;  // in the device rectangle
    mpi_vi_size_s stDestSize;
    HI_U32 enCapSel;          // mpi_vi_capsel_e
    HI_U32 enPixFormat;
    HI_U32 enCompressMode;
    HI_U32 bMirror;
    HI_U32 bFlip;
    HI_S32 s32SrcFrameRate;   // -1: no frame-rate conversion
    HI_S32 s32DstFrameRate;
};

// Dynamic contrast improvement.
struct mpi_vi_dci_param_s {
    HI_U32 bEnable;
    HI_U32 u32BlackGain;
    HI_U32 u32ContrastGain;
    HI_U32 u32LightGain;
    HI_U32 u32Strength;  // 1: the gains above apply as set
    HI_U32 au32Reserved[3];
};
static_assert(sizeof(mpi_vi_dci_param_s) == 32);

HI_S32 HI_MPI_VI_SetDevAttr(VI_DEV ViDev, const mpi_vi_dev_attr_s *pstDevAttr);
HI_S32 HI_MPI_VI_GetDevAttr(VI_DEV ViDev, mpi_vi_dev_attr_s *pstDevAttr);
HI_S32 HI_MPI_VI_EnableDev(VI_DEV ViDev);
HI_S32 HI_MPI_VI_DisableDev(VI_DEV ViDev);
HI_S32 HI_MPI_VI_SetWDRAttr(VI_DEV ViDev, const mpi_vi_wdr_attr_s *pstWDRAttr);
HI_S32 HI_MPI_VI_GetWDRAttr(VI_DEV ViDev, mpi_vi_wdr_attr_s *pstWDRAttr);
HI_S32 HI_MPI_VI_SetChnAttr(VI_CHN ViChn, const mpi_vi_chn_attr_s *pstAttr);
HI_S32 HI_MPI_VI_GetChnAttr(VI_CHN ViChn, mpi_vi_chn_attr_s *pstAttr);
HI_S32 HI_MPI_VI_EnableChn(VI_CHN ViChn);
HI_S32 HI_MPI_VI_DisableChn(VI_CHN ViChn);
HI_S32 HI_MPI_VI_GetDCIParam(VI_DEV ViDev, mpi_vi_dci_param_s *pstDciParam);
HI_S32 HI_MPI_VI_SetDCIParam(VI_DEV ViDev, const mpi_vi_dci_param_s *pstDciParam);
