// The white-balance sub-block: init from the attribute slice, the per-frame colour tuning and
// publication, the white-balance commands and the colour side of day/night.
#include "awb.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "block_tables.h"
#include "isp/isp_block.h"
#include "base/qf_math.h"
#include "isp/isp_stats_cfg.h"
#include "mpi/mpi_isp_exposure.h"
#include "sys_result.h"
#include "value_sets.h"
#include "visca_field.h"

static_assert(sizeof awb_attr_s{}.wb_attr == sizeof(mpi_isp_wb_attr_s));
static_assert(sizeof awb_attr_s{}.stats_cfg == sizeof mpi_isp_stats_cfg_s{}.au32Wb);
static_assert(sizeof awb_attr_s{}.ccm_attr == sizeof(mpi_isp_ccm_attr_s));
static_assert(sizeof awb_attr_s{}.acm_attr == sizeof(mpi_isp_acm_attr_s));
static_assert(sizeof awb_attr_s{}.acm_coeff == sizeof(mpi_isp_acm_coeff_s));

awb_attr_s awb_attr;
awb_result_s awb_result;

const mpi_isp_saturation_attr_s ipc_saturation_attr = {
    1, 110, {140, 128, 120, 118, 112, 104, 64, 64, 64, 64, 64, 58, 58, 58, 58, 58}, {}};

