// Digital image stabilisation of the video input: its configuration, switch, run loop and the
// gyro callbacks of the modes that take the motion from a gyro.
#pragma once

#include <cstddef>

#include "hi_types.h"
#include "mpi_vi.h"

enum mpi_dis_mode_e : HI_U32 { DIS_MODE_4_DOF = 0, DIS_MODE_6_DOF = 1, DIS_MODE_GYRO = 2, DIS_MODE_GYRO_ROLL = 3 };

struct mpi_vi_dis_config_s {
    HI_U32 enAccuracy;        // 0
    HI_U32 bPictureMotion;    // 1: motion from the picture (modes 0 and 1)
    HI_U32 enMode;            // 2: mpi_dis_mode_e
    HI_U32 u32MotionLevel;    // 3
    HI_U32 u32SearchRange;    // 4
    HI_U32 u32BlockSize;      // 5
    HI_U32 u32Smooth;         // 6
    HI_U32 u32BufNum;         // 7
    HI_U32 bScale;            // 8
    HI_U32 bGyroMotion;       // 9: motion from the gyro
    HI_U32 u32FixLevel;       // 10
    HI_U32 u32GyroLatency;    // 11
};
static_assert(sizeof(mpi_vi_dis_config_s) == 48);

struct mpi_vi_dis_attr_s {
    HI_U32 bEnable;                // 0
    HI_U32 u32MovingSubjectLevel;  // 1
    HI_U32 u32NoMotionLevel;       // 2
    HI_U32 u32TimeLag;             // 3: us
    HI_U32 u32Smooth;              // 4
    HI_U32 u32CropRatio;           // 5: the output is this share (per 512) of the picture
    HI_U32 bStillCrop;             // 6
};
static_assert(sizeof(mpi_vi_dis_attr_s) == 28);

// What the gyro callback hands back: angular rates (radians per second) and their time stamps.
struct mpi_dis_gyro_data_s {
    HI_DOUBLE *pdX;
    HI_DOUBLE *pdY;
    HI_DOUBLE *pdZ;
    HI_U64 *pu64Pts;
    HI_U32 u32Num;
};
static_assert(sizeof(void *) != 4 || sizeof(mpi_dis_gyro_data_s) == 20);

struct mpi_vi_dis_callback_s {
    HI_S32 (*pfnGetGyroData)(HI_U64 u64BeginPts, HI_U64 u64EndPts, mpi_dis_gyro_data_s *pstDISGyroData);
    HI_S32 (*pfnReleaseGyroData)(HI_VOID);
};

HI_S32 HI_MPI_VI_SetDISConfig(VI_DEV ViDev, const mpi_vi_dis_config_s *pstDISConfig);
HI_S32 HI_MPI_VI_GetDISConfig(VI_DEV ViDev, mpi_vi_dis_config_s *pstDISConfig);
HI_S32 HI_MPI_VI_DISInit(VI_DEV ViDev);
HI_S32 HI_MPI_VI_DISExit(VI_DEV ViDev);
HI_S32 HI_MPI_VI_SetDISAttr(VI_DEV ViDev, const mpi_vi_dis_attr_s *pstDISAttr);
HI_S32 HI_MPI_VI_GetDISAttr(VI_DEV ViDev, mpi_vi_dis_attr_s *pstDISAttr);
HI_S32 HI_MPI_VI_RegisterDISCallback(VI_DEV ViDev, const mpi_vi_dis_callback_s *pstDISCallback);
HI_S32 HI_MPI_VI_UnRegisterDISCallback(VI_DEV ViDev);
// Runs the stabilisation on the calling thread until DISExit.
HI_S32 HI_MPI_VI_DISRun(VI_DEV ViDev);
