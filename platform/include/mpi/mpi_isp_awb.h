// The platform ISP's white balance and colour stages: the white-balance attribute and its
// extension, the gains in effect, the colour matrix, the adaptive colour (ACM) attribute and
// coefficients, the saturation, and the statistics configuration they share with autofocus.
// Gains are 8.8 fixed point (256 = x1), 0..4095.
#pragma once

#include <cstddef>

#include "hi_types.h"
#include "mpi_isp.h"

constexpr HI_U32 ISP_WB_OP_AUTO = 0, ISP_WB_OP_MANUAL = 1;

struct mpi_isp_wb_attr_s {
    HI_U32 bByPass;              // 1: gains x1, nothing estimated
    HI_U32 enOpType;             // 0 automatic, 1 manual
    HI_U16 u16Rgain, u16Grgain, u16Gbgain, u16Bgain;  // manual gains
    HI_U16 u16Speed;             // automatic: share of the way to the estimate per frame, /256 (0: 64)
    HI_U16 u16LowColorTemp;      // automatic: colour-temperature range, K (0: 2500 and 10000)
    HI_U16 u16HighColorTemp;
    HI_U16 u16Reserved;
    HI_U8 au8Reserved[1272];
};
static_assert(sizeof(mpi_isp_wb_attr_s) == 1296);

// Extended white balance: words 11..13 the indoor/outdoor limit (enable, operation type, status
// 0 indoor / 1 outdoor); word 0 the colour temperature between indoor and outdoor (0: 4500 K).
struct mpi_isp_wb_ex_attr_s {
    HI_U32 au32Word[16];
};
constexpr int ISP_WB_EX_INOUT_EN = 11, ISP_WB_EX_INOUT_OP = 12, ISP_WB_EX_INOUT_STATUS = 13;

struct mpi_isp_wb_info_s {
    HI_U16 u16Rgain, u16Grgain, u16Gbgain, u16Bgain;  // in effect
    HI_U16 u16Saturation;
    HI_U16 u16ColorTemp;         // the estimate, K
    HI_U16 au16Reserved[10];
};
static_assert(sizeof(mpi_isp_wb_info_s) == 32);

struct mpi_isp_ccm_attr_s {
    HI_U32 enOpType;             // 0 automatic (by colour temperature), 1 manual (the matrix below)
    HI_S16 as16ManualCCM[9];     // rows R, G, B; 8.8 fixed point (256 = 1)
    HI_U16 u16Reserved;
    HI_U8 au8Reserved[72];
};
static_assert(sizeof(mpi_isp_ccm_attr_s) == 96);

// ACM: words 6, 7, 8 are the luma, hue and saturation gains.
struct mpi_isp_acm_attr_s {
    HI_U32 au32Word[9];
};
static_assert(sizeof(mpi_isp_acm_attr_s) == 36);
constexpr int ISP_ACM_LUMA_GAIN = 6, ISP_ACM_HUE_GAIN = 7, ISP_ACM_SAT_GAIN = 8;

struct mpi_isp_acm_coeff_s {
    HI_U8 au8Coeff[20358];
};
static_assert(sizeof(mpi_isp_acm_coeff_s) == 20358);

struct mpi_isp_saturation_attr_s {
    HI_U32 enOpType;             // 0 automatic (by ISO), 1 manual
    HI_U8 u8ManualSat;           // 128 = the colour as it is, 0 = grey
    HI_U8 au8Sat[16];
    HI_U8 au8Reserved[3];
};
static_assert(sizeof(mpi_isp_saturation_attr_s) == 24);

// The statistics configuration: ten white-balance words from byte 28 (word 0 the white level,
// word 1 the black level, 8-bit; a pixel outside them is not counted), the focus statistics'
// 69 words from byte 68 (word 14's low half, at byte 124, the filter field: bits 13 and 14 set
// pick the low-light filter).
struct mpi_isp_stats_cfg_s {
    HI_U32 au32Ae[7];
    HI_U32 au32Wb[10];
    HI_U32 au32Af[69];
};
static_assert(offsetof(mpi_isp_stats_cfg_s, au32Wb) == 28);
static_assert(offsetof(mpi_isp_stats_cfg_s, au32Af) == 68);
static_assert(sizeof(mpi_isp_stats_cfg_s) == 344);

HI_S32 HI_MPI_ISP_GetWBAttr(ISP_DEV IspDev, mpi_isp_wb_attr_s *pstWBAttr);
HI_S32 HI_MPI_ISP_SetWBAttr(ISP_DEV IspDev, const mpi_isp_wb_attr_s *pstWBAttr);
HI_S32 HI_MPI_ISP_GetAWBAttrEx(ISP_DEV IspDev, mpi_isp_wb_ex_attr_s *pstAttr);
HI_S32 HI_MPI_ISP_SetAWBAttrEx(ISP_DEV IspDev, const mpi_isp_wb_ex_attr_s *pstAttr);
HI_S32 HI_MPI_ISP_QueryWBInfo(ISP_DEV IspDev, mpi_isp_wb_info_s *pstWBInfo);
HI_S32 HI_MPI_ISP_GetCCMAttr(ISP_DEV IspDev, mpi_isp_ccm_attr_s *pstCCMAttr);
HI_S32 HI_MPI_ISP_SetCCMAttr(ISP_DEV IspDev, const mpi_isp_ccm_attr_s *pstCCMAttr);
HI_S32 HI_MPI_ISP_GetAcmAttr(ISP_DEV IspDev, mpi_isp_acm_attr_s *pstAcmAttr);
HI_S32 HI_MPI_ISP_SetAcmAttr(ISP_DEV IspDev, const mpi_isp_acm_attr_s *pstAcmAttr);
HI_S32 HI_MPI_ISP_GetAcmCoeff(ISP_DEV IspDev, mpi_isp_acm_coeff_s *pstAcmCoeff);
HI_S32 HI_MPI_ISP_SetAcmCoeff(ISP_DEV IspDev, const mpi_isp_acm_coeff_s *pstAcmCoeff);
HI_S32 HI_MPI_ISP_GetSaturationAttr(ISP_DEV IspDev, mpi_isp_saturation_attr_s *pstSatAttr);
HI_S32 HI_MPI_ISP_SetSaturationAttr(ISP_DEV IspDev, const mpi_isp_saturation_attr_s *pstSatAttr);
HI_S32 HI_MPI_ISP_GetStatisticsConfig(ISP_DEV IspDev, mpi_isp_stats_cfg_s *pstStatCfg);
HI_S32 HI_MPI_ISP_SetStatisticsConfig(ISP_DEV IspDev, const mpi_isp_stats_cfg_s *pstStatCfg);