namespace {

constexpr int32_t kColorGainBaseInit = 110;
constexpr int16_t kNightOffset = 512;

// Single words shared by the frame thread and the command threads.
std::atomic<int32_t> ColorGainBase{kColorGainBaseInit};
std::atomic<int32_t> colorgainmax{220}, colorgainmin{0};
std::atomic<int16_t> colorgain_icr_offset{0};
std::atomic<uint32_t> awb_mode{0};
std::atomic<uint8_t> awb_run{1};
std::atomic<uint32_t> awb_info{0};
std::atomic<uint32_t> r_level{0}, b_level{0};  // the levels the gain steps start from

// The platform records' read-modify-writes, from the frame thread and the command threads.
std::mutex awb_lock;
mpi_isp_stats_cfg_s stats_cfg;
mpi_isp_acm_attr_s acm_attr;


int32_t knot_lerp(const int32_t table[16], int32_t level, uint32_t iso)
{
    // An ISO past the signed range is still past the last knot, not below the first.
    const auto x = static_cast<int32_t>(iso > INT32_MAX ? INT32_MAX : iso);
    return static_cast<int16_t>(
        ipc_liner_caculate(table[level], table[level - 1], awb_attr.iso_knot[level], awb_attr.iso_knot[level - 1], x, 0));
}

uint32_t iso_now()
{
    mpi_isp_exp_info_s info{};
    if (HI_MPI_ISP_QueryExposureInfo(0, &info) != 0) return 100;
    return info.u32ISO;
}

template <typename Rec, typename Edit>
bool platform_rmw(HI_S32 (*get)(ISP_DEV, Rec *), HI_S32 (*set)(ISP_DEV, const Rec *), const char *get_failed,
                  const char *set_failed, Edit edit)
{
    Rec rec{};
    if (get(IspDev, &rec) != 0) {
        std::puts(get_failed);
        return false;  // never write back a record that was not read
    }
    edit(rec);
    if (set(IspDev, &rec) != 0) {
        std::puts(set_failed);
        return false;
    }
    return true;
}

// Replaces a platform record whole by bytes of the slice (read first, as the platform wants).
template <typename Rec>
void attrpara_init(HI_S32 (*get)(ISP_DEV, Rec *), HI_S32 (*set)(ISP_DEV, const Rec *), const void *bytes,
                   const char *get_failed, const char *set_failed)
{
    Rec rec{};
    if (get(IspDev, &rec) != 0) std::puts(get_failed);
    std::memcpy(&rec, bytes, sizeof rec);
    if (set(IspDev, &rec) != 0) std::puts(set_failed);
}

void ipc_awb_mode_set(uint32_t bypass, uint32_t type)
{
    mpi_isp_wb_attr_s wb{};
    if (HI_MPI_ISP_GetWBAttr(IspDev, &wb) != 0) {
        std::puts(">>>> AWB MODE GET failed!");
        return;
    }
    wb.bByPass = bypass;
    wb.enOpType = type;
    if (type == ISP_WB_OP_MANUAL) {
        // The picture keeps the colour it has now.
        mpi_isp_wb_info_s info{};
        if (HI_MPI_ISP_QueryWBInfo(IspDev, &info) != 0) {
            std::puts(">>>> AWB info GET failed!");
        } else {
            wb.u16Rgain = info.u16Rgain, wb.u16Grgain = info.u16Grgain, wb.u16Gbgain = info.u16Gbgain, wb.u16Bgain = info.u16Bgain;
        }
    }
    if (HI_MPI_ISP_SetWBAttr(IspDev, &wb) != 0) std::puts(">>>> AWB MODE SET failed!");
}

// Limits the automatic estimate to indoor or outdoor light (manual), or lets it range (automatic).
void inoutdoor(uint32_t op, uint32_t outdoor)
{
    platform_rmw(HI_MPI_ISP_GetAWBAttrEx, HI_MPI_ISP_SetAWBAttrEx, ">>>> AWBEx inoutdoor  GET failed!",
                 ">>>> AWBEx inoutdoor SET failed!", [&](mpi_isp_wb_ex_attr_s &ex) {
                     ex.au32Word[ISP_WB_EX_INOUT_EN] = 1;
                     ex.au32Word[ISP_WB_EX_INOUT_OP] = op;
                     if (op == 1) ex.au32Word[ISP_WB_EX_INOUT_STATUS] = outdoor;
                 });
}

void ipc_awb_inoutdoor_set(uint32_t outdoor)
{
    inoutdoor(1, outdoor);
    ipc_awb_mode_set(0, ISP_WB_OP_AUTO);
}

void ipc_awb_rb_set(int which, int32_t level)
{
    const auto gain = static_cast<HI_U16>(ipc_awb_level_to_gain(level));
    platform_rmw(HI_MPI_ISP_GetWBAttr, HI_MPI_ISP_SetWBAttr, ">>>> AWB PARA GET failed!", ">>>> AWB PARA SET failed!",
                 [&](mpi_isp_wb_attr_s &wb) { (which == 3 ? wb.u16Rgain : wb.u16Bgain) = gain; });
}

void ipc_CCM_mode_set(int automatic)
{
    platform_rmw(HI_MPI_ISP_GetCCMAttr, HI_MPI_ISP_SetCCMAttr, ">>>> AWB PARA GET failed!", ">>>> AWB PARA SET failed!",
                 [&](mpi_isp_ccm_attr_s &c) { c.enOpType = automatic == 1 ? 0 : 1; });
}

// The colour side of day/night: colour with the white balance the user chose, or black and white
// with the gains held and the fixed matrix.
void icr_apply(bool night)
{
    if (!night) {
        ipc_CCM_mode_set(1);
        ipc_awb_mode_set(0, awb_mode.load() == 5 ? ISP_WB_OP_MANUAL : ISP_WB_OP_AUTO);
        colorgain_icr_offset = 0;
    } else {
        colorgain_icr_offset = kNightOffset;
        ipc_CCM_mode_set(0);
        ipc_awb_mode_set(0, ISP_WB_OP_MANUAL);
    }
}

void ipc_awb_task(uint32_t iso)
{
    const int32_t sat = ipc_awb_saturation(iso);
    platform_rmw(HI_MPI_ISP_GetSaturationAttr, HI_MPI_ISP_SetSaturationAttr, ">>>> Saturation PARA GET failed!",
                 ">>>> Saturation PARA SET failed!", [&](mpi_isp_saturation_attr_s &s) {
                     s.enOpType = 1;
                     s.u8ManualSat = static_cast<HI_U8>(sat);
                 });
}

void ipc_acm_tack(uint32_t iso, uint32_t zoom)
{
    uint32_t g[3];
    ipc_awb_acm_gains(iso, zoom, g);
    if (HI_MPI_ISP_GetAcmAttr(IspDev, &acm_attr) != 0) return;
    acm_attr.au32Word[ISP_ACM_LUMA_GAIN] = g[0];
    acm_attr.au32Word[ISP_ACM_HUE_GAIN] = g[1];
    acm_attr.au32Word[ISP_ACM_SAT_GAIN] = g[2];
    HI_MPI_ISP_SetAcmAttr(IspDev, &acm_attr);
}

}  // namespace

int32_t ipc_awb_level_to_gain(int32_t level) { return ipc_liner_caculate(4095, 0, 255, 0, level, 0); }
int32_t ipc_awb_gain_to_level(int32_t gain) { return ipc_liner_caculate(255, 0, 4095, 0, gain, 0); }
int32_t ipc_awb_color_gain_base(void) { return ColorGainBase; }
int32_t ipc_awb_icr_offset(void) { return colorgain_icr_offset; }

