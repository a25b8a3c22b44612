// GAMMA: entries, commands and the per-tick tuning of gamma, colour space and DRC.
#include "gamma.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/qf_math.h"
#include "isp_statistics.h"
#include "mpi/mpi_isp_statistics.h"
#include "mpi/mpi_isp_tone.h"
#include "mpi/mpi_vi_csc.h"
#include "sys_result.h"
#include "value_sets.h"
#include "visca_field.h"

namespace {

constexpr int32_t GAMMA_MAX = 4095;
constexpr int32_t DRC_STRENGTH_MAX = 255;
constexpr int32_t CSC_MAX = 100;
constexpr int32_t DEFOG_STRENGTH_LOW = 48, DEFOG_STRENGTH_HIGH = 210;
constexpr uint32_t DEFOG_OFF = 0x30;  // (off << 4) | level 0
constexpr int HIST_CENTRE = 80;       // the bin around which the spread is measured

gamma_attr_s gamma_attr;
uint32_t gamma_table[2][GAMMA_NODES];  // tele, then wide
uint8_t gamma_level;
uint8_t WDR_enable;
uint8_t WDR_LEVEL = 1;
std::atomic<int32_t> Contrast{65};
int32_t contrast_limit = 25;
int32_t HueVal = 50;
int32_t LumaVal = 50;
uint32_t defog = DEFOG_OFF;
std::atomic<uint8_t> gamma_run{1};
gamma_info_s gamma_info;
gamma_result_s gamma_result;
mpi_isp_statistics_s gamma_stat;  // only the VPSS thread copies the latest frame's statistics into it

uint8_t byte_at(const uint8_t *cmd, uint32_t len, uint32_t i) { return cmd && i < len ? cmd[i] : 0; }

int32_t iso_value(const uint32_t table[16])
{
    return qf_vpss_iso_value(table, gamma_attr.iso_knots, gamma_info.iso, gamma_info.iso_level);
}

// Gamma, DRC, defog and demosaic at init: read the platform record, put the library's words over
// its start, write it back. A record that cannot be read is not written.
template <typename Rec>
void attr_words_init(HI_S32 (*get)(ISP_DEV, Rec *), HI_S32 (*set)(ISP_DEV, const Rec *), const void *words, size_t bytes,
                     const char *get_failed, const char *set_failed)
{
    static_assert(sizeof(Rec) % 4 == 0);
    Rec rec;
    if (get(0, &rec) != HI_SUCCESS) {
        std::puts(get_failed);
        return;
    }
    std::memcpy(&rec, words, std::min(bytes, sizeof rec));
    if (set(0, &rec) != HI_SUCCESS) std::puts(set_failed);
}

void ipc_csc_init(void)
{
    mpi_vi_csc_attr_s csc;
    if (HI_MPI_VI_GetCSCAttr(0, &csc) != HI_SUCCESS) return;
    csc.u32ContrVal = 65;
    HI_MPI_VI_SetCSCAttr(0, &csc);
}

void ipc_dci_init(void)
{
    mpi_vi_dci_param_s dci;
    if (HI_MPI_VI_GetDCIParam(0, &dci) != HI_SUCCESS) return;
    dci.u32ContrastGain = 48;  // third word
    dci.u32Strength = 1;       // fifth word
    HI_MPI_VI_SetDCIParam(0, &dci);
}

void gamma_blend(void)
{
    mpi_isp_gamma_attr_s attr;
    if (HI_MPI_ISP_GetGammaAttr(0, &attr) != HI_SUCCESS) return;
    const int32_t zoom = std::min<int32_t>(gamma_info.zoom_position & 0xFFFF, static_cast<int32_t>(OPTICAL_ZOOM_MAX));
    for (int i = 0; i < GAMMA_NODES; ++i) {
        int32_t v = ipc_liner_caculate(static_cast<int32_t>(gamma_table[0][i]), static_cast<int32_t>(gamma_table[1][i]),
                                       static_cast<int32_t>(OPTICAL_ZOOM_MAX), 0, zoom, 0);
        attr.au16Table[i] = static_cast<uint16_t>(std::clamp(v, 0, GAMMA_MAX));
    }
    HI_MPI_ISP_SetGammaAttr(0, &attr);
}

void csc_tune(void)
{
    mpi_vi_csc_attr_s csc;
    if (HI_MPI_VI_GetCSCAttr(0, &csc) != HI_SUCCESS) return;
    // The platform takes 0..100: a reduction larger than the setting gives 0, not a wrapped value.
    csc.u32LumaVal = static_cast<uint32_t>(std::clamp(LumaVal - iso_value(gamma_attr.luma_offset[WDR_enable]), 0, CSC_MAX));
    int64_t contrast = static_cast<int64_t>(Contrast.load()) - (static_cast<int64_t>(iso_value(gamma_attr.contrast_offset)) +
                                                                ipc_csc_aehist_get());
    if (contrast < contrast_limit) contrast = contrast_limit;
    csc.u32ContrVal = static_cast<uint32_t>(std::min<int64_t>(contrast, CSC_MAX));
    csc.u32HueVal = static_cast<uint32_t>(HueVal);
    HI_MPI_VI_SetCSCAttr(0, &csc);
}

void drc_tune(void)
{
    mpi_isp_drc_attr_s drc;
    if (HI_MPI_ISP_GetDRCAttr(0, &drc) != HI_SUCCESS) return;
    int32_t s = WDR_enable == 0 ? iso_value(gamma_attr.drc_strength) : iso_value(gamma_attr.drc_strength_wd[std::min<uint8_t>(WDR_LEVEL, 2)]);
    s = std::clamp(s, 0, DRC_STRENGTH_MAX);
    drc.u32ManualStrength = drc.u32AutoStrength = static_cast<uint32_t>(s);
    HI_MPI_ISP_SetDRCAttr(0, &drc);
}

void result_fill(void)
{
    gamma_result.gamma_level = gamma_level;
    gamma_result.contrast_level = static_cast<uint8_t>(ipc_liner_caculate(15, 0, 100, 25, Contrast.load(), 0));
    gamma_result.hue_level = static_cast<uint8_t>(ipc_liner_caculate(14, 0, 100, 0, HueVal, 0));
    gamma_result.defog = static_cast<uint8_t>(defog & 0xFF);
    gamma_result.wd = WDR_enable == 1 ? 2 : 3;
    gamma_result.wd_level = WDR_LEVEL;
}

// Every tick, and as a command is taken (vpss_ctrl_lock held either way).
void publish(void *area)
{
    if (!area) return;
    result_fill();
    sys_result_publish(*static_cast<gamma_result_s *>(area), gamma_result);
}

}  // namespace

