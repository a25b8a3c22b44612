// The platform ISP's defect-pixel correction: its attribute (dynamic correction strength, the
// static table of bad pixels) and its static calibration, which finds the bad pixels over some
// frames. A table entry is one bad pixel: (y << 16) | x on the sensor picture.
#pragma once

#include <cstddef>

#include "hi_types.h"
#include "mpi_isp.h"

constexpr int ISP_DPC_TABLE_MAX = 4095;

// Calibration status: running, found (success), failed.
constexpr HI_U16 ISP_DPC_CAL_RUNNING = 0, ISP_DPC_CAL_SUCCESS = 1, ISP_DPC_CAL_FAILED = 2;

struct mpi_isp_dp_calibrate_s {
    HI_U32 bEnable;              // 1: the calibration may run
    HI_U32 bEnableDetect;        // 1 in a Set starts a calibration
    HI_U32 enStaticDPType;       // 0 bright pixels (hot), 1 dark pixels (dead)
    HI_U32 u32StartThresh;       // 8 bits used
    HI_U32 u32CountMax;          // 16 bits used
    HI_U32 u32CountMin;          // 16 bits used
    HI_U32 u32TimeLimit;         // frames, 16 bits used
    HI_U32 au32Table[ISP_DPC_TABLE_MAX];
    HI_U32 u32FinishThresh;
    HI_U16 u16Count;             // pixels found
    HI_U16 enStatus;             // ISP_DPC_CAL_*
};
static_assert(offsetof(mpi_isp_dp_calibrate_s, au32Table) == 28);

struct mpi_isp_dp_attr_s {
    // Dynamic correction.
    HI_U32 bEnableDynamic;
    HI_U32 u32Slope, u32Thresh, u32LineThresh, u32HpThresh;  // 16 bits used each
    HI_U32 u32BlendRatio;        // 8 bits used
    // Static correction.
    HI_U32 bEnableStatic;
    HI_U32 u32Count;             // bright count in the low 16 bits, dark count in the high 16
    HI_U32 au32BrightTable[ISP_DPC_TABLE_MAX];
    HI_U32 au32DarkTable[ISP_DPC_TABLE_MAX];
    HI_U32 bShow;                // 1: corrected pixels drawn white
};

HI_S32 HI_MPI_ISP_GetDPCalibrate(ISP_DEV IspDev, mpi_isp_dp_calibrate_s *pstDPCalibrate);
HI_S32 HI_MPI_ISP_SetDPCalibrate(ISP_DEV IspDev, const mpi_isp_dp_calibrate_s *pstDPCalibrate);
HI_S32 HI_MPI_ISP_GetDPAttr(ISP_DEV IspDev, mpi_isp_dp_attr_s *pstDPAttr);
HI_S32 HI_MPI_ISP_SetDPAttr(ISP_DEV IspDev, const mpi_isp_dp_attr_s *pstDPAttr);