int32_t ipc_awb_iso_level(uint32_t iso)
{
    int32_t level = 1;
    while (level < 16 && iso >= static_cast<uint32_t>(awb_attr.iso_knot[level])) ++level;
    return CHECK_BOUNDARY(level, 15, 0);
}

int32_t ipc_awb_saturation(uint32_t iso)
{
    const int32_t level = ipc_awb_iso_level(iso);
    const int32_t cut = knot_lerp(awb_attr.sat_cut, level, iso);
    const auto s = static_cast<int16_t>(ColorGainBase - cut);
    return CHECK_BOUNDARY(s - colorgain_icr_offset, 255, 0);
}

void ipc_awb_acm_gains(uint32_t iso, uint32_t zoom, uint32_t gains[3])
{
    const int32_t level = ipc_awb_iso_level(iso);
    gains[0] = static_cast<uint32_t>(knot_lerp(awb_attr.acm_luma, level, iso));
    gains[1] = static_cast<uint32_t>(knot_lerp(awb_attr.acm_hue, level, iso));
    const auto z = static_cast<int16_t>(
        ipc_liner_caculate(awb_attr.acm_zoom[5], awb_attr.acm_zoom[3], static_cast<int32_t>(OPTICAL_ZOOM_MAX), 0, static_cast<int32_t>(zoom & 0x7FFFFFFF), 0));
    const int32_t sat = knot_lerp(awb_attr.acm_sat, level, iso) - z;
    gains[2] = static_cast<uint32_t>(sat > 0 ? sat : 0);
}

int ipc_awb_init(void *, void *, void *)
{
    std::lock_guard lk(awb_lock);
    attrpara_init(HI_MPI_ISP_GetWBAttr, HI_MPI_ISP_SetWBAttr, awb_attr.wb_attr, ">>>> AWB PARA GET failed!", ">>>> AWB PARA SET failed!");
    attrpara_init(HI_MPI_ISP_GetCCMAttr, HI_MPI_ISP_SetCCMAttr, awb_attr.ccm_attr, ">>>> AWB PARA GET failed!",
                  ">>>> AWB PARA SET failed!");
    attrpara_init(HI_MPI_ISP_GetAcmAttr, HI_MPI_ISP_SetAcmAttr, awb_attr.acm_attr, ">>>> ACM PARA GET failed!",
                  ">>>> ACM PARA SET failed!");
    attrpara_init(HI_MPI_ISP_GetAcmCoeff, HI_MPI_ISP_SetAcmCoeff, awb_attr.acm_coeff, ">>>> AcmCoeff PARA GET failed!",
                  ">>>> AcmCoeff PARA SET failed!");
    attrpara_init(HI_MPI_ISP_GetSaturationAttr, HI_MPI_ISP_SetSaturationAttr, &ipc_saturation_attr,
                  ">>>> Saturation PARA GET failed!", ">>>> Saturation PARA SET failed!");
    {
        std::lock_guard st(stats_cfg_lock);
        if (HI_MPI_ISP_GetStatisticsConfig(IspDev, &stats_cfg) != 0) {
            std::puts("HI_MPI_ISP_GetStatisticsConfig error!");
            return -1;
        }
        std::memcpy(stats_cfg.au32Wb, awb_attr.stats_cfg, sizeof stats_cfg.au32Wb);
        if (HI_MPI_ISP_SetStatisticsConfig(IspDev, &stats_cfg) != 0) {
            std::puts("HI_MPI_ISP_SetStatisticsConfig error!");
            return -1;
        }
    }
    // The colour-gain range comes from the initial base, so a re-init after a colour-gain
    // command keeps the meaning of the levels.
    colorgainmax = 2 * kColorGainBaseInit - awb_attr.sat_cut[0];
    colorgainmin = awb_attr.sat_cut[0];
    // The reload gave the white balance and the matrix back to the attribute's: the user's
    // frozen white balance and the night colour state come back.
    if (colorgain_icr_offset != 0) icr_apply(true);
    else if (awb_mode == 5) ipc_awb_mode_set(0, ISP_WB_OP_MANUAL);
    return 0;
}

namespace {

// The record from the state in force, over the area (awb_lock held): every frame, and as a
// command is taken, so what reads the area next sees the command.
void awb_publish(void *area)
{
    if (!area) return;
    awb_result.colour_level = static_cast<uint32_t>(ipc_liner_caculate(14, 0, colorgainmax, colorgainmin, ColorGainBase, 0));
    awb_result.wb_mode = awb_mode;
    mpi_isp_wb_info_s wb{};
    // A failed query keeps the last levels.
    if (HI_MPI_ISP_QueryWBInfo(IspDev, &wb) == 0) {
        awb_result.r_gain_level = static_cast<uint32_t>(ipc_awb_gain_to_level(wb.u16Rgain));
        awb_result.b_gain_level = static_cast<uint32_t>(ipc_awb_gain_to_level(wb.u16Bgain));
        r_level = awb_result.r_gain_level;
        b_level = awb_result.b_gain_level;
    }
    sys_result_publish(*static_cast<awb_result_s *>(area), awb_result);
}

}  // namespace

