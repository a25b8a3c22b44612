// Statistics of the ISP: what the last frame's exposure histogram shows.
#pragma once

#include <cstddef>

#include "hi_types.h"
#include "mpi_isp.h"

// The statistics record, in 32-bit words: the 256-bin exposure histogram at words 1539..1794.
constexpr int ISP_AE_HIST_BINS = 256;
// One focus zone of the last frame: the two vertical and two horizontal filter sums, the mean
// luminance and the count of highlight pixels.
struct mpi_isp_af_zone_s {
    HI_U16 u16V1, u16H1, u16V2, u16H2, u16Y, u16HlCnt;
};
static_assert(sizeof(mpi_isp_af_zone_s) == 12);
constexpr int ISP_AF_ZONE_ROWS = 15, ISP_AF_ZONE_COLUMNS = 17;
struct mpi_isp_statistics_s {
    HI_U32 au32AeHead[1539];                // the exposure zone statistics
    HI_U32 au32AeHist256[ISP_AE_HIST_BINS]; // pixels per luminance bin
    HI_U32 au32AwbTail[1283];               // white-balance statistics
    mpi_isp_af_zone_s stAfZone[ISP_AF_ZONE_ROWS][ISP_AF_ZONE_COLUMNS];  // focus zone statistics
};
static_assert(sizeof(mpi_isp_statistics_s) == (1539 + 256 + 2048) * 4);
static_assert(offsetof(mpi_isp_statistics_s, au32AeHist256) == 1539 * 4);

HI_S32 HI_MPI_ISP_GetStatistics(ISP_DEV IspDev, mpi_isp_statistics_s *pstStat);
