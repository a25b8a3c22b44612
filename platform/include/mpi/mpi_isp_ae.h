// The platform ISP's exposure-library interface: the callbacks an exposure library registers,
// the per-frame information the ISP hands it and the result it takes back. The program's own
// exposure control registers itself here (under the platform's AE names, which the program
// provides and the platform does not).
#pragma once

#include <cstddef>

#include "hi_types.h"
#include "mpi_isp.h"

// Histogram entries the ISP hands per frame: 0..255 the linear frame (or the WDR short frame),
// 256..511 the WDR long frame, the rest reserved.
constexpr HI_U32 ISP_AE_HIST_ENTRIES = 1024;
constexpr HI_U32 ISP_AE_ZONE_ROWS = 15, ISP_AE_ZONE_COLUMNS = 17;

// What the ISP hands the library each frame.
struct mpi_isp_ae_info_s {
    HI_U32 u32FrameCnt;       // frames since the ISP started
    HI_U32 u32Width;          // statistics window
    HI_U32 u32Height;
    HI_U32 u32ZoneRows;       // 15
    HI_U32 u32ZoneColumns;    // 17
    HI_U32 u32Reserved;
    HI_U32 *pu32Histogram;    // seventh member: the frame's histogram
    HI_U32 u32HistEntries;    // entries behind the pointer
};
static_assert(offsetof(mpi_isp_ae_info_s, pu32Histogram) == 24);

// What the library hands back: integration times, gains, ISO and the zone weights the ISP
// applies to the next frame's statistics.
struct mpi_isp_ae_result_s {
    HI_U32 au32IntTime[4];    // us: linear frame / WDR short, WDR long, unused, unused
    HI_U32 u32IspDgain;       // x256
    HI_U32 u32Iso;
    HI_U8 u8AERunInterval;    // 1: run every frame
    HI_U8 au8Reserved[3];
    HI_U32 au32Reserved[4];
    HI_U32 au32WbGain[4];     // x256, the exposure library leaves them at unity
    HI_U32 bChange;           // statistics configuration changed
    HI_U32 u32Reserved;       // left as the ISP passed it
    HI_U8 au8WeightTable[ISP_AE_ZONE_ROWS][ISP_AE_ZONE_COLUMNS];
    HI_U8 u8Reserved;
};
static_assert(offsetof(mpi_isp_ae_result_s, u32Iso) == 20);
static_assert(offsetof(mpi_isp_ae_result_s, au8WeightTable) == 68);

// An exposure library's four callbacks.
struct mpi_ae_exp_func_s {
    HI_S32 (*pfn_ae_init)(HI_S32 s32Handle, const void *pstAeParam);
    HI_S32 (*pfn_ae_run)(HI_S32 s32Handle, const mpi_isp_ae_info_s *pstAeInfo, mpi_isp_ae_result_s *pstAeResult,
                         HI_S32 s32Rsv);
    HI_S32 (*pfn_ae_ctrl)(HI_S32 s32Handle, HI_U32 u32Cmd, void *pValue);
    HI_S32 (*pfn_ae_exit)(HI_S32 s32Handle);
};

struct mpi_ae_register_s {
    mpi_ae_exp_func_s stAeExpFunc;
};

// The platform's side.
HI_S32 HI_MPI_ISP_AELibRegCallBack(ISP_DEV IspDev, const mpi_alg_lib_s *pstAeLib, const mpi_ae_register_s *pstRegister);
HI_S32 HI_MPI_ISP_AELibUnRegCallBack(ISP_DEV IspDev, const mpi_alg_lib_s *pstAeLib);

// The program's exposure library under the platform's names (stubs where the program drives the
// sensor itself).
struct mpi_ae_sensor_register_s;
struct mpi_isp_exposure_attr_s;
HI_S32 HI_MPI_AE_UnRegister(ISP_DEV IspDev, const mpi_alg_lib_s *pstAeLib);
HI_S32 HI_MPI_AE_SensorRegCallBack(ISP_DEV IspDev, const mpi_alg_lib_s *pstAeLib, HI_U32 u32SensorId,
                                   const mpi_ae_sensor_register_s *pstRegister);
HI_S32 HI_MPI_AE_SensorUnRegCallBack(ISP_DEV IspDev, const mpi_alg_lib_s *pstAeLib, HI_U32 u32SensorId);
HI_S32 HI_MPI_ISP_SetExposureAttr(ISP_DEV IspDev, const mpi_isp_exposure_attr_s *pstExpAttr);
HI_S32 HI_MPI_ISP_GetExposureAttr(ISP_DEV IspDev, mpi_isp_exposure_attr_s *pstExpAttr);
