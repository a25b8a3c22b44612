// Sony IMX290 on SPI: linear 1080p at 25/30/50/60 and two-frame WDR at 25/30; gain in 0.3 dB.
#include <cstdio>

#include "imx_common.h"
#include "imx_sensors.h"
#include "base/qf_math.h"
#include "isp/sns.h"
#include "value_sets.h"

namespace {

uint16_t g_usSensorFrame = 2;
uint16_t g_usSensorGain = 0;
uint8_t g_ucHcgStatus = 0;
uint16_t g_usLastHcgValue = 2;
const imx_hcg_state_s hcg{g_usSensorFrame, g_usSensorGain, g_ucHcgStatus, g_usLastHcgValue};

constexpr uint16_t kHcgThreshold = 128, kHcgUnits = 28;  // 38.4 dB, worth 8.4 dB

const imx_tuning_s &tuning()
{
    static const imx_tuning_s t = imx_tuning_make(10, 5, 48);
    return t;
}

// Every row of the column, 20 ms to settle; two-frame releases standby first; then start.
template <size_t Cols>
void program(const uint16_t (*table)[Cols], size_t rows, size_t column, bool two_frame)
{
    imx_table_program(table, rows, column);
    delay_ms(20);
    if (two_frame) qf_sensor_write(0x0200, 0);
    qf_sensor_write(0x0202, 0);
    qf_sensor_write(0x024B, 10);
}

void sensor_linear_1080p25_init() { program(Imx290SensornormalData, Imx290SensornormalRows, 0, false); }
void sensor_linear_1080p30_init() { program(Imx290SensornormalData, Imx290SensornormalRows, 1, false); }
void sensor_linear_1080p50_init() { program(Imx290SensornormalData, Imx290SensornormalRows, 2, false); }
void sensor_linear_1080p60_init() { program(Imx290SensornormalData, Imx290SensornormalRows, 3, false); }
void sensor_2dol_1080p25_init() { program(Imx290SensorTwoData, Imx290SensorTwoRows, 0, true); }
void sensor_2dol_1080p30_init() { program(Imx290SensorTwoData, Imx290SensorTwoRows, 1, true); }

void qf_get_sns_shutter(uint32_t vmax)
{
    sns_result_s &r = sns_result;
    if (imx_linear()) {
        r.shutter_max = vmax;  // the minimum stays as it was
        r.dol_timing[3] = 0;
        r.dol_timing[6] = vmax;
    } else if (sns_attr.wdr_type == WDR_TWO_FRAME) {
        r.shutter_max = 2 * vmax - 2;
        r.shutter_min = 13;
        r.dol_timing[0] = 9;
        r.dol_timing[1] = 2;
        r.dol_timing[4] = 11;
        r.dol_timing[5] = 0;
        r.dol_timing[6] = 2 * vmax;
    }
}

}  // namespace

int qf_imx290_sensor_init(void)
{
    if (sns_attr.resolution_mode != SNS_RESOLUTION_1080P) return 0;
    const uint32_t fps = sns_attr.frame_rate;
    int result = 0;
    if (imx_linear()) {
        if (!imx_linear_1080p_init("IMX290", fps,
                                   {sensor_linear_1080p25_init, sensor_linear_1080p30_init, sensor_linear_1080p50_init,
                                    sensor_linear_1080p60_init},
                                   g_usSensorFrame))
            result = -1;
        imx_1080p_limits_publish(160, 4);
    } else if (sns_attr.wdr_switch == ONOFF_ON && sns_attr.wdr_type == WDR_TWO_FRAME) {
        if (fps == 25 || fps == 30) {
            if (imx_mode_program(fps == 25 ? sensor_2dol_1080p25_init : sensor_2dol_1080p30_init))
                std::printf("-------Sony IMX290 Sensor 2dol 1080p%u Initial OK!-------\n", fps);
            else
                result = -1;
        }
        g_usSensorFrame = 1;
        imx_1080p_limits_publish(160, 2);
        sns_result.black_level = 240;
    }
    qf_get_sns_shutter(sns_result.vmax_base);
    imx_mode_publish(fps, 3);
    g_usLastHcgValue = g_usSensorFrame;
    return result;
}

int qf_imx290_gain_set(uint16_t gain)
{
    imx_hcg_gain_set(hcg, gain, kHcgThreshold, kHcgUnits);
    return 0;
}

int qf_imx290_hlg_refresh(void)
{
    qf_sensor_write(0x0214, g_usSensorGain & 0xFF);
    qf_sensor_write(0x02F2, g_usSensorGain & 0xFF);
    imx_hcg_refresh_select(hcg, 0x0209);
    return 0;
}

int qf_imx290_shutter_set(uint16_t shutter)
{
    if (imx_linear())
        return imx_write_le16(0x0220, shutter);
    else if (sns_attr.wdr_type == WDR_TWO_FRAME)
        return imx_write_le16(0x0224, shutter);
    return 0;
}

int qf_imx290_slowshutter_set(uint16_t extra_lines)
{
    if (imx_linear()) return imx_slowshutter_set(0x0218, extra_lines);
    return 0;
}

HI_S32 imx290_get_isp_default(ISP_DEV, mpi_isp_cmos_default_s *def)
{
    return imx_isp_default_fill(def, IMX_DRC_385_290, tuning(), 1920, 1080);
}

HI_S32 imx290_get_isp_black_level(ISP_DEV, mpi_isp_cmos_black_level_s *black) { return imx_black_level_fill(black); }

HI_S32 imx290_get_awb_default(ISP_DEV, mpi_awb_sensor_default_s *awb)
{
    static const uint16_t gains[4] = {412, 256, 256, 536};
    static const int32_t para[6] = {0, 175, -81, 186375, 128, -138785};
    return imx_awb_default_fill(awb, gains, para, tuning());
}

// Two-frame WDR only: no middle or short frame to expose.
extern const sns_driver_s imx290_driver = {
    "IMX290",
    SENSOR_IMX290,
    qf_imx290_sensor_init,
    qf_imx290_gain_set,
    qf_imx290_shutter_set,
    sns_no_frame,
    sns_no_frame,
    qf_imx290_slowshutter_set,
    qf_imx290_hlg_refresh,
    imx290_get_isp_default,
    imx290_get_isp_black_level,
    imx290_get_awb_default,
    {12, 8},
};
