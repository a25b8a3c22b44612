// The exposure query of the ISP under the platform's name. The program's own exposure control
// provides it, not the platform.
#pragma once

#include <cstddef>

#include "hi_types.h"

// The exposure-information record, fields in record order.
struct mpi_isp_exp_info_s {
    HI_U32 u32ExpTime;          // exposure time, us
    HI_U32 u32ShortExpTime;     // second exposure time (WDR), us
    HI_U32 u32AGain;            // analogue gain, x1024
    HI_U32 u32DGain;            // digital gain, x1024
    HI_U32 u32ISPDGain;         // ISP digital gain, x1024
    HI_U32 u32Exposure;         // exposure product
    HI_U32 bExposureIsMax;      // flag word
    HI_S16 s16HistError;        // histogram error
    HI_U8 u8AveLum;             // average luminance
    HI_U8 u8Reserved;
    HI_U32 u32LinesPer500ms;
    HI_U32 u32Reserved;
    HI_U32 u32Fps;              // frame rate x 100
    HI_U32 u32ISO;
    HI_U32 au32Reserved[4];
};
static_assert(offsetof(mpi_isp_exp_info_s, u32ISO) == 44);
static_assert(sizeof(mpi_isp_exp_info_s) == 64);

HI_S32 HI_MPI_ISP_QueryExposureInfo(HI_S32 IspDev, mpi_isp_exp_info_s *pstExpInfo);
