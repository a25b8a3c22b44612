// Raw frames of the video input: the Bayer dump of a device and the frames of its raw channel.
#pragma once

#include "hi_types.h"
#include "mpi_video_frame.h"
#include "mpi_vi.h"

#define VI_RAW_CHN 19  // the raw channel of device 0

struct mpi_vi_dump_attr_s {
    HI_U32 enDumpType;  // 0: the Bayer data as the sensor sends it
    HI_U32 enDumpSel;   // 16: before the ISP
    HI_U32 au32Reserved[6];
};
static_assert(sizeof(mpi_vi_dump_attr_s) == 32);

HI_S32 HI_MPI_VI_SetDevDumpAttr(VI_DEV ViDev, const mpi_vi_dump_attr_s *pstDumpAttr);
HI_S32 HI_MPI_VI_GetDevDumpAttr(VI_DEV ViDev, mpi_vi_dump_attr_s *pstDumpAttr);
HI_S32 HI_MPI_VI_EnableBayerDump(VI_DEV ViDev);
HI_S32 HI_MPI_VI_DisableBayerDump(VI_DEV ViDev);
HI_S32 HI_MPI_VI_SetFrameDepth(VI_CHN ViChn, HI_U32 u32Depth);
HI_S32 HI_MPI_VI_GetFrame(VI_CHN ViChn, mpi_video_frame_info_s *pstFrameInfo, HI_S32 s32MilliSec);
HI_S32 HI_MPI_VI_ReleaseFrame(VI_CHN ViChn, const mpi_video_frame_info_s *pstFrameInfo);
