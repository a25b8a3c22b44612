// The SNS sub-block: bring-up of the sensor chosen by its attribute, the video-format and CAM_WD
// commands, the private register commands, and the exposure setters by sensor type.
#include "sns.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "base/qf_math.h"
#include "sensor_bus.h"
#include "sensors/imx_sensors.h"
#include "sys_result.h"
#include "value_sets.h"
#include "visca_field.h"

sns_attr_s sns_attr;
sns_result_s sns_result;

namespace {

// One row per driver.
const sns_driver_s *const kDrivers[] = {&imx265_driver, &imx385_driver, &imx290_driver, &imx327_driver};

const sns_driver_s *g_driver = nullptr;
// The last bring-up programmed the mode sns_attr names: a command asking for that mode again
// leaves the sensor streaming instead of restarting it.
bool g_mode_running = false;

// The last exposure the exposure control gave, re-applied after a command re-programs the
// sensor (the mode's table rows overwrite it).
struct {
    bool gain_set = false, shutter_set = false;
    uint16_t gain = 0, shutter = 0;
} last_exposure;

// A mode is programmed on a command's thread while the exposure control calls the setters on the
// ISP thread every frame. A setter's write inside a programming (the old mode's frame-rate select
// between the table and the start, say) can leave the sensor in no mode it runs: no frame comes,
// so no exposure call comes to put it right, and the picture stays stopped. So the setters stand
// aside (refuse, never wait: the ISP thread must not sleep on a command) while a mode is
// programmed, and each driver's programming ends with its gain state in line with the new mode.
std::mutex g_setter_lock;
unsigned g_programming = 0;  // nested: a command's programming runs through qf_sns_init

class programming_scope {
public:
    programming_scope()
    {
        std::lock_guard lk(g_setter_lock);  // a setter running now ends first
        ++g_programming;
    }
    ~programming_scope()
    {
        std::lock_guard lk(g_setter_lock);
        --g_programming;
    }
    programming_scope(const programming_scope &) = delete;
    programming_scope &operator=(const programming_scope &) = delete;
};

bool linear() { return sns_attr.wdr_switch == ONOFF_OFF || sns_attr.wdr_type == WDR_NONE; }

// Calls one setter of the chosen driver; a driver without it refuses, and so does every driver
// while a mode is being programmed.
template <typename... A>
int driver_call(int (*const sns_driver_s::*slot)(A...), A... args)
{
    std::lock_guard lk(g_setter_lock);
    if (g_programming || !g_driver || !(g_driver->*slot)) return -1;
    return (g_driver->*slot)(args...);
}

void reapply_exposure()
{
    if (last_exposure.gain_set) qf_exposure_gain_set(last_exposure.gain);
    if (last_exposure.shutter_set && linear()) {
        uint32_t s = last_exposure.shutter;
        if (s > sns_result.shutter_max) s = sns_result.shutter_max;  // the new frame may be shorter
        qf_exposure_shutter_set(s);
    }
}

// The sensor mode of a video-format code; true when the sensor was programmed for it.
bool format_program(uint32_t code)
{
    programming_scope programming;  // the setters read the rate
    const uint32_t rate_was = sns_attr.frame_rate, resolution_was = sns_attr.resolution_mode;
    switch (code) {
    case VISCA_FMT_1080P25: sns_attr.frame_rate = 25, sns_attr.resolution_mode = SNS_RESOLUTION_1080P; break;
    case VISCA_FMT_1080P30: sns_attr.frame_rate = 30, sns_attr.resolution_mode = SNS_RESOLUTION_1080P; break;
    case VISCA_FMT_1080P50: sns_attr.frame_rate = 50, sns_attr.resolution_mode = SNS_RESOLUTION_1080P; break;
    case VISCA_FMT_1080P60: sns_attr.frame_rate = 60, sns_attr.resolution_mode = SNS_RESOLUTION_1080P; break;
    case VISCA_FMT_3MP25: sns_attr.frame_rate = 25, sns_attr.resolution_mode = SNS_RESOLUTION_3MP; break;
    case VISCA_FMT_3MP30: sns_attr.frame_rate = 30, sns_attr.resolution_mode = SNS_RESOLUTION_3MP; break;
    default: break;
    }
    // The format already running (the boot restore's, or a repeat): nothing to re-program.
    const bool same = g_mode_running && sns_attr.frame_rate == rate_was && sns_attr.resolution_mode == resolution_was;
    return !same && qf_sns_init(nullptr, nullptr, &sns_result) == 0;
}

}  // namespace