int ipc_awb_run(void *info, void *area)
{
    if (info) awb_info = *static_cast<const uint32_t *>(info);
    const uint32_t iso = iso_now();
    std::lock_guard lk(awb_lock);
    if (awb_run) {
        ipc_awb_task(iso);
        ipc_acm_tack(iso, awb_info);
    }
    awb_publish(area);
    return 0;
}

namespace {

// An up/down gain level: a level above the top (from a direct command) stays on up.
uint32_t gain_step(std::atomic<uint32_t> &level, uint8_t p)
{
    const uint32_t l = visca_field::step(level, p, 128, 255, visca_field::above_top::kept_on_up);
    level = l;
    return l;
}

// One white-balance command (awb_lock held).
int awb_command(const uint8_t *cmd, uint32_t len)
{
    const uint8_t c = cmd[3];
    const bool has_p = len >= 5, has_direct = len >= 8;
    switch (c) {
    case 0x35: {
        if (!has_p) return -1;
        const uint8_t p = cmd[4];
        awb_mode = p;
        if (p == WB_AUTO) {
            inoutdoor(0, 0);  // automatic over the whole range again
            ipc_awb_mode_set(0, ISP_WB_OP_AUTO);
        } else if (p == WB_MANUAL) {
            ipc_awb_mode_set(0, ISP_WB_OP_MANUAL);
        } else if (p == WB_INDOOR || p == WB_OUTDOOR) {
            ipc_awb_inoutdoor_set(p == WB_OUTDOOR);
        }
        return 0;
    }
    case 0x03:
    case 0x04:
        if (!has_p) return -1;
        ipc_awb_rb_set(c == 0x03 ? 3 : 4, static_cast<int32_t>(gain_step(c == 0x03 ? r_level : b_level, cmd[4])));
        return 0;
    case 0x43:
    case 0x44: {
        if (!has_direct) return -1;
        const uint32_t l = visca_field::nibbles(cmd, 4, 4, visca_field::join::low);
        (c == 0x43 ? r_level : b_level) = l;
        ipc_awb_rb_set(c == 0x43 ? 3 : 4, static_cast<int32_t>(l));
        return 0;
    }
    case 0x49:
        if (!has_direct) return -1;
        ColorGainBase = ipc_liner_caculate(colorgainmax, colorgainmin, 14, 0, visca_field::nibbles(cmd, 7, 1, visca_field::join::low), 0);
        return 0;
    case 0x01:
        if (!has_p) return -1;
        icr_apply(!(cmd[4] == 3 || cmd[4] == 4 || cmd[4] == 5));
        return 0;
    case 0x10:
    case 0x24:
        return 0;
    default:
        return -1;
    }
}

}  // namespace

int ipc_awb_visca_ctrl(const uint8_t *cmd, uint32_t len, void *area)
{
    if (!cmd || len < 4) return -1;
    std::lock_guard lk(awb_lock);
    const int r = awb_command(cmd, len);
    awb_publish(area);
    return r;
}

int ipc_awb_pri_ctrl(const uint8_t *cmd, uint32_t len)
{
    if (!cmd || len < 3) return 0;
    if (cmd[2] == 2 && len >= 4) {
        awb_run = cmd[3];
        std::printf("awb_run:%d\n", cmd[3]);
    } else if (cmd[2] == 3) {
        ipc_awb_init(nullptr, nullptr, nullptr);
    }
    return 0;
}

int ipc_awb_attr_set(const void *slice)
{
    if (!slice) return 0;
    std::lock_guard lk(awb_lock);
    std::memcpy(&awb_attr, slice, sizeof awb_attr);
    return 0;
}

int ipc_awb_isp_register(void)
{
    const isp_awb_exp_s table = {ipc_awb_init, ipc_awb_visca_ctrl, ipc_awb_pri_ctrl, nullptr, ipc_awb_run, ipc_awb_attr_set, nullptr};
    return ipc_isp_awb_register_callback(&table) != 0 ? -1 : 0;
}

int ipc_awb_isp_unregister(void) { return ipc_isp_awb_unregister_callback(); }
