// Detail of the ISP: 2D noise reduction, the noise profile, Bayer and YUV sharpening.
#pragma once

#include <cstddef>

#include "hi_types.h"
#include "mpi_isp.h"

struct mpi_isp_nr_attr_s {
    HI_U32 bEnable;
    HI_U32 enOpType;          // 0 automatic, 1 manual
    HI_U32 u32ManualStrength; // 0..255
    HI_U32 au32Param[13];
};
static_assert(sizeof(mpi_isp_nr_attr_s) == 64);

// The sensor's noise profile: expected noise by signal level (128 steps).
struct mpi_isp_np_table_s {
    HI_U8 au8NPTable[128];
    HI_U32 au32Reserved[4];
};
static_assert(sizeof(mpi_isp_np_table_s) == 144);

struct mpi_isp_bayer_sharpen_attr_s {
    HI_U32 bEnable;       // 0
    HI_U32 enOpType;      // 4
    HI_U32 bManual;       // 8: the manual strengths below apply
    HI_U8 u8SharpenD;     // 12: edge strength
    HI_U8 u8SharpenUd;    // 13: texture strength
    HI_U16 u16LumaThd;    // 14
    HI_U8 au8Auto[ISP_AUTO_ISO_STRENGTH_NUM][3];
};
static_assert(sizeof(mpi_isp_bayer_sharpen_attr_s) == 64);
static_assert(offsetof(mpi_isp_bayer_sharpen_attr_s, u8SharpenD) == 12);
static_assert(offsetof(mpi_isp_bayer_sharpen_attr_s, u16LumaThd) == 14);

struct mpi_isp_yuv_sharpen_attr_s {
    HI_U32 bEnable;           // 0
    HI_U32 bManual;           // 4
    HI_U32 u32SharpenStrength;// 8
    HI_U8 au8Strength[4];     // 12..15: edge, texture, overshoot, undershoot
    HI_U8 au8Shoot[5];        // 16..20
    HI_U8 u8DetailCtrl;       // 21
    HI_U16 u16Reserved;       // 22
    HI_U32 au32Reserved[2];   // words 6, 7
    HI_U32 au32Auto[16];      // words 8..23
};
static_assert(sizeof(mpi_isp_yuv_sharpen_attr_s) == 96);
static_assert(offsetof(mpi_isp_yuv_sharpen_attr_s, au8Strength) == 12);
static_assert(offsetof(mpi_isp_yuv_sharpen_attr_s, au32Auto) == 32);

HI_S32 HI_MPI_ISP_SetNRAttr(ISP_DEV IspDev, const mpi_isp_nr_attr_s *pstNRAttr);
HI_S32 HI_MPI_ISP_GetNRAttr(ISP_DEV IspDev, mpi_isp_nr_attr_s *pstNRAttr);
HI_S32 HI_MPI_ISP_SetNPTable(ISP_DEV IspDev, const mpi_isp_np_table_s *pstNPTable);
HI_S32 HI_MPI_ISP_GetNPTable(ISP_DEV IspDev, mpi_isp_np_table_s *pstNPTable);
HI_S32 HI_MPI_ISP_SetBayerSharpenAttr(ISP_DEV IspDev, const mpi_isp_bayer_sharpen_attr_s *pstAttr);
HI_S32 HI_MPI_ISP_GetBayerSharpenAttr(ISP_DEV IspDev, mpi_isp_bayer_sharpen_attr_s *pstAttr);
HI_S32 HI_MPI_ISP_SetYuvSharpenAttr(ISP_DEV IspDev, const mpi_isp_yuv_sharpen_attr_s *pstAttr);
HI_S32 HI_MPI_ISP_GetYuvSharpenAttr(ISP_DEV IspDev, mpi_isp_yuv_sharpen_attr_s *pstAttr);
