// A video frame as the media platform hands it between modules (pixels in platform memory).
#pragma once

#include "hi_types.h"

// Raw Bayer pixel formats of a dumped frame.
#define PIXEL_FORMAT_RGB_BAYER_8BPP 12
#define PIXEL_FORMAT_RGB_BAYER_10BPP 13
#define PIXEL_FORMAT_RGB_BAYER_12BPP 14
#define PIXEL_FORMAT_RGB_BAYER_14BPP 15
#define PIXEL_FORMAT_RGB_BAYER_16BPP 16

struct mpi_video_frame_s {
    HI_U32 u32Width;
    HI_U32 u32Height;
    HI_U32 u32Field;
    HI_U32 enPixelFormat;
    HI_U32 enVideoFormat;
    HI_U32 enCompressMode;
    HI_U32 u32PhyAddr[3];  // planes in platform memory
    HI_U32 u32Stride[3];   // bytes per row
    HI_U32 u32TimeRef;     // the frame's sequence reference (steps of 2 per frame)
    HI_U32 u32Reserved;
    HI_U64 u64pts;         // time stamp, us
    HI_U32 u32PrivateData;
    HI_U32 u32Reserved2;
};
static_assert(sizeof(mpi_video_frame_s) == 72);

struct mpi_video_frame_info_s {
    mpi_video_frame_s stVFrame;
    HI_U32 u32PoolId;
    HI_U32 u32Reserved;
};
static_assert(sizeof(mpi_video_frame_info_s) == 80);