int qf_gamma_vpss_register(void)
{
    const vpss_gamma_exp_s exp{ipc_gamma_init, ipc_gamma_visca_ctrl, ipc_gamma_private_ctrl, ipc_gamma_run, ipc_gamma_attr_set,
                               nullptr};
    return qf_vpss_gamma_register_callback(&exp);
}

int qf_gamma_vpss_unregister(void) { return qf_vpss_gamma_unregister_callback(); }

int ipc_gamma_attr_set(const void *slice)
{
    if (!slice) return -1;
    std::memcpy(&gamma_attr, slice, sizeof gamma_attr);
    std::memcpy(gamma_table, gamma_attr.gamma_curves[0], sizeof gamma_table);
    return 0;
}

int ipc_gamma_init(void *, void *, void *)
{
    attr_words_init(HI_MPI_ISP_GetGammaAttr, HI_MPI_ISP_SetGammaAttr, gamma_attr.gamma_image, sizeof gamma_attr.gamma_image,
                    ">>>> GAMMA PARA GET failed!", ">>>> GAMMA PARA SET failed!");
    attr_words_init(HI_MPI_ISP_GetDRCAttr, HI_MPI_ISP_SetDRCAttr, gamma_attr.drc_image[WDR_enable],
                    sizeof gamma_attr.drc_image[0], ">>>> DRC PARA GET failed!", ">>>> DRC PARA SET failed!");
    attr_words_init(HI_MPI_ISP_GetDeFogAttr, HI_MPI_ISP_SetDeFogAttr, gamma_attr.defog_head, sizeof gamma_attr.defog_head,
                    ">>>> Defog PARA GET failed!", ">>>> Defog PARA SET failed!");
    attr_words_init(HI_MPI_ISP_GetDemosaicAttr, HI_MPI_ISP_SetDemosaicAttr, gamma_attr.demosaic_head,
                    sizeof gamma_attr.demosaic_head, ">>>> Demosaic PARA GET failed!", ">>>> Demosaic PARA SET failed!");
    ipc_csc_init();
    ipc_dci_init();
    return 0;
}

