// Statistics of the ISP: what the last frame's exposure histogram shows.
#pragma once

#include <cstddef>

#include "hi_types.h"
#include "mpi_isp.h"

// The statistics record, in 32-bit words: the 256-bin exposure histogram at words 1539..1794.
constexpr int ISP_AE_HIST_BINS = 256;
struct mpi_isp_statistics_s {
    HI_U32 au32AeHead[1539];                // the exposure zone statistics
    HI_U32 au32AeHist256[ISP_AE_HIST_BINS]; // pixels per luminance bin
    HI_U32 au32Tail[2048];                  // white-balance and focus zone statistics
};
static_assert(offsetof(mpi_isp_statistics_s, au32AeHist256) == 1539 * 4);

HI_S32 HI_MPI_ISP_GetStatistics(ISP_DEV IspDev, mpi_isp_statistics_s *pstStat);
