// Video output device, video layers and channels of the media platform.
#pragma once

#include "hi_types.h"

typedef HI_S32 VO_DEV;
typedef HI_S32 VO_LAYER;
typedef HI_S32 VO_CHN;

#define VO_MAX_DEV_NUM 1
#define VO_MAX_LAYER_NUM 1
#define VO_MAX_CHN_NUM 1

// Interface types and standard timings (synchronisation codes) named by the firmware.
#define VO_INTF_BT1120 16
enum mpi_vo_intf_sync_e : HI_U32 {
    VO_OUTPUT_1080P25 = 3,
    VO_OUTPUT_1080P30 = 4,
    VO_OUTPUT_1080P50 = 9,
    VO_OUTPUT_1080P60 = 10,
};

struct mpi_vo_rect_s {
    HI_S32 s32X;
    HI_S32 s32Y;
    HI_U32 u32Width;
    HI_U32 u32Height;
};

// User timing; read only for a user-defined synchronisation code.
struct mpi_vo_sync_info_s {
    HI_U32 bSynm;
    HI_U32 bIop;
    HI_U16 u16Vact, u16Vbb, u16Vfb;
    HI_U16 u16Hact, u16Hbb, u16Hfb;
    HI_U16 u16Hpw, u16Vpw;
    HI_U32 bIdv, bIhs, bIvs;
};

struct mpi_vo_pub_attr_s {
    HI_U32 u32BgColor;  // RGB888
    HI_U32 enIntfType;
    HI_U32 enIntfSync;  // mpi_vo_intf_sync_e
    mpi_vo_sync_info_s stSyncInfo;
};

struct mpi_vo_video_layer_attr_s {
    mpi_vo_rect_s stDispRect;
    HI_U32 u32ImageWidth;
    HI_U32 u32ImageHeight;
    HI_U32 u32DispFrmRt;
    HI_U32 enPixFormat;
    HI_U32 bDoubleFrame;
    HI_U32 bClusterMode;
};

struct mpi_vo_chn_attr_s {
    HI_U32 u32Priority;
    mpi_vo_rect_s stRect;
    HI_U32 bDeflicker;
};

HI_S32 HI_MPI_VO_SetPubAttr(VO_DEV VoDev, const mpi_vo_pub_attr_s *pstPubAttr);
HI_S32 HI_MPI_VO_GetPubAttr(VO_DEV VoDev, mpi_vo_pub_attr_s *pstPubAttr);
HI_S32 HI_MPI_VO_Enable(VO_DEV VoDev);
HI_S32 HI_MPI_VO_Disable(VO_DEV VoDev);

HI_S32 HI_MPI_VO_SetDispBufLen(VO_LAYER VoLayer, HI_U32 u32BufLen);
HI_S32 HI_MPI_VO_GetDispBufLen(VO_LAYER VoLayer, HI_U32 *pu32BufLen);
HI_S32 HI_MPI_VO_SetVideoLayerAttr(VO_LAYER VoLayer, const mpi_vo_video_layer_attr_s *pstLayerAttr);
HI_S32 HI_MPI_VO_GetVideoLayerAttr(VO_LAYER VoLayer, mpi_vo_video_layer_attr_s *pstLayerAttr);
HI_S32 HI_MPI_VO_EnableVideoLayer(VO_LAYER VoLayer);
HI_S32 HI_MPI_VO_DisableVideoLayer(VO_LAYER VoLayer);

HI_S32 HI_MPI_VO_SetChnAttr(VO_LAYER VoLayer, VO_CHN VoChn, const mpi_vo_chn_attr_s *pstChnAttr);
HI_S32 HI_MPI_VO_GetChnAttr(VO_LAYER VoLayer, VO_CHN VoChn, mpi_vo_chn_attr_s *pstChnAttr);
HI_S32 HI_MPI_VO_EnableChn(VO_LAYER VoLayer, VO_CHN VoChn);
HI_S32 HI_MPI_VO_DisableChn(VO_LAYER VoLayer, VO_CHN VoChn);
