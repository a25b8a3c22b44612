// Sony IMX327 on I2C: linear 1080p at 25/30/50/60 and two-frame WDR at 25/30; gain in 0.3 dB.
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
    static const imx_tuning_s t = imx_tuning_make(10, 5, 44);
    return t;
}

// Every row of the column, then settle (linear 100 ms, two-frame 50 ms) and start.
template <size_t Cols>
void program(const uint16_t (*table)[Cols], size_t rows, size_t column, uint32_t settle_ms)
{
    imx_table_program(table, rows, column);
    delay_ms(settle_ms);
    qf_sensor_write(0x3002, 0);
    qf_sensor_write(0x304B, 10);
}

void sensor_linear_1080p25_init() { program(Imx327SensornormalData, Imx327SensornormalRows, 0, 100); }
void sensor_linear_1080p30_init() { program(Imx327SensornormalData, Imx327SensornormalRows, 1, 100); }
void sensor_linear_1080p50_init() { program(Imx327SensornormalData, Imx327SensornormalRows, 2, 100); }
void sensor_linear_1080p60_init() { program(Imx327SensornormalData, Imx327SensornormalRows, 3, 100); }
void sensor_2dol_1080p25_init() { program(Imx327SensorTwoData, Imx327SensorTwoRows, 0, 50); }
void sensor_2dol_1080p30_init() { program(Imx327SensorTwoData, Imx327SensorTwoRows, 1, 50); }

void qf_get_sns_shutter(uint32_t vmax)
{
    sns_result_s &r = sns_result;
    if (imx_linear()) {
        r.shutter_max = vmax;
        r.shutter_min = 0;
        r.dol_timing[6] = vmax;
    } else if (sns_attr.wdr_type == WDR_TWO_FRAME) {
        r.shutter_max = 2 * vmax - 2;
        r.shutter_min = 56;
        r.dol_timing[0] = 51;
        r.dol_timing[1] = 3;
        r.dol_timing[4] = 53;
        r.dol_timing[5] = 2;
        r.dol_timing[6] = 2 * vmax;
    }
}

}  // namespace

int qf_imx327_sensor_init(void)
{
    if (sns_attr.resolution_mode != SNS_RESOLUTION_1080P) return 0;
    const uint32_t fps = sns_attr.frame_rate;
    int result = 0;
    if (sns_attr.wdr_switch == 3) {
        if (!imx_linear_1080p_init("IMX327", fps,
                                   {sensor_linear_1080p25_init, sensor_linear_1080p30_init, sensor_linear_1080p50_init,
                                    sensor_linear_1080p60_init},
                                   g_usSensorFrame))
            result = -1;
        imx_1080p_limits_publish(160, 4);
    } else if (sns_attr.wdr_switch == ONOFF_ON && sns_attr.wdr_type == WDR_TWO_FRAME) {
        if (fps == 25 || fps == 30) {
            if (imx_mode_program(fps == 25 ? sensor_2dol_1080p25_init : sensor_2dol_1080p30_init))
                std::printf("-------Sony IMX327 Sensor 2dol 1080p%u Initial OK!-------\n", fps);
            else
                result = -1;
        }
        g_usSensorFrame = 1;
        imx_1080p_limits_publish(160, 2);
        sns_result.black_level = 240;
    } else if (sns_attr.wdr_switch == ONOFF_ON && sns_attr.wdr_type == WDR_THREE_FRAME) {
        // No register sequence exists for three-frame WDR on this sensor: publishing its limits
        // would run the receiver, ISP and exposure in a mode the sensor is not in.
        std::printf("**** Sony IMX327 three-frame WDR is not supported; the sensor keeps its mode\n");
        return -1;
    }
    qf_get_sns_shutter(sns_result.vmax_base);
    imx_mode_publish(fps, 3);
    // The table left the select register at the mode's value: the refresh's next write must be
    // that value, not the last mode's (the exposure control hands the gain again every frame).
    g_usLastHcgValue = g_usSensorFrame;
    return result;
}

int qf_imx327_gain_set(uint16_t gain)
{
    imx_hcg_gain_set(hcg, gain, kHcgThreshold, kHcgUnits);
    return 0;
}

int qf_imx327_hlg_refresh(void)
{
    qf_sensor_write(0x3014, g_usSensorGain & 0xFF);
    imx_hcg_refresh_select(hcg, 0x3009);
    return 0;
}

int qf_imx327_shutter_set(uint16_t shutter)
{
    if (imx_linear())
        return imx_write_le16(0x3020, shutter);
    else if (sns_attr.wdr_type == WDR_TWO_FRAME)
        return imx_write_le16(0x3024, shutter);
    return 0;
}

int qf_imx327_middle_shutter_set(uint16_t shutter)
{
    if (sns_attr.wdr_type == WDR_TWO_FRAME) return imx_write_le16(0x3020, shutter);
    return 0;
}

// The two-frame mode has no third exposure.
int qf_imx327_short_shutter_set(uint16_t)
{
    return 0;
}

int qf_imx327_slowshutter_set(uint16_t extra_lines)
{
    if (imx_linear()) return imx_slowshutter_set(0x3018, extra_lines);
    return 0;
}

HI_S32 imx327_get_isp_default(ISP_DEV, mpi_isp_cmos_default_s *def)
{
    return imx_isp_default_fill(def, IMX_DRC_265_327, tuning(), 1920, 1080);
}

HI_S32 imx327_get_isp_black_level(ISP_DEV, mpi_isp_cmos_black_level_s *black) { return imx_black_level_fill(black); }

HI_S32 imx327_get_awb_default(ISP_DEV, mpi_awb_sensor_default_s *awb)
{
    static const uint16_t gains[4] = {464, 256, 256, 500};
    static const int32_t para[6] = {21, 147, -87, 179332, 128, -130261};
    return imx_awb_default_fill(awb, gains, para, tuning());
}

extern const sns_driver_s imx327_driver = {
    "IMX327",
    SENSOR_IMX327,
    qf_imx327_sensor_init,
    qf_imx327_gain_set,
    qf_imx327_shutter_set,
    qf_imx327_middle_shutter_set,
    qf_imx327_short_shutter_set,
    qf_imx327_slowshutter_set,
    qf_imx327_hlg_refresh,
    imx327_get_isp_default,
    imx327_get_isp_black_level,
    imx327_get_awb_default,
    {12, 8},
};
