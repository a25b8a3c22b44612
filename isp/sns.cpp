// The SNS sub-block: bring-up of the sensor chosen by its attribute, the video-format and CAM_WD
// commands, the private register commands, and the exposure setters by sensor type.
#include "sns.h"

#include <cstdio>
#include <cstring>

#include "isp_math.h"
#include "sensor_bus.h"
#include "sensors/imx_sensors.h"
#include "sys_result.h"

sns_attr_s sns_attr;
sns_result_s sns_result;

int (*const init_sequence[SNS_INIT_SEQUENCE_SIZE])(void) = {
    qf_imx265_sensor_init, qf_imx385_sensor_init, qf_imx290_sensor_init, nullptr, nullptr, qf_imx327_sensor_init, nullptr,
};

namespace {

// The last exposure the exposure control gave, re-applied after a command re-programs the
// sensor (the mode's table rows overwrite it).
struct {
    bool gain_set = false, shutter_set = false;
    uint16_t gain = 0, shutter = 0;
} last_exposure;

uint32_t be32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

bool linear() { return sns_attr.wdr_switch == 3 || sns_attr.wdr_type == 3; }

void reapply_exposure()
{
    if (last_exposure.gain_set) qf_exposure_gain_set(last_exposure.gain);
    if (last_exposure.shutter_set && linear()) {
        uint32_t s = last_exposure.shutter;
        if (s > sns_result.shutter_max) s = sns_result.shutter_max;  // the new frame may be shorter
        qf_exposure_shutter_set(s);
    }
}

}  // namespace

void qf_sns_publish(void *area)
{
    if (!area || area == &sns_result) return;
    sys_result_publish(*static_cast<sns_result_s *>(area), sns_result);
}

int qf_sns_init(void *, void *, void *area)
{
    if (sensor_driver_init(sns_attr.i2c_address) != 0) {
        std::puts("sensor spi error! \r");
        qf_sns_publish(area);
        return -1;
    }
    const uint32_t type = sns_attr.sensor_type;
    if (type >= SNS_INIT_SEQUENCE_SIZE || !init_sequence[type]) {
        std::puts("sensor init error! \r");
        qf_sns_publish(area);
        return -1;
    }
    sns_result.sensor_type = type;
    int r = init_sequence[type]();
    if (r != 0) {
        std::puts("sensor init error! \r");
        r = -1;
    }
    qf_sns_publish(area);
    return r;
}

int qf_sns_visca_ctrl(const uint8_t *cmd, uint32_t len, void *area)
{
    if (cmd && len >= 7 && cmd[3] == 0x24 && cmd[4] == 0x72) {
        const uint32_t code = ((static_cast<uint32_t>(cmd[5]) << 4) & 0xFF) | (cmd[6] & 0x0F);
        if (!GetSupportFrame(code)) {
            qf_sns_publish(area);
            return -1;
        }
        switch (code) {
        case 8: sns_attr.frame_rate = 25, sns_attr.resolution_mode = SNS_RESOLUTION_1080P; break;
        case 6: sns_attr.frame_rate = 30, sns_attr.resolution_mode = SNS_RESOLUTION_1080P; break;
        case 20: sns_attr.frame_rate = 50, sns_attr.resolution_mode = SNS_RESOLUTION_1080P; break;
        case 19: sns_attr.frame_rate = 60, sns_attr.resolution_mode = SNS_RESOLUTION_1080P; break;
        case 33: sns_attr.frame_rate = 25, sns_attr.resolution_mode = SNS_RESOLUTION_3MP; break;
        case 34: sns_attr.frame_rate = 30, sns_attr.resolution_mode = SNS_RESOLUTION_3MP; break;
        default: break;
        }
        if (qf_sns_init(nullptr, nullptr, &sns_result) == 0) reapply_exposure();
    } else if (cmd && len >= 5 && cmd[3] == 0x3D) {
        const uint32_t p = cmd[4];
        if (p != sns_attr.wdr_switch && sns_attr.wdr_type != 3) {
            sns_attr.wdr_switch = p == 2 ? 2 : 3;
            qf_sns_init(nullptr, nullptr, &sns_result);
        }
    }
    sns_result.frame_rate = sns_attr.frame_rate;
    qf_sns_publish(area);
    return 0;
}

int qf_sns_private_ctrl(const uint8_t *cmd, uint32_t len)
{
    if (!cmd || len < 10) return 0;  // register and value are bytes 2 to 9
    const uint32_t reg = be32(cmd + 2), value = be32(cmd + 6);
    if (cmd[1] == 7) {
        qf_sensor_write(reg, value & 0xFF);
        std::printf("Sensor write %#x = %#x\n", reg, value);
    } else if (cmd[1] == 8) {
        std::printf("Sensor read %#x = %#x\n", reg, static_cast<uint32_t>(qf_sensor_read(reg)));
    }
    return 0;
}

int qf_sns_attr_set(const void *slice)
{
    if (!slice) return -1;
    std::memcpy(&sns_attr, slice, sizeof sns_attr);
    return 0;
}

// Nothing reads the sensor slice back.
int qf_sns_attr_get(void *dest)
{
    return dest ? 0 : -1;
}

int qf_exposure_gain_set(uint32_t gain)
{
    const auto g = static_cast<uint16_t>(gain);
    last_exposure.gain = g;
    last_exposure.gain_set = true;
    switch (sns_attr.sensor_type) {
    case 0: return qf_imx265_gain_set(g);
    case 1: return qf_imx385_gain_set(g);
    case 2: return qf_imx290_gain_set(g);
    case 5: return qf_imx327_gain_set(g);
    default: return -1;
    }
}

int qf_exposure_shutter_set(uint32_t shutter)
{
    const auto s = static_cast<uint16_t>(shutter);
    if (linear()) {
        last_exposure.shutter = s;
        last_exposure.shutter_set = true;
    }
    switch (sns_attr.sensor_type) {
    case 0: return qf_imx265_shutter_set(s);
    case 1: return qf_imx385_shutter_set(s);
    case 2: return qf_imx290_shutter_set(s);
    case 5: return qf_imx327_shutter_set(s);
    default: return -1;
    }
}

int qf_exposure_middle_shutter_set(uint32_t shutter)
{
    const auto s = static_cast<uint16_t>(shutter);
    switch (sns_attr.sensor_type) {
    case 1: return qf_imx385_middle_shutter_set(s);
    case 2: return 0;
    case 5: return qf_imx327_middle_shutter_set(s);
    default: return -1;
    }
}

int qf_exposure_short_shutter_set(uint32_t shutter)
{
    const auto s = static_cast<uint16_t>(shutter);
    switch (sns_attr.sensor_type) {
    case 1: return qf_imx385_short_shutter_set(s);
    case 2: return 0;
    case 5: return qf_imx327_short_shutter_set(s);
    default: return -1;
    }
}

int qf_exposure_slowshutter_set(uint32_t extra_lines, void *area)
{
    const auto e = static_cast<uint16_t>(extra_lines);
    int r;
    switch (sns_attr.sensor_type) {
    case 1: r = qf_imx385_slowshutter_set(e); break;
    case 2: r = qf_imx290_slowshutter_set(e); break;
    case 5: r = qf_imx327_slowshutter_set(e); break;
    default: r = -1; break;
    }
    qf_sns_publish(area);
    return r;
}

int qf_exposure_hlg_refresh(void)
{
    switch (sns_attr.sensor_type) {
    case 1: return qf_imx385_hlg_refresh();
    case 2: return qf_imx290_hlg_refresh();
    case 5: return qf_imx327_hlg_refresh();
    default: return -1;
    }
}
