// System control, binding, registers and video-buffer pools of the media platform.
#pragma once

#include "hi_types.h"

#define VB_MAX_COMM_POOLS 64

struct mpi_vb_pool_s {
    HI_U32 u32BlkSize;
    HI_U32 u32BlkCnt;
};

struct mpi_vb_conf_s {
    HI_U32 u32MaxPoolCnt;
    mpi_vb_pool_s astCommPool[VB_MAX_COMM_POOLS];
};

struct mpi_sys_conf_s {
    HI_U32 u32AlignWidth;
};

// Module ids used in binding records.
// The platform's module numbers in binding records.
enum mpi_mod_id_e : HI_S32 { HI_ID_VPSS = 7, HI_ID_VENC = 8, HI_ID_VOU = 15, HI_ID_VIU = 16 };

struct mpi_chn_s {
    mpi_mod_id_e enModId;
    HI_S32 s32DevId;
    HI_S32 s32ChnId;
};

HI_S32 HI_MPI_SYS_Exit(void);
HI_S32 HI_MPI_SYS_SetConf(const mpi_sys_conf_s *pstConf);
HI_S32 HI_MPI_SYS_Init(void);
HI_S32 HI_MPI_SYS_Bind(const mpi_chn_s *pstSrc, const mpi_chn_s *pstDest);
HI_S32 HI_MPI_SYS_UnBind(const mpi_chn_s *pstSrc, const mpi_chn_s *pstDest);
HI_S32 HI_MPI_SYS_GetCurPts(HI_U64 *pu64CurPts);
HI_S32 HI_MPI_SYS_SetReg(HI_U32 u32Addr, HI_U32 u32Value);
HI_S32 HI_MPI_SYS_GetReg(HI_U32 u32Addr, HI_U32 *pu32Value);

HI_S32 HI_MPI_VB_Exit(void);
HI_S32 HI_MPI_VB_SetConf(const mpi_vb_conf_s *pstConf);
HI_S32 HI_MPI_VB_Init(void);
