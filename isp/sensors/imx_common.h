// What the four IMX drivers share: table programming, little-endian register pairs, the
// high-conversion-gain deferral, and the platform default records built from a driver's tuning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "isp/sensor_bus.h"
#include "isp/sns.h"
#include "mpi/mpi_isp.h"
#include "value_sets.h"

// Writes one row of a mode's table. A row the sensor did not take is counted: one the bus
// refused, or, on SPI (where the sensor answers reads), one that does not read back as written.
// No sensor, or another sensor than the one named, takes few rows or none.
void imx_row_write(uint32_t reg, uint32_t value);
// Rows not taken since the process started.
uint32_t imx_rows_not_taken();

// Writes every row of an init table with one column's value (rows: address, then one value per
// column; only the low 8 bits are written).
template <size_t Cols>
void imx_table_program(const uint16_t (*table)[Cols], size_t rows, size_t column)
{
    if (column + 1 >= Cols) return;
    for (size_t i = 0; i < rows; ++i) imx_row_write(table[i][0], table[i][column + 1] & 0xFF);
}

// Programs a mode with its init; true when the sensor took every row of it. A driver reports
// its mode as initialised only then: a sensor that did not take it gives no picture.
inline bool imx_mode_program(void (*init)(void))
{
    const uint32_t before = imx_rows_not_taken();
    init();
    if (imx_rows_not_taken() == before) return true;
    std::printf("**** Sensor did not take its mode: %u register rows not taken\n", imx_rows_not_taken() - before);
    return false;
}

// A 16-bit quantity, low byte first, to two consecutive registers; 0 when both were written.
inline int imx_write_le16(uint32_t reg, uint32_t value)
{
    const int lo = qf_sensor_write(reg, value & 0xFF);
    const int hi = qf_sensor_write(reg + 1, (value >> 8) & 0xFF);
    return lo != 0 || hi != 0 ? -1 : 0;
}

// Linear as the shutter setters see it: the WDR switch off, or a switch that is on with no WDR type.
inline bool imx_linear() { return sns_attr.wdr_switch == ONOFF_OFF || sns_attr.wdr_type == WDR_NONE; }

// The limits the 1080p drivers publish for a mode: frame length, gain range and the first
// `formats` entries of the linear format list.
inline void imx_1080p_limits_publish(uint32_t gain_max, uint32_t formats)
{
    sns_result.gain_max = gain_max;
    sns_result.gain_min = 0;
    sns_result.vmax_base = 1125;
    static const uint32_t kLinear[] = {8, 6, 19, 20};
    sns_result.format_count = formats;
    for (uint32_t i = 0; i < formats; ++i) sns_result.format_list[i] = kLinear[i];
}

// The linear 1080p modes of a driver, one init per rate (25, 30, 50, 60).
struct imx_linear_inits_s {
    void (*p25)(void), (*p30)(void), (*p50)(void), (*p60)(void);
};

// Programs the linear mode of `fps` with its init, reports it and sets the frame-rate select
// value (2 up to 30 fps, 1 above); another rate programs nothing. False when the sensor did not
// take the mode.
inline bool imx_linear_1080p_init(const char *sensor, uint32_t fps, const imx_linear_inits_s &inits, uint16_t &frame_select)
{
    void (*init)(void) = fps == 25 ? inits.p25 : fps == 30 ? inits.p30 : fps == 50 ? inits.p50 : fps == 60 ? inits.p60 : nullptr;
    if (!init) return true;
    frame_select = fps <= 30 ? 2 : 1;
    if (!imx_mode_program(init)) return false;
    std::printf("-------Sony %s Sensor 1080p%u Initial OK!-------\n", sensor, fps);
    return true;
}

// What every driver publishes once a mode is programmed: rate, frame length and WDR mode.
inline void imx_mode_publish(uint32_t fps, uint32_t gain_unit)
{
    sns_result.frame_rate_now = fps;
    sns_result.vmax_now = sns_result.vmax_base;
    sns_result.gain_unit = gain_unit;
    sns_result.wdr_switch = sns_attr.wdr_switch;
    sns_result.wdr_type = sns_attr.wdr_type;
}

