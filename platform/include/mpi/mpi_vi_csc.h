// Colour space of the video input: brightness, contrast, hue and saturation of the picture.
#pragma once

#include "hi_types.h"
#include "mpi_vi.h"

struct mpi_vi_csc_attr_s {
    HI_U32 enCSCMatrix;  // conversion matrix
    HI_U32 u32LumaVal;   // 0..100, 50 neutral
    HI_U32 u32ContrVal;  // 0..100, 50 neutral
    HI_U32 u32HueVal;    // 0..100, 50 neutral
    HI_U32 u32SatuVal;   // 0..100, 50 neutral, 0 black and white
};
static_assert(sizeof(mpi_vi_csc_attr_s) == 20);

HI_S32 HI_MPI_VI_SetCSCAttr(VI_DEV ViDev, const mpi_vi_csc_attr_s *pstCSCAttr);
HI_S32 HI_MPI_VI_GetCSCAttr(VI_DEV ViDev, mpi_vi_csc_attr_s *pstCSCAttr);
