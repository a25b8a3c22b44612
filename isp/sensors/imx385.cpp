// Sony IMX385 on SPI: linear 1080p at 25/30/50/60, two- and three-frame WDR at 25/30.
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

constexpr uint16_t kHcgThreshold = 384, kHcgUnits = 84;  // 38.4 dB, worth 8.4 dB

const imx_tuning_s &tuning()
{
    static const imx_tuning_s t = imx_tuning_make(12, 6, 48);
    return t;
}

// Every row of the column, 50 ms to settle, then start streaming (standby released last).
template <size_t Cols>
void program(const uint16_t (*table)[Cols], size_t rows, size_t column)
{
    imx_table_program(table, rows, column);
    delay_ms(50);
    qf_sensor_write(0x0202, 0);
    qf_sensor_write(0x0249, 10);
    qf_sensor_write(0x0200, 0);
}

void sensor_linear_1080p25_init() { program(Imx385SensornormalData, Imx385SensornormalRows, 0); }
void sensor_linear_1080p30_init() { program(Imx385SensornormalData, Imx385SensornormalRows, 1); }
void sensor_linear_1080p50_init() { program(Imx385SensornormalData, Imx385SensornormalRows, 2); }
void sensor_linear_1080p60_init() { program(Imx385SensornormalData, Imx385SensornormalRows, 3); }
void sensor_2dol_1080p25_init() { program(Imx385SensorTwoData, Imx385SensorTwoRows, 0); }
void sensor_2dol_1080p30_init() { program(Imx385SensorTwoData, Imx385SensorTwoRows, 1); }
void sensor_3dol_1080p25_init() { program(Imx385SensorThreeData, Imx385SensorThreeRows, 0); }
void sensor_3dol_1080p30_init() { program(Imx385SensorThreeData, Imx385SensorThreeRows, 1); }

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
        r.dol_timing[5] = 1148;
        r.dol_timing[6] = 2 * vmax;
    } else if (sns_attr.wdr_type == WDR_THREE_FRAME) {
        r.shutter_max = 4 * vmax - 2;
        r.shutter_min = 1152;
        const uint32_t dt[SNS_DOL_TIMING_WORDS] = {1146, 57, 51, 4, 1148, 53, 4 * vmax};
        for (int i = 0; i < SNS_DOL_TIMING_WORDS; ++i) r.dol_timing[i] = dt[i];
    }
}

void publish_limits(uint32_t formats)
{
    imx_1080p_limits_publish(480, formats);
    sns_result.black_level = 240;
}

}  // namespace

int qf_imx385_sensor_init(void)
{
    if (sns_attr.resolution_mode != SNS_RESOLUTION_1080P) return 0;
    const uint32_t fps = sns_attr.frame_rate;
    int result = 0;
    if (sns_attr.wdr_switch == 3) {
        if (!imx_linear_1080p_init("IMX385", fps,
                                   {sensor_linear_1080p25_init, sensor_linear_1080p30_init, sensor_linear_1080p50_init,
                                    sensor_linear_1080p60_init},
                                   g_usSensorFrame))
            result = -1;
        publish_limits(4);
    } else if (sns_attr.wdr_switch == ONOFF_ON && (sns_attr.wdr_type == WDR_TWO_FRAME || sns_attr.wdr_type == WDR_THREE_FRAME)) {
        bool two = sns_attr.wdr_type == WDR_TWO_FRAME;
        if (fps == 25 || fps == 30) {
            void (*init)(void) = two ? (fps == 25 ? sensor_2dol_1080p25_init : sensor_2dol_1080p30_init)
                                     : (fps == 25 ? sensor_3dol_1080p25_init : sensor_3dol_1080p30_init);
            if (imx_mode_program(init))
                std::printf("-------Sony IMX385 Sensor %s 1080p%u Initial OK!-------\n", two ? "2dol" : "3dol", fps);
            else
                result = -1;
        }
        g_usSensorFrame = two ? 1 : 0;
        publish_limits(2);
    }
    qf_get_sns_shutter(sns_result.vmax_base);
    imx_mode_publish(fps, 1);
    // The table left the select register at the mode's value: the refresh's next write must be
    // that value, not the last mode's (the exposure control hands the gain again every frame).
    g_usLastHcgValue = g_usSensorFrame;
    return result;
}

int qf_imx385_gain_set(uint16_t gain)
{
    imx_hcg_gain_set(hcg, gain, kHcgThreshold, kHcgUnits);
    return 0;
}

int qf_imx385_hlg_refresh(void)
{
    imx_write_le16(0x0214, g_usSensorGain);
    imx_hcg_refresh_select(hcg, 0x0209);
    return 0;
}

int qf_imx385_shutter_set(uint16_t shutter)
{
    if (imx_linear())
        return imx_write_le16(0x0220, shutter);
    else if (sns_attr.wdr_type == WDR_TWO_FRAME)
        return imx_write_le16(0x0223, shutter);
    else if (sns_attr.wdr_type == WDR_THREE_FRAME)
        return imx_write_le16(0x0226, shutter);
    return 0;
}

int qf_imx385_middle_shutter_set(uint16_t shutter)
{
    if (sns_attr.wdr_type == WDR_TWO_FRAME)
        return imx_write_le16(0x0220, shutter);
    else if (sns_attr.wdr_type == WDR_THREE_FRAME)
        return imx_write_le16(0x0223, shutter);
    return 0;
}

int qf_imx385_short_shutter_set(uint16_t shutter)
{
    if (sns_attr.wdr_type == WDR_THREE_FRAME) return imx_write_le16(0x0220, shutter);
    return 0;
}

int qf_imx385_slowshutter_set(uint16_t extra_lines)
{
    if (imx_linear()) return imx_slowshutter_set(0x0218, extra_lines);
    return 0;
}

HI_S32 imx385_get_isp_default(ISP_DEV, mpi_isp_cmos_default_s *def)
{
    return imx_isp_default_fill(def, IMX_DRC_385_290, tuning(), 1920, 1080);
}

HI_S32 imx385_get_isp_black_level(ISP_DEV, mpi_isp_cmos_black_level_s *black) { return imx_black_level_fill(black); }

HI_S32 imx385_get_awb_default(ISP_DEV, mpi_awb_sensor_default_s *awb)
{
    static const uint16_t gains[4] = {412, 256, 256, 536};
    static const int32_t para[6] = {0, 175, -81, 186375, 128, -138785};
    return imx_awb_default_fill(awb, gains, para, tuning());
}

extern const sns_driver_s imx385_driver = {
    "IMX385",
    SENSOR_IMX385,
    qf_imx385_sensor_init,
    qf_imx385_gain_set,
    qf_imx385_shutter_set,
    qf_imx385_middle_shutter_set,
    qf_imx385_short_shutter_set,
    qf_imx385_slowshutter_set,
    qf_imx385_hlg_refresh,
    imx385_get_isp_default,
    imx385_get_isp_black_level,
    imx385_get_awb_default,
    {12, 8},
};
