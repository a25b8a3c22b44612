// DENOISE: entries, commands and the per-tick 3D noise-reduction tuning.
#include "denoise.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mpi/mpi_isp_detail.h"
#include "sys_result.h"

namespace {

denoise_attr_s denoise_attr;
uint8_t level = DENOISE_LEVEL_NEUTRAL;
std::atomic<uint8_t> denoise_run{1};
uint8_t WDR_enable;
denoise_info_s denoise_info;
denoise_result_s denoise_result;

uint8_t byte_at(const uint8_t *cmd, uint32_t len, uint32_t i) { return cmd && i < len ? cmd[i] : 0; }

// A value saturated to its field: a weak level never wraps round to a strong one.
uint8_t sat8(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 0xFF)); }
uint16_t sat16(int32_t v) { return static_cast<uint16_t>(std::clamp(v, 0, 0xFFFF)); }
uint8_t sat4(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 0x0F)); }

// Byte n of the record (counted from its start, the version word included).
uint8_t &rb(mpi_vpss_grp_nrs_param_s &r, size_t n) { return r.au8Param[n - 4]; }
void put16(mpi_vpss_grp_nrs_param_s &r, size_t n, uint16_t v)
{
    rb(r, n) = static_cast<uint8_t>(v);
    rb(r, n + 1) = static_cast<uint8_t>(v >> 8);
}

void grp_nr_on(bool init)
{
    mpi_vpss_grp_attr_s attr;
    HI_S32 r = HI_MPI_VPSS_GetGrpAttr(VpssGrp, &attr);
    if (r != HI_SUCCESS) {
        if (init) std::printf("HI_MPI_VPSS_GetGrpAttr errvalue:%x\n", static_cast<unsigned>(r));
        return;
    }
    attr.bNrEn = 1;
    if (init) {
        attr.bHistEn = 0;
        attr.enDieMode = VPSS_DIE_MODE_DIE;
        attr.au32NrWord[0] = 0;
        attr.au32NrWord[1] = 0;
    }
    r = HI_MPI_VPSS_SetGrpAttr(VpssGrp, &attr);
    if (r != HI_SUCCESS && init) std::printf("HI_MPI_VPSS_SetGrpAttr errvalue:%x\n", static_cast<unsigned>(r));
}

}  // namespace

int qf_denoise_vpss_register(void)
{
    const vpss_denoise_exp_s exp{ipc_denoise_init, ipc_denoise_visca_ctrl, ipc_denoise_private_ctrl, ipc_denoise_run,
                                 ipc_denoise_attr_set, nullptr};
    return qf_vpss_denoise_register_callback(&exp);
}

int qf_denoise_vpss_unregister(void) { return qf_vpss_denoise_unregister_callback(); }

int ipc_denoise_attr_set(const void *slice)
{
    if (slice) std::memcpy(&denoise_attr, slice, sizeof denoise_attr);
    return 0;
}

void ipc_denoise_2d_init(void)
{
    mpi_isp_nr_attr_s nr;
    if (HI_MPI_ISP_GetNRAttr(0, &nr) != HI_SUCCESS) {
        std::puts(">>>> DENOISE PARA GET failed!");
    } else {
        std::memcpy(&nr, denoise_attr.nr2d_head, sizeof denoise_attr.nr2d_head);
        if (HI_MPI_ISP_SetNRAttr(0, &nr) != HI_SUCCESS) std::puts(">>>> DENOISE PARA SET failed!");
    }
    mpi_isp_np_table_s np;
    if (HI_MPI_ISP_GetNPTable(0, &np) != HI_SUCCESS) {
        std::puts(">>>> NPTable PARA GET failed!");
    } else {
        std::memcpy(np.au8NPTable, ipc_nptable_attr, sizeof ipc_nptable_attr);
        if (HI_MPI_ISP_SetNPTable(0, &np) != HI_SUCCESS) std::puts(">>>> NPTable PARA SET failed!");
    }
}

void ipc_denoise_3d_init(void)
{
    grp_nr_on(true);
    HI_S32 r = HI_MPI_VPSS_SetGrpNRSParam(VpssGrp, &ipc_3d_v3_para);
    if (r != HI_SUCCESS) std::printf("HI_MPI_VPSS_SetGrpNRSParam errvalue:%x\n", static_cast<unsigned>(r));
}