int ipc_gamma_level_set(uint32_t level)
{
    level = std::min<uint32_t>(level, 4);
    if (level == 0) {
        std::memcpy(gamma_table, gamma_attr.gamma_curves[WDR_enable], sizeof gamma_table);
    } else {
        std::memcpy(gamma_table[0], ipc_gamma_coefficient[level], sizeof gamma_table[0]);
        std::memcpy(gamma_table[1], ipc_gamma_coefficient[level], sizeof gamma_table[1]);
    }
    return 0;
}

int ipc_defog_mode(uint32_t mode, uint32_t level)
{
    if (mode > 1) return 0;
    mpi_isp_defog_attr_s attr;
    if (HI_MPI_ISP_GetDeFogAttr(0, &attr) != HI_SUCCESS) return -1;
    if (mode == 1) {
        const int32_t l = CHECK_BOUNDARY(static_cast<int32_t>(std::min<uint32_t>(level, 3)), 3, 1);
        const auto strength = static_cast<uint8_t>(ipc_liner_caculate(DEFOG_STRENGTH_HIGH, DEFOG_STRENGTH_LOW, 3, 1, l, 0));
        attr.bEnable = 1;
        attr.enOpType = 1;
        attr.u8ManualStrength = attr.u8AutoStrength = strength;
    } else {
        std::memcpy(&attr, gamma_attr.defog_head, sizeof gamma_attr.defog_head);
    }
    return HI_MPI_ISP_SetDeFogAttr(0, &attr) == HI_SUCCESS ? 0 : -1;
}

int ipc_gamma_visca_ctrl(const uint8_t *cmd, uint32_t len, void *area)
{
    const uint8_t b3 = byte_at(cmd, len, 3), b4 = byte_at(cmd, len, 4), b5 = byte_at(cmd, len, 5);
    switch (b3) {
    case 0x2D:  // WD level
        WDR_LEVEL = static_cast<uint8_t>(CHECK_BOUNDARY(byte_at(cmd, len, 7), 2, 0));
        break;
    case 0x37:  // CAM_Defog: (on/off, level)
        ipc_defog_mode(static_cast<uint32_t>(std::abs(b4 - 3)), b5);
        defog = visca_field::nibbles(visca_field::packet{cmd, len}, 4, 2, visca_field::join::bit_or);
        break;
    case 0x3D: {  // CAM_WD: 02 on, 03 off
        const int w = std::abs(b4 - 3);
        if (w > 1) break;  // not an on/off code: the curve pairs have two entries
        WDR_enable = static_cast<uint8_t>(w);
        ipc_gamma_level_set(gamma_level);
        break;
    }
    case 0x40:
        if (b4 == 0x01) {  // ext_defog_fixed
            ipc_defog_mode(static_cast<uint32_t>(std::abs(b5 - 3)), 2);
            defog = (static_cast<uint32_t>(b5) << 4) | 2;
        } else if (b4 == 0x03) {  // ext_contrast
            Contrast = 25 + 5 * CHECK_BOUNDARY(b5, 15, 0);
            contrast_limit = 10 + CHECK_BOUNDARY(Contrast.load(), 65, 25) - 25;
        }
        break;
    case 0x4F:  // CAM_ColorHue
        HueVal = ipc_liner_caculate(100, 0, 14, 0, CHECK_BOUNDARY(byte_at(cmd, len, 7), 14, 0), 0);
        break;
    case 0x5B:  // CAM_Gamma
        ipc_gamma_level_set(b4);
        gamma_level = b4;
        break;
    default:
        break;
    }
    publish(area);
    return 0;
}

