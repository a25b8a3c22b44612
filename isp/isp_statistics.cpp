// The frame's ISP statistics: fetched once per frame pass, handed to the pass's algorithms in
// place, and to other threads as a copy of the latest frame.
#include "isp_statistics.h"

#include <cstring>
#include <mutex>

#include "isp_block.h"

namespace {

mpi_isp_statistics_s frame_stats;  // the frame thread's: the pass's algorithms read it in place

// The latest frame's copy for other threads; the lock is held only while a copy is made.
std::mutex latest_lock;
mpi_isp_statistics_s latest;
bool latest_held = false;

}  // namespace

mpi_isp_statistics_s *qf_isp_statistics_fetch(void)
{
    // When the platform has none the record keeps the previous frame's, as the pass found it.
    const bool held = HI_MPI_ISP_GetStatistics(IspDev, &frame_stats) == HI_SUCCESS;
    std::lock_guard lk(latest_lock);
    if (held) std::memcpy(&latest, &frame_stats, sizeof latest);
    latest_held = held;
    return &frame_stats;
}

int qf_isp_statistics_get(mpi_isp_statistics_s *dest)
{
    if (!dest) return -1;
    std::lock_guard lk(latest_lock);
    if (!latest_held) return -1;
    std::memcpy(dest, &latest, sizeof latest);
    return 0;
}