// Slow shutter, linear operation only (the caller checks): the frame grows by `extra_lines`,
// written to the VMAX pair at `vmax_reg`, and the rate follows. A length the bus did not take is
// not published (the exposure is called every frame, so the next call writes it again).
inline int imx_slowshutter_set(uint32_t vmax_reg, uint16_t extra_lines)
{
    const uint16_t v = static_cast<uint16_t>(sns_result.vmax_base + extra_lines);
    if (v == sns_result.vmax_now) return 0;
    if (imx_write_le16(vmax_reg, v) != 0) return -1;
    sns_result.vmax_now = v;
    sns_result.shutter_max = v;
    sns_result.frame_rate_now = v ? static_cast<uint32_t>(static_cast<uint64_t>(sns_result.vmax_base) * sns_attr.frame_rate / v) : 0;
    return 0;
}

// The gain state of a driver with high conversion gain (IMX385, IMX290, IMX327).
struct imx_hcg_state_s {
    uint16_t &g_usSensorFrame;   // frame-rate select value of the current mode
    uint16_t &g_usSensorGain;    // gain value to write at the next refresh
    uint8_t &g_ucHcgStatus;      // 1 while a conversion-gain change waits one refresh
    uint16_t &g_usLastHcgValue;  // value for the frame-rate select register (bit 4: HCG)
};
constexpr uint16_t IMX_HCG_BIT = 0x10;

// Gain g in sensor units: at `threshold` and above the sensor switches to high conversion gain,
// worth `hcg_units`, so the value written drops by that much.
inline void imx_hcg_gain_set(const imx_hcg_state_s &s, uint16_t g, uint16_t threshold, uint16_t hcg_units)
{
    bool hcg = g >= threshold;
    s.g_usSensorGain = hcg ? static_cast<uint16_t>(g - hcg_units) : g;
    uint16_t select = static_cast<uint16_t>(s.g_usSensorFrame | (hcg ? IMX_HCG_BIT : 0));
    if (select != s.g_usLastHcgValue) s.g_ucHcgStatus = 1;
    s.g_usLastHcgValue = select;
}

// The end of a refresh: the select register, unless a conversion-gain change is waiting one
// refresh (so it lands with the gain value written just before). The inits leave this state as
// it was (the IMX290 resets the select value to its mode's); the exposure control hands the gain
// again every frame, which brings the select value to the current mode.
inline void imx_hcg_refresh_select(const imx_hcg_state_s &s, uint32_t select_reg)
{
    if (s.g_ucHcgStatus == 1)
        s.g_ucHcgStatus = 0;
    else
        qf_sensor_write(select_reg, s.g_usLastHcgValue & 0xFF);
}

// A driver's tuning data for the platform's defaults.
struct imx_tuning_s {
    mpi_isp_cmos_agc_table_s agc;
    mpi_isp_cmos_noise_table_s noise;
    mpi_isp_cmos_demosaic_s demosaic;
    mpi_isp_cmos_gamma_s gamma;
    mpi_isp_cmos_bayer_sharpen_s bayer_sharpen;
    mpi_isp_cmos_yuv_sharpen_s yuv_sharpen;
    mpi_awb_agc_table_s awb_agc;
    mpi_awb_ccm_s awb_ccm;
};

// Tuning built from a few per-sensor numbers: noise grows with ISO from `noise_base` by
// `noise_slope` per step, sharpening falls from `sharpen_max`.
imx_tuning_s imx_tuning_make(uint8_t noise_base, uint8_t noise_slope, uint8_t sharpen_max);

// The dynamic-range-compression defaults of the two sensor pairs.
extern const uint32_t IMX_DRC_385_290[ISP_DRC_DEFAULT_WORDS];
extern const uint32_t IMX_DRC_265_327[ISP_DRC_DEFAULT_WORDS];

int imx_isp_default_fill(mpi_isp_cmos_default_s *def, const uint32_t *drc, const imx_tuning_s &t, uint32_t max_w,
                         uint32_t max_h);
int imx_black_level_fill(mpi_isp_cmos_black_level_s *black);
int imx_awb_default_fill(mpi_awb_sensor_default_s *awb, const uint16_t *gains, const int32_t *para, const imx_tuning_s &t);
