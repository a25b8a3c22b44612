// Tone of the ISP: gamma table, dynamic-range compression, defog and demosaic attributes.
#pragma once

#include <cstddef>

#include "hi_types.h"
#include "mpi_isp.h"

// The gamma table: 257 nodes over the 12-bit signal, values 0..4095.
struct mpi_isp_gamma_attr_s {
    HI_U32 bEnable;
    HI_U16 au16Table[ISP_GAMMA_NODE_NUM];
    HI_U16 u16Reserved;
    HI_U32 enCurveType;  // 0 default, 1 sRGB, 2 HDR, 3 user
};
static_assert(sizeof(mpi_isp_gamma_attr_s) == 524);

// Dynamic-range compression: 83 words, the manual and automatic strengths last.
constexpr int ISP_DRC_PARAM_WORDS = 79;
struct mpi_isp_drc_attr_s {
    HI_U32 bEnable;
    HI_U32 enOpType;  // 0 automatic, 1 manual
    HI_U32 au32Param[ISP_DRC_PARAM_WORDS];
    HI_U32 u32ManualStrength;  // 0..255
    HI_U32 u32AutoStrength;    // 0..255
};
static_assert(sizeof(mpi_isp_drc_attr_s) == 332);
static_assert(offsetof(mpi_isp_drc_attr_s, u32ManualStrength) == 324);

// Defog: the first three words hold everything that switches it.
struct mpi_isp_defog_attr_s {
    HI_U32 bEnable;           // word 0
    HI_U32 enOpType;          // word 1: 0 automatic, 1 manual
    HI_U8 u8ManualStrength;   // word 2
    HI_U8 u8AutoStrength;
    HI_U8 u8HorizontalBlock;
    HI_U8 u8VerticalBlock;
    HI_U32 au32Reserved[5];
};
static_assert(sizeof(mpi_isp_defog_attr_s) == 32);
static_assert(offsetof(mpi_isp_defog_attr_s, u8ManualStrength) == 8);

struct mpi_isp_demosaic_attr_s {
    HI_U32 bEnable;
    HI_U32 au32Param[15];
};
static_assert(sizeof(mpi_isp_demosaic_attr_s) == 64);

HI_S32 HI_MPI_ISP_SetGammaAttr(ISP_DEV IspDev, const mpi_isp_gamma_attr_s *pstGammaAttr);
HI_S32 HI_MPI_ISP_GetGammaAttr(ISP_DEV IspDev, mpi_isp_gamma_attr_s *pstGammaAttr);
HI_S32 HI_MPI_ISP_SetDRCAttr(ISP_DEV IspDev, const mpi_isp_drc_attr_s *pstDRC);
HI_S32 HI_MPI_ISP_GetDRCAttr(ISP_DEV IspDev, mpi_isp_drc_attr_s *pstDRC);
HI_S32 HI_MPI_ISP_SetDeFogAttr(ISP_DEV IspDev, const mpi_isp_defog_attr_s *pstDefogAttr);
HI_S32 HI_MPI_ISP_GetDeFogAttr(ISP_DEV IspDev, mpi_isp_defog_attr_s *pstDefogAttr);
HI_S32 HI_MPI_ISP_SetDemosaicAttr(ISP_DEV IspDev, const mpi_isp_demosaic_attr_s *pstDemosaicAttr);
HI_S32 HI_MPI_ISP_GetDemosaicAttr(ISP_DEV IspDev, mpi_isp_demosaic_attr_s *pstDemosaicAttr);
