// Regions of the media platform: overlays (a canvas of pixels drawn over the picture) and covers
// (solid shapes), attached to a video-processing channel and composited into its pictures.
#pragma once

#include "hi_types.h"
#include "mpi_sys.h"

typedef HI_U32 RGN_HANDLE;

enum mpi_rgn_type_e : HI_U32 {
    OVERLAY_RGN = 0,
    COVER_RGN = 1,
    COVEREX_RGN = 2,
    OVERLAYEX_RGN = 3,
};

// Pixel formats of an overlay canvas.
#define PIXEL_FORMAT_RGB_1555 8  // ARGB1555: bit 15 selects the foreground or background alpha

enum mpi_cover_type_e : HI_U32 { AREA_RECT = 0, AREA_QUAD_RANGLE = 1 };

struct mpi_rgn_size_s {
    HI_U32 u32Width;
    HI_U32 u32Height;
};

struct mpi_rgn_point_s {
    HI_S32 s32X;
    HI_S32 s32Y;
};

struct mpi_rgn_overlayex_attr_s {
    HI_U32 enPixelFmt;
    HI_U32 u32BgColor;
    mpi_rgn_size_s stSize;
};

// What a region is; covers carry no creation attributes beyond their type.
struct mpi_rgn_attr_s {
    HI_U32 enType;  // mpi_rgn_type_e
    mpi_rgn_overlayex_attr_s stOverlayEx;
};

struct mpi_rgn_overlayex_chn_attr_s {
    mpi_rgn_point_s stPoint;
    HI_U32 u32FgAlpha;  // 0..255
    HI_U32 u32BgAlpha;
    HI_U32 u32Layer;
};

struct mpi_rgn_quad_s {
    HI_U32 bSolid;
    HI_U32 u32Thick;
    mpi_rgn_point_s stPoint[4];  // corners in order around the shape
};

struct mpi_rgn_coverex_chn_attr_s {
    HI_U32 enCoverType;  // mpi_cover_type_e
    mpi_rgn_quad_s stQuadRangle;
    HI_U32 u32Color;     // 0xRRGGBB
    HI_U32 u32Layer;
};

// How a region shows on the channel it is attached to.
struct mpi_rgn_chn_attr_s {
    HI_U32 bShow;
    HI_U32 enType;  // mpi_rgn_type_e, as created
    mpi_rgn_overlayex_chn_attr_s stOverlayExChn;
    mpi_rgn_coverex_chn_attr_s stCoverExChn;
};

// An overlay's canvas: 16-bit pixels, row by row, `u32Stride` bytes a row.
struct mpi_rgn_canvas_info_s {
    HI_U32 u32PhyAddr;
    void *pVirtAddr;
    mpi_rgn_size_s stSize;
    HI_U32 u32Stride;
    HI_U32 enPixelFmt;
};

HI_S32 HI_MPI_RGN_Create(RGN_HANDLE handle, const mpi_rgn_attr_s *pstRegion);
HI_S32 HI_MPI_RGN_AttachToChn(RGN_HANDLE handle, const mpi_chn_s *pstChn, const mpi_rgn_chn_attr_s *pstChnAttr);
HI_S32 HI_MPI_RGN_GetDisplayAttr(RGN_HANDLE handle, const mpi_chn_s *pstChn, mpi_rgn_chn_attr_s *pstChnAttr);
HI_S32 HI_MPI_RGN_SetDisplayAttr(RGN_HANDLE handle, const mpi_chn_s *pstChn, const mpi_rgn_chn_attr_s *pstChnAttr);
HI_S32 HI_MPI_RGN_GetCanvasInfo(RGN_HANDLE handle, mpi_rgn_canvas_info_s *pstCanvasInfo);
HI_S32 HI_MPI_RGN_UpdateCanvas(RGN_HANDLE handle);
