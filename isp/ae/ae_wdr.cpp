// WDR exposure: the mode switch run by every AE init, the per-frame exposure ratio of the long
// and short frames, the long frame's metering, and the ISP's WDR fusion registers.
#include <algorithm>

#include "ae.h"
#include "base/qf_math.h"
#include "mpi/mpi_sys.h"

wdr_attr_s wdr_attr = {{2048, 0, 0, 0, 0, 0, 0, 0, 1980, 0, 0, 0}};
uint16_t g_usShortShutter;
uint16_t gainmax_save;

namespace {

constexpr uint32_t kCtrlReg = 0x113A02A0, kBlackRegs[4] = {0x113A02D0, 0x113A02D4, 0x113A02D8, 0x113A02DC},
                   kOutBlackReg = 0x113A02E0, kInputModeReg = 0x113A02E4, kDenoiseReg = 0x113A02C8;

// Replaces bits lsb..lsb+width-1 of a register, keeping the others as read; nothing is written
// when the register cannot be read.
void reg_field_set(uint32_t addr, uint32_t lsb, uint32_t width, uint32_t value)
{
    HI_U32 v = 0;
    if (HI_MPI_SYS_GetReg(addr, &v) != 0) return;
    const uint32_t mask = (width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1)) << lsb;
    v = (v & ~mask) | ((value << lsb) & mask);
    HI_MPI_SYS_SetReg(addr, v);
}

}  // namespace

uint32_t ae_gain_limit_effective;  // gain maximum of the last gain-limit command (0: none since start)

void wdr_ctrl_function(uint32_t a, uint32_t b)
{
    reg_field_set(kCtrlReg, 7, 1, a);
    reg_field_set(kCtrlReg, 6, 1, b);
}

void wdr_ctrl_init(uint32_t block, uint32_t threshold, uint32_t second_threshold)
{
    reg_field_set(block, 16, 12, threshold);
    reg_field_set(block + 4, 0, 12, second_threshold);
}

void wdr_exposure_ratio(uint32_t block, uint32_t ratio) { reg_field_set(block + 4, 16, 12, ratio); }

void wdr_err_set(uint32_t block, uint32_t level_high, uint32_t level_low, uint32_t limit)
{
    reg_field_set(block + 8, 16, 8, level_high);
    reg_field_set(block + 8, 0, 8, level_low);
    reg_field_set(block + 12, 0, 20, limit);
}

void wdr_short_thresh(uint32_t block, uint32_t threshold) { reg_field_set(block, 16, 12, threshold); }
void wdr_black_level(uint32_t reg, uint32_t level) { reg_field_set(reg, 0, 12, level); }

void wdr_black_level_init(uint32_t level)
{
    for (uint32_t r : kBlackRegs) wdr_black_level(r, level);
}

void wdr_out_blacklevel_init(uint32_t level) { reg_field_set(kOutBlackReg, 0, 20, level); }
void wdr_input_mode(uint32_t mode) { reg_field_set(kInputModeReg, 0, 2, mode); }
void SetdenoiseParam(uint32_t strength) { reg_field_set(kDenoiseReg, 16, 8, strength); }

void short_wdr_ctrl_init(void)
{
    wdr_ctrl_init(WDR_SHORT_BLOCK, 3840, 3072);
    short_wdr_err_set(160, 64, 8192);
}

void short_wdr_exposure_ratio(uint32_t ratio) { wdr_exposure_ratio(WDR_SHORT_BLOCK, ratio); }
void short_wdr_err_set(uint32_t high, uint32_t low, uint32_t limit) { wdr_err_set(WDR_SHORT_BLOCK, high, low, limit); }

void mid_wdr_ctrl_init(void)
{
    wdr_ctrl_init(WDR_MID_BLOCK, 3840, 3072);
    mid_wdr_err_set(160, 64, 8192);
}

void mid_wdr_exposure_ratio(uint32_t ratio) { wdr_exposure_ratio(WDR_MID_BLOCK, ratio); }
void mid_wdr_err_set(uint32_t high, uint32_t low, uint32_t limit) { wdr_err_set(WDR_MID_BLOCK, high, low, limit); }

