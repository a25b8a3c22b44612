// Frames of a video-processing group: the backup of its last input, taking and releasing it,
// and sending a frame into a group by hand.
#pragma once

#include "hi_types.h"
#include "mpi_video_frame.h"
#include "mpi_vpss.h"

HI_S32 HI_MPI_VPSS_EnableBackupFrame(VPSS_GRP VpssGrp);
HI_S32 HI_MPI_VPSS_DisableBackupFrame(VPSS_GRP VpssGrp);
HI_S32 HI_MPI_VPSS_GetGrpFrame(VPSS_GRP VpssGrp, mpi_video_frame_info_s *pstVideoFrame, HI_U32 u32FrameIndex);
HI_S32 HI_MPI_VPSS_ReleaseGrpFrame(VPSS_GRP VpssGrp, const mpi_video_frame_info_s *pstVideoFrame);
HI_S32 HI_MPI_VPSS_SendFrame(VPSS_GRP VpssGrp, const mpi_video_frame_info_s *pstVideoFrame, HI_S32 s32MilliSec);