int ipc_denoise_init(void *, void *, void *)
{
    ipc_denoise_2d_init();
    ipc_denoise_3d_init();
    return 0;
}

void ipc_denoise_3d_fill(mpi_vpss_grp_nrs_param_s &rec, uint32_t iso, uint8_t iso_level, uint8_t lvl, uint8_t wdr)
{
    const denoise_attr_s &a = denoise_attr;
    const int w = wdr ? 1 : 0;
    const int32_t shift = static_cast<int32_t>(lvl) - DENOISE_LEVEL_NEUTRAL;
    auto v = [&](const uint32_t t[16]) { return qf_vpss_iso_value(t, a.iso_knots, iso, iso_level); };
    rb(rec, 4) = sat8(v(a.nrs_b4));
    rb(rec, 8) = sat8(v(a.nrs_b8));
    rb(rec, 9) = sat8(v(a.nrs_b9));
    rb(rec, 10) = rb(rec, 14) = sat8(v(a.nrs_b10));
    rb(rec, 11) = rb(rec, 15) = sat8(v(a.nrs_b11));
    put16(rec, 12, sat16(v(a.nrs_h12[w]) + 10 * shift));
    put16(rec, 16, sat16(v(a.nrs_h16[w]) + 10 * shift));
    rb(rec, 18) = sat8(v(a.nrs_b18));
    rb(rec, 19) = sat8(v(a.nrs_b19));
    rb(rec, 20) = sat8(v(a.nrs_b20[w]) + 32 * shift);
    rb(rec, 23) = static_cast<uint8_t>((sat4(v(a.nrs_n23) + 2 * shift) << 4) | (rb(rec, 23) & 0x0F));
    rb(rec, 24) = static_cast<uint8_t>((sat4(v(a.nrs_n24) + 2 * shift) << 4) | (rb(rec, 24) & 0x0F));
}

int ipc_denoise_run(void *info, void *area)
{
    if (info) std::memcpy(&denoise_info, info, sizeof denoise_info);
    if (denoise_run != 0) {
        mpi_vpss_grp_nrs_param_s rec{};
        rec.u32Version = VPSS_NRS_PARAM_VERSION;
        if (HI_MPI_VPSS_GetGrpNRSParam(VpssGrp, &rec) == HI_SUCCESS) {
            grp_nr_on(false);
            ipc_denoise_3d_fill(rec, denoise_info.iso, denoise_info.iso_level, level, WDR_enable);
            HI_MPI_VPSS_SetGrpNRSParam(VpssGrp, &rec);
        }
    }
    if (area) sys_result_publish(*static_cast<denoise_result_s *>(area), denoise_result);
    return 0;
}

int ipc_denoise_visca_ctrl(const uint8_t *cmd, uint32_t len, void *area)
{
    const uint8_t b4 = byte_at(cmd, len, 4);
    switch (byte_at(cmd, len, 3)) {
    case 0x53:  // CAM_NR
        level = std::min(b4, DENOISE_LEVEL_MAX);
        denoise_result.nr_level = level;
        break;
    case 0x3D:  // CAM_WD
    case 0x2D: {
        const int w = std::abs(b4 - 3);
        if (w <= 1) WDR_enable = static_cast<uint8_t>(w);  // 02 on, 03 off; the tables have two entries
        break;
    }
    default:
        break;
    }
    // Published as taken (vpss_ctrl_lock held, as for the tick).
    if (area) sys_result_publish(*static_cast<denoise_result_s *>(area), denoise_result);
    return 0;
}

int ipc_denoise_private_ctrl(const uint8_t *frame, uint32_t len)
{
    if (byte_at(frame, len, 2) == 2) {
        denoise_run = byte_at(frame, len, 3);
        std::printf("denoise_run:%d\n", denoise_run.load());
    }
    return 0;
}

denoise_state_s ipc_denoise_state(void) { return {level, denoise_run, WDR_enable, denoise_result.nr_level}; }

void ipc_denoise_reset(void)
{
    level = DENOISE_LEVEL_NEUTRAL;
    denoise_run = 1;
    WDR_enable = 0;
    denoise_info = {};
    denoise_result = {};
}
