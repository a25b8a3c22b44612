// Sony IMX265 on SPI: 3 MP (2048 x 1536) at 25 and 30 frames per second; no WDR, no high
// conversion gain; exposure through its trigger registers.
#include <algorithm>
#include <cstdio>

#include "imx_common.h"
#include "imx_sensors.h"
#include "base/qf_math.h"
#include "isp/sns.h"
#include "value_sets.h"

namespace {

const imx_tuning_s &tuning()
{
    static const imx_tuning_s t = imx_tuning_make(14, 6, 40);
    return t;
}

// Standby, the rows, settle, out of standby, settle, start.
void program(size_t column)
{
    qf_sensor_write(0x0200, 1);
    delay_ms(20);
    imx_table_program(Imx265SensornormalData, Imx265SensornormalRows, column);
    delay_ms(100);
    qf_sensor_write(0x0200, 0);
    delay_ms(100);
    qf_sensor_write(0x020A, 0);
}

void sensor_linear_300w25_init() { program(0); }
void sensor_linear_300w30_init() { program(1); }

// The trigger's frame limit at the configured rate.
uint32_t trigger_limit()
{
    return sns_attr.frame_rate == 25 ? 1753 : sns_attr.frame_rate == 30 ? 1576 : 0;
}

}  // namespace

int qf_imx265_sensor_init(void)
{
    if (sns_attr.resolution_mode != SNS_RESOLUTION_3MP) return 0;
    const uint32_t fps = sns_attr.frame_rate;
    int result = 0;
    if (fps == 25) {
        if (imx_mode_program(sensor_linear_300w25_init))
            std::printf("-------Sony IMX265 Sensor 300w25 Initial OK!-------\n");
        else
            result = -1;
        sns_result.vmax_base = 1753;
        sns_result.hmax = 2256;
    } else if (fps == 30) {
        if (imx_mode_program(sensor_linear_300w30_init))
            std::printf("-------Sony IMX265 Sensor 300w30 Initial OK!-------\n");
        else
            result = -1;
        sns_result.vmax_base = 1576;
        sns_result.hmax = 2256;
    }
    sns_result.shutter_max = fps == 30 ? 1576 : 1753;
    sns_result.gain_max = 480;
    sns_result.gain_min = 0;
    sns_result.shutter_min = 10;
    sns_result.format_count = 2;
    sns_result.format_list[0] = 33;
    sns_result.format_list[1] = 34;
    sns_result.black_level = 240;
    imx_mode_publish(fps, 1);
    return result;
}

int qf_imx265_gain_set(uint16_t gain)
{
    imx_write_le16(0x0404, gain);
    return 0;
}

int qf_imx265sns_trigger_set(uint16_t shutter, uint16_t rest)
{
    const uint32_t limit = trigger_limit();
    const uint32_t a = std::min<uint32_t>(shutter, limit);
    imx_write_le16(0x0270, a & 0xFFFF);
    imx_write_le16(0x027C, (a + limit) & 0xFFFF);
    imx_write_le16(0x0274, (a + rest) & 0xFFFF);
    imx_write_le16(0x0280, (a + rest + limit) & 0xFFFF);
    return 0;
}

int qf_imx265_shutter_set(uint16_t shutter)
{
    const int written = imx_write_le16(0x028D, shutter);
    // The rest of the frame after the unexposed lines; none when the shutter reaches past it.
    const uint32_t rest = sns_result.vmax_now > shutter ? sns_result.vmax_now - shutter : 0;
    const int triggered = qf_imx265sns_trigger_set(shutter, static_cast<uint16_t>(rest));
    return written != 0 ? written : triggered;
}

int qf_imx265_trigger_enable(uint32_t mode)
{
    const uint32_t on = mode == ONOFF_ON ? 1 : 0;
    qf_sensor_write(0x026D, on);
    qf_sensor_write(0x0279, on);
    return 0;
}

HI_S32 imx265_get_isp_default(ISP_DEV, mpi_isp_cmos_default_s *def)
{
    return imx_isp_default_fill(def, IMX_DRC_265_327, tuning(), 2048, 1536);
}

HI_S32 imx265_get_isp_black_level(ISP_DEV, mpi_isp_cmos_black_level_s *black) { return imx_black_level_fill(black); }

HI_S32 imx265_get_awb_default(ISP_DEV, mpi_awb_sensor_default_s *awb)
{
    static const uint16_t gains[4] = {464, 256, 256, 500};
    static const int32_t para[6] = {21, 147, -87, 179332, 128, -130261};
    return imx_awb_default_fill(awb, gains, para, tuning());
}

extern const sns_driver_s imx265_driver = {
    "IMX265", SENSOR_IMX265, qf_imx265_sensor_init, qf_imx265_gain_set, qf_imx265_shutter_set, nullptr, nullptr, nullptr,
    nullptr, imx265_get_isp_default, imx265_get_isp_black_level, imx265_get_awb_default, {0, 0},
};