const sns_driver_s *sns_driver_find(uint32_t sensor_type)
{
    for (const sns_driver_s *d : kDrivers)
        if (d->sensor_type == sensor_type) return d;
    return nullptr;
}

const sns_driver_s *sns_driver() { return g_driver; }

sensor_margins_s qf_sensor_half_margins(uint32_t sensor_type)
{
    const sns_driver_s *d = sns_driver_find(sensor_type);
    return d ? d->half_margins : sensor_margins_s{0, 0};
}

int sns_no_frame(uint16_t) { return 0; }

void qf_sns_publish(void *area)
{
    if (!area || area == &sns_result) return;
    sys_result_publish(*static_cast<sns_result_s *>(area), sns_result);
}

int qf_sns_init(void *, void *, void *area)
{
    programming_scope programming;
    g_mode_running = false;
    if (sensor_driver_init(sns_attr.bus_type, sns_attr.i2c_address) != 0) {
        std::puts("sensor spi error! \r");
        qf_sns_publish(area);
        return -1;
    }
    g_driver = sns_driver_find(sns_attr.sensor_type);
    if (!g_driver || !g_driver->init) {
        std::puts("sensor init error! \r");
        qf_sns_publish(area);
        return -1;
    }
    sns_result.sensor_type = g_driver->sensor_type;
    int r = g_driver->init();
    if (r != 0) {
        std::puts("sensor init error! \r");
        r = -1;
    }
    g_mode_running = r == 0;
    qf_sns_publish(area);
    return r;
}

int qf_sns_visca_ctrl(const uint8_t *cmd, uint32_t len, void *area)
{
    if (cmd && len >= 7 && cmd[3] == 0x24 && cmd[4] == 0x72) {
        const uint32_t code = visca_field::video_format(cmd);
        if (!sns_format_supported(&sns_result, code)) {
            qf_sns_publish(area);
            return -1;
        }
        if (format_program(code)) reapply_exposure();
    } else if (cmd && len >= 5 && cmd[3] == 0x3D) {
        const uint32_t p = cmd[4];
        if (p != sns_attr.wdr_switch && sns_attr.wdr_type != WDR_NONE) {
            programming_scope programming;  // the setters read the switch
            sns_attr.wdr_switch = p == ONOFF_ON ? ONOFF_ON : ONOFF_OFF;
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
    const uint32_t reg = visca_field::bytes(cmd, 2, 4), value = visca_field::bytes(cmd, 6, 4);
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
    return driver_call(&sns_driver_s::gain_set, g);
}

int qf_exposure_shutter_set(uint32_t shutter)
{
    const auto s = static_cast<uint16_t>(shutter);
    if (linear()) {
        last_exposure.shutter = s;
        last_exposure.shutter_set = true;
    }
    return driver_call(&sns_driver_s::shutter_set, s);
}

int qf_exposure_middle_shutter_set(uint32_t shutter)
{
    return driver_call(&sns_driver_s::middle_shutter_set, static_cast<uint16_t>(shutter));
}

int qf_exposure_short_shutter_set(uint32_t shutter)
{
    return driver_call(&sns_driver_s::short_shutter_set, static_cast<uint16_t>(shutter));
}

int qf_exposure_slowshutter_set(uint32_t extra_lines, void *area)
{
    int r = driver_call(&sns_driver_s::slowshutter_set, static_cast<uint16_t>(extra_lines));
    qf_sns_publish(area);
    return r;
}

int qf_exposure_hlg_refresh(void) { return driver_call(&sns_driver_s::hlg_refresh); }
