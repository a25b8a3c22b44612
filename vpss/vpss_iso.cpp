// The ISO level 1..15 that GAMMA, DENOISE and SHARP tune by, from the exposure query.
#include <algorithm>
#include <climits>

#include "base/qf_math.h"
#include "mpi/mpi_isp_exposure.h"
#include "value_sets.h"
#include "vpss_block.h"

namespace {

// The block's exposure record: only the VPSS thread queries into it. A failed or absent query
// leaves it as it was, so the level keeps the last ISO (0, level 1, before the first query).
mpi_isp_exp_info_s vpss_exp_info;

}  // namespace

uint8_t qf_vpss_iso_level(uint32_t iso, const uint32_t knots[16])
{
    for (uint8_t v = ISO_LEVEL_MIN; v <= ISO_LEVEL_MAX; ++v)
        if (iso <= knots[v]) return v;
    return ISO_LEVEL_MAX;
}

uint32_t qf_vpss_iso_last(void)
{
    return vpss_exp_info.u32ISO;
}

uint8_t qf_vpss_ISO_get(void)
{
    HI_MPI_ISP_QueryExposureInfo(0, &vpss_exp_info);
    return qf_vpss_iso_level(vpss_exp_info.u32ISO, vpss_attr.gamma.iso_knots);
}

int32_t qf_vpss_iso_value(const uint32_t table[16], const uint32_t knots[16], uint32_t iso, uint8_t level, int32_t offset)
{
    const int l = std::clamp<int>(level, ISO_LEVEL_MIN, ISO_LEVEL_MAX);
    auto s32 = [](uint32_t v) { return static_cast<int32_t>(std::min<uint32_t>(v, INT32_MAX)); };
    return ipc_liner_caculate(static_cast<int32_t>(table[l]), static_cast<int32_t>(table[l - 1]), s32(knots[l]),
                              s32(knots[l - 1]), s32(iso), offset);
}
