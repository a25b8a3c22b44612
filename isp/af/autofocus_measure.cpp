// What autofocus reads of the picture: the weighted sharpness of the focus zones, the light
// condition that picks the step tables and the statistics filter, and the gate that holds the
// search while the scene is not steady.
#include <cstdlib>
#include <mutex>

#include "base/ipc_log.h"
#include "isp/af/autofocus.h"
#include "isp/isp_stats_cfg.h"
#include "mpi/mpi_isp_awb.h"
#include "mpi/mpi_isp_exposure.h"

namespace {

autofocus_state_s &S = g_autofocus;

uint32_t word(int n) { return S.autofocus.au32Word[n]; }

uint32_t mix(uint32_t a, uint32_t b)
{
    const int64_t m = (8 * static_cast<int64_t>(a) + 7 * static_cast<int64_t>(b)) / 16;
    return static_cast<uint32_t>(static_cast<uint64_t>(m) / AF_WEIGHT_SUM);
}

void filter_field_set(mpi_isp_stats_cfg_s &cfg, uint16_t field)
{
    uint32_t &w = cfg.au32Af[AFW_FILTER];
    w = (w & 0xFFFF0000u) | field;
}

}  // namespace

void __GetDefinition(const mpi_isp_af_zone_s *zones)
{
    S.lstDef = S.nowDef;
    S.lastY = S.nowY;
    sharpness_s d{};
    for (int r = 0; r < AF_ZONE_ROWS; ++r) {
        for (int c = 0; c < AF_ZONE_COLS; ++c) {
            const int i = r * AF_ZONE_COLS + c;
            const mpi_isp_af_zone_s z = zones ? zones[i] : mpi_isp_af_zone_s{};
            const uint32_t w = afweight[r][c];
            d.sum_v1 += w * z.u16V1;
            d.sum_v2 += w * z.u16V2;
            d.sum_h1 += w * z.u16H1;
            d.sum_h2 += w * z.u16H2;
            d.sum_luma += w * z.u16Y;
            d.sum_highlight += w * z.u16HlCnt;
            S.nowY[i] = z.u16Y;
        }
    }
    d.mix1 = mix(d.sum_v1, d.sum_h1);
    d.mix2 = mix(d.sum_v2, d.sum_h2);
    if (S.read_flag) {
        S.read_flag = 0;
        AF_POST("[%u %u %u]  [%u %u %u]\n", d.sum_v1, d.sum_h1, d.mix1, d.sum_v2, d.sum_h2, d.mix2);
    }
    S.nowDef = d;
}

void ConditionDetect(void)
{
    mpi_isp_exp_info_s exp{};
    uint32_t iso = 0;
    if (HI_MPI_ISP_QueryExposureInfo(IspDev, &exp) == 0) iso = exp.u32ISO;
    std::lock_guard lk(stats_cfg_lock);
    mpi_isp_stats_cfg_s cfg{};
    const bool read_ok = HI_MPI_ISP_GetStatisticsConfig(IspDev, &cfg) == 0;
    const uint32_t highlight = S.nowDef.sum_highlight;
    if (iso < word(AFW_NORMAL_ISO)) {
        S.DetectConditionFlag = AF_LIGHT_NORMAL;
        filter_field_set(cfg, AF_FILTER_NORMAL);
        AF_POST("it is normal condition");
    } else if (highlight >= word(AFW_SPOT_HIGHLIGHT) && iso >= word(AFW_SPOT_ISO)) {
        S.DetectConditionFlag = AF_LIGHT_SPOT;
        filter_field_set(cfg, AF_FILTER_LOW_LIGHT);
        AF_POST("it is low light & spot light condition:%u ", highlight);
    } else {
        S.DetectConditionFlag = AF_LIGHT_LOW;
        filter_field_set(cfg, AF_FILTER_LOW_LIGHT);
        AF_POST("it is low light condition");
    }
    AF_POST(" [%u %u %u]\n", highlight, S.frame_count, iso);
    // A configuration that could not be read is not written back over the platform's.
    if (read_ok) HI_MPI_ISP_SetStatisticsConfig(IspDev, &cfg);
}

bool AutoFocusCheckStableStatus(void)
{
    S.deltatarget_save[2] = S.deltatarget_save[1];
    S.deltatarget_save[1] = S.deltatarget_save[0];
    S.deltatarget_save[0] = static_cast<int32_t>(S.afruninfo.bright_error);
    const int64_t d1 = static_cast<int64_t>(S.deltatarget_save[2]) - S.deltatarget_save[1];
    const int64_t d2 = static_cast<int64_t>(S.deltatarget_save[1]) - S.deltatarget_save[0];
    const bool unsteady = std::llabs(d1) > 6 || std::llabs(d2) > 6;
    int n = 0;
    for (int i = 0; i < AF_ZONES; ++i) {
        const int64_t y = S.nowY[i], last = S.lastY[i];
        const int64_t diff = std::llabs(y - last);
        if (100 * diff / (last + 1) > 24 && diff > 199) ++n;
    }
    S.lststatus = S.Nowstatus;
    const uint32_t id = autofocus_task_id();
    if (S.af_mode == AF_MODE_MANUAL || id == LENS_TASK_MOVE_ENDED) return true;
    int64_t threshold = static_cast<int64_t>(word(AFW_GATE_ZONES)) + 10 * (4 - static_cast<int64_t>(AF_Sensitivity_Index.load()));
    if (threshold < 10) threshold = 10;
    if ((n >= threshold || unsteady) && id != LENS_TASK_SEARCH_RANGE) {
        AF_POST("unstable!!! -> %d %d %lld %lld\n", n, unsteady ? 1 : 0, static_cast<long long>(d1), static_cast<long long>(d2));
        S.Nowstatus = 0;
        S.index = 0;
        return false;
    }
    if (S.index < 5) {
        ++S.index;
        S.Nowstatus = 0;
        return false;
    }
    S.Nowstatus = 1;
    if (S.lststatus == 1) return true;
    AF_POST("unstable -> stable:%u\n", id);
    if (id > LENS_TASK_MONITOR_START) return true;
    // The search begins again where the lens stands, as after a move: a picture that was only
    // disturbed (the last frames of a zoom, a late frame upsetting the exposure) with the lens in
    // focus ends at once, without a full search from a sharp picture.
    autofocus_restart(true);
    return false;
}
