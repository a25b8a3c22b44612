// Video encoder channels of the media platform (H.264).
#pragma once

#include "hi_types.h"

typedef HI_S32 VENC_CHN;

#define VENC_MAX_CHN_NUM 16

enum mpi_payload_type_e : HI_S32 { PT_H264 = 96 };

// Profiles of an H.264 channel.
#define H264E_PROFILE_BASELINE 0u

enum mpi_venc_rc_mode_e : HI_S32 {
    VENC_RC_MODE_H264CBR = 1,
    VENC_RC_MODE_H264VBR = 2,
    VENC_RC_MODE_H264FIXQP = 3,
};

enum mpi_venc_gop_mode_e : HI_S32 { VENC_GOPMODE_NORMALP = 0 };

struct mpi_venc_attr_h264_s {
    HI_U32 u32MaxPicWidth;
    HI_U32 u32MaxPicHeight;
    HI_U32 u32BufSize;  // stream buffer, bytes
    HI_U32 u32Profile;
    HI_BOOL bByFrame;   // the stream is fetched a whole frame at a time
    HI_U32 u32PicWidth;
    HI_U32 u32PicHeight;
};

struct mpi_venc_attr_s {
    mpi_payload_type_e enType;
    mpi_venc_attr_h264_s stAttrH264e;
};

struct mpi_venc_h264_cbr_s {
    HI_U32 u32Gop;
    HI_U32 u32StatTime;    // seconds
    HI_U32 u32SrcFrmRate;  // frames per second
    HI_U32 fr32DstFrmRate;
    HI_U32 u32BitRate;     // kbit/s
    HI_U32 u32FluctuateLevel;
};

struct mpi_venc_rc_attr_s {
    mpi_venc_rc_mode_e enRcMode;
    mpi_venc_h264_cbr_s stAttrH264Cbr;
};

struct mpi_venc_gop_normalp_s {
    HI_S32 s32IPQpDelta;
};

struct mpi_venc_gop_attr_s {
    mpi_venc_gop_mode_e enGopMode;
    mpi_venc_gop_normalp_s stNormalP;
};

struct mpi_venc_chn_attr_s {
    mpi_venc_attr_s stVeAttr;
    mpi_venc_rc_attr_s stRcAttr;
    mpi_venc_gop_attr_s stGopAttr;
};

// State of a channel's stream buffer.
struct mpi_venc_chn_stat_s {
    HI_U32 u32LeftPics;          // pictures waiting to be encoded
    HI_U32 u32LeftStreamBytes;   // bytes of encoded frames not yet fetched
    HI_U32 u32LeftStreamFrames;  // encoded frames not yet fetched
    HI_U32 u32CurPacks;          // packs of the oldest frame not yet fetched
    HI_U32 u32LeftRecvPics;
    HI_U32 u32LeftEncPics;
};

enum mpi_h264e_nalu_type_e : HI_S32 {
    H264E_NALU_PSLICE = 1,
    H264E_NALU_ISLICE = 5,
    H264E_NALU_SEI = 6,
    H264E_NALU_SPS = 7,
    H264E_NALU_PPS = 8,
};

// One pack of an encoded frame: one NAL unit with its start code. The NAL data begins
// u32Offset bytes into the pack.
struct mpi_venc_pack_s {
    HI_U32 u32PhyAddr;
    HI_U8 *pu8Addr;
    HI_U32 u32Len;     // bytes from pu8Addr
    HI_U64 u64PTS;     // presentation time stamp, microseconds
    HI_BOOL bFrameEnd;
    mpi_h264e_nalu_type_e enH264EType;
    HI_U32 u32Offset;
};

// An encoded frame as fetched: the caller gives the pack array and its size.
struct mpi_venc_stream_s {
    mpi_venc_pack_s *pstPack;
    HI_U32 u32PackCount;
    HI_U32 u32Seq;
};

HI_S32 HI_MPI_VENC_CreateChn(VENC_CHN VeChn, const mpi_venc_chn_attr_s *pstAttr);
HI_S32 HI_MPI_VENC_DestroyChn(VENC_CHN VeChn);
HI_S32 HI_MPI_VENC_StartRecvPic(VENC_CHN VeChn);
HI_S32 HI_MPI_VENC_StopRecvPic(VENC_CHN VeChn);
HI_S32 HI_MPI_VENC_ResetChn(VENC_CHN VeChn);
HI_S32 HI_MPI_VENC_GetChnAttr(VENC_CHN VeChn, mpi_venc_chn_attr_s *pstAttr);
HI_S32 HI_MPI_VENC_SetChnAttr(VENC_CHN VeChn, const mpi_venc_chn_attr_s *pstAttr);
// A descriptor that select() sees readable while an encoded frame waits; negative on failure.
HI_S32 HI_MPI_VENC_GetFd(VENC_CHN VeChn);
HI_S32 HI_MPI_VENC_Query(VENC_CHN VeChn, mpi_venc_chn_stat_s *pstStat);
// s32MilliSec: -1 waits for a frame, 0 returns at once, > 0 waits at most that long.
HI_S32 HI_MPI_VENC_GetStream(VENC_CHN VeChn, mpi_venc_stream_s *pstStream, HI_S32 s32MilliSec);
HI_S32 HI_MPI_VENC_ReleaseStream(VENC_CHN VeChn, mpi_venc_stream_s *pstStream);
HI_S32 HI_MPI_VENC_RequestIDR(VENC_CHN VeChn, HI_BOOL bInstant);