void SetShortShutter(uint32_t s)
{
    g_usShortShutter = static_cast<uint16_t>(s);
    if (ae_sns_ctrl_func && ae_sns_ctrl_func->pfn_middle_shutter_set) ae_sns_ctrl_func->pfn_middle_shutter_set(g_usShortShutter);
}

// The gain maximum that WDR off returns to: the last gain-limit command's, else the one AE init
// took from the attribute slice (always a gain, never the command's 0..255 code).
int wdr_init(uint32_t wdr_switch)
{
    gainmax_save = static_cast<uint16_t>(ae_gain_limits_commanded ? ae_gain_limit_effective : exposure.gain_max);
    if (wdr_switch == 2) {
        const sns_result_s s = ae_sns();
        wdr_black_level_init(240);
        wdr_out_blacklevel_init(61440);
        wdr_input_mode(1);
        SetShutterMax(ae_word(AE_ATTR_WDR_SHUTTER));
        SetShutterMin(ae_word(AE_ATTR_WDR_SHUTTER));
        SetGainMax(32);
        short_wdr_ctrl_init();
        short_wdr_exposure_ratio(2048);
        wdr_ctrl_function(0, 1);
        SetShortShutter(s.dol_timing[1]);
        exposure.target = ae_word(AE_ATTR_WDR_TARGET) & 0xFF;
        ae_attr.au32Word[AE_ATTR_SHUTTER_KNEE] = 1980;
    } else {
        SetShutterLimitLevel();
        wdr_ctrl_function(0, 0);
        exposure.target = ae_word(AE_ATTR_TARGET) & 0xFF;
        SetGainMax(gainmax_save);
        ae_attr.au32Word[AE_ATTR_SHUTTER_KNEE] = 495;
    }
    exposure.shutter_kp = static_cast<uint16_t>(ae_word(AE_ATTR_SHUTTER_KP));
    exposure.shutter_ki = static_cast<uint16_t>(ae_word(AE_ATTR_SHUTTER_KI));
    exposure.shutter_kd = static_cast<uint16_t>(ae_word(AE_ATTR_SHUTTER_KD));
    ae_result.ae_target = 128;
    return 0;
}

// The long frame's bins; a mostly dark frame ignores its highlights.
void wdr_bins_take(const uint32_t *hist)
{
    uint64_t total = 0;
    for (int k = 0; k < AE_BINS; ++k) {
        uint64_t b = 0;
        for (int j = 0; j < 16; ++j) b += hist[256 + 16 * k + j];
        exposure.bins[k] = static_cast<uint32_t>(std::min<uint64_t>(b, UINT32_MAX));
        total += b;
    }
    const uint64_t dark = static_cast<uint64_t>(exposure.bins[0]) + exposure.bins[1] + exposure.bins[2] + exposure.bins[3];
    if (total / 3 < dark)
        for (int k = 12; k < AE_BINS; ++k) exposure.bins[k] = 0;
}

// The long and short exposures (lines) give the fusion's ratio and strength; the short frame's
// threshold follows the gain. Never fewer than one short line, the ratio computed wide.
void wdr_exposure_ratio_calc(uint32_t shutter)
{
    const sns_result_s s = ae_sns();
    const int64_t short_lines = std::max<int64_t>(static_cast<int64_t>(s.dol_timing[4]) - g_usShortShutter - 1, 1);
    const int64_t long_lines = std::max<int64_t>(static_cast<int64_t>(s.dol_timing[6]) - shutter - 1, 0);
    const int64_t ratio = long_lines * 64 / short_lines;
    short_wdr_exposure_ratio(static_cast<uint32_t>(std::min<int64_t>(ratio, 4095)));
    midexposureTime = static_cast<uint32_t>(short_lines);
    wdr_attr.au16Word[0] = static_cast<uint16_t>(std::clamp<int64_t>(ratio, 256, 2048));
    const int32_t strength = 160 - ((static_cast<int32_t>(wdr_attr.au16Word[0]) - 256) * 32) / 1792;
    SetdenoiseParam(static_cast<uint32_t>(strength) & 0xFF);
    wdr_short_thresh(WDR_SHORT_BLOCK, DataMap(exposure.gain_min, exposure.gain_max, 3840, 4095, exposure.gain));
}