int ipc_gamma_private_ctrl(const uint8_t *frame, uint32_t len)
{
    const uint8_t item = byte_at(frame, len, 2);
    if (item == 1) {
        std::printf("contrast:%d\n", Contrast.load());
    } else if (item == 2) {
        gamma_run = byte_at(frame, len, 3);
        std::puts(gamma_run == 1 ? "gamma run" : "gamma stop");
    }
    return 0;
}

int32_t ipc_csc_aehist_get(void)
{
    if (gamma_attr.hist_divisor == 0) return 0;
    if (qf_isp_statistics_get(&gamma_stat) != 0) return 0;
    // 64 bits: a large frame with its pixels far from the centre bin passes 32 bits.
    uint64_t s = 0;
    for (int i = 0; i < ISP_AE_HIST_BINS; ++i) {
        const uint64_t d = static_cast<uint64_t>(std::abs(i - HIST_CENTRE));
        s += (d * (d * (gamma_stat.au32AeHist256[i] >> 4))) >> 4;
    }
    s >>= 12;
    s = std::min<uint64_t>(s, gamma_attr.hist_sum_max);
    const uint64_t floor = gamma_attr.hist_floor;
    const uint64_t h = ((std::max(s, floor) - floor) / gamma_attr.hist_divisor) * gamma_attr.hist_gain >> 8;
    return static_cast<int32_t>(std::min<uint64_t>(h, INT32_MAX));
}

uint32_t ipc_ae_hist_highration_get(void)
{
    if (qf_isp_statistics_get(&gamma_stat) != 0) return 0;
    uint64_t all = 0, high = 0;
    for (int i = 0; i < ISP_AE_HIST_BINS; ++i) {
        all += gamma_stat.au32AeHist256[i];
        if (i >= 64) high += gamma_stat.au32AeHist256[i];
    }
    return all ? static_cast<uint32_t>((high * 100 + all / 2) / all) : 0;
}

int ipc_gamma_run(void *info, void *area)
{
    if (info) std::memcpy(&gamma_info, info, sizeof gamma_info);
    if (gamma_run == 1) {
        gamma_blend();
        csc_tune();
        drc_tune();
    }
    publish(area);
    return 0;
}

gamma_state_s ipc_gamma_state(void)
{
    gamma_state_s s{};
    std::memcpy(s.gamma_table, gamma_table, sizeof gamma_table);
    s.gamma_level = gamma_level;
    s.WDR_enable = WDR_enable;
    s.WDR_LEVEL = WDR_LEVEL;
    s.Contrast = Contrast;
    s.contrast_limit = contrast_limit;
    s.HueVal = HueVal;
    s.LumaVal = LumaVal;
    s.defog = defog;
    s.gamma_run = gamma_run;
    return s;
}

void ipc_gamma_reset(void)
{
    std::memcpy(gamma_table, gamma_attr.gamma_curves[0], sizeof gamma_table);
    gamma_level = 0;
    WDR_enable = 0;
    WDR_LEVEL = 1;
    Contrast = 65;
    contrast_limit = 25;
    HueVal = 50;
    LumaVal = 50;
    defog = DEFOG_OFF;
    gamma_run = 1;
    gamma_info = {};
    gamma_result = {};
}
