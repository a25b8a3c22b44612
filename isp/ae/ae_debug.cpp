// The private exposure debug command: set or print the actuators and their limits, the mode, the
// target, the PID coefficients, backlight, spot metering and the WDR short frame.
#include <cstdio>

#include "ae.h"
#include "visca_field.h"

namespace {

// The frame carries no length of its own: what is missing of it reads 0.
using frame = visca_field::packet;

void actuator_item(const frame &p, void (*value)(uint32_t), void (*max)(uint32_t), void (*min)(uint32_t), uint16_t now,
                   uint16_t top, uint16_t bottom, const char *const texts[3])
{
    const uint32_t v = visca_field::bytes(p, 5, 2);
    if (p[3] == 1) {
        if (p[4] == 1) value(v);
        if (p[4] == 2) max(v);
        if (p[4] == 3) min(v);
    } else if (p[3] == 2) {
        if (p[4] == 1) std::printf(texts[0], now);
        if (p[4] == 2) std::printf(texts[1], top);
        if (p[4] == 3) std::printf(texts[2], bottom);
    }
}

void coefficients_print(uint32_t actuator)
{
    const exposure_s &x = exposure;
    if (actuator == AE_ACT_IRIS)
        std::printf("Iris Kp is:%d\t", x.iris_kp), std::printf("Ki is:%d\t", x.iris_ki), std::printf("Kd is:%d\t\r\n", x.iris_kd);
    else if (actuator == AE_ACT_SHUTTER)
        std::printf("Shutter Kp is:%d\t", x.shutter_kp), std::printf("Ki is:%d\t", x.shutter_ki),
            std::printf("Kd is:%d\t\r\n", x.shutter_kd);
    else if (actuator == AE_ACT_GAIN)
        std::printf("Gain Kp is:%d\t", x.gain_kp), std::printf("Ki is:%d\t", x.gain_ki), std::printf("Kd is:%d\t\r\n", x.gain_kd);
}

// PID coefficients of one actuator from bytes 4..9 (each high byte first).
void TestBrighValue(uint32_t actuator, const frame &p)
{
    auto be = [&p](size_t i) { return static_cast<uint16_t>(visca_field::bytes(p, i, 2)); };
    exposure_s &x = exposure;
    if (actuator == AE_ACT_IRIS)
        x.iris_kp = be(4), x.iris_ki = be(6), x.iris_kd = be(8);
    else if (actuator == AE_ACT_SHUTTER)
        x.shutter_kp = be(4), x.shutter_ki = be(6), x.shutter_kd = be(8);
    else if (actuator == AE_ACT_GAIN)
        x.gain_kp = be(4), x.gain_ki = be(6), x.gain_kd = be(8);
}

}  // namespace

void Ae_process(const uint8_t *cmd, uint32_t len)
{
    const frame p{cmd, len};
    exposure_s &x = exposure;
    switch (p[2]) {
    case 1: {
        static const char *const t[3] = {"The iris is :%d \n", "The iris max is :%d \n", "The iris min is :%d \n"};
        actuator_item(p, SetExposureIris, SetIrisMax, SetIrisMin, x.iris, x.iris_max, x.iris_min, t);
        break;
    }
    case 2: {
        static const char *const t[3] = {"The gain is :%d \n", "The gain max is :%d \n", "The gain min is :%d \n"};
        actuator_item(p, SetExposureGain, SetGainMax, SetGainMin, x.gain, x.gain_max, x.gain_min, t);
        break;
    }
    case 3: {
        static const char *const t[3] = {"The Shutter is :%d \n", "The Shutter max is :%d \n", "The Shutter min is :%d \n"};
        actuator_item(p, SetExposureShutter, SetShutterMax, SetShutterMin, x.shutter, x.shutter_max, x.shutter_min, t);
        break;
    }
    case 4:
        std::printf("The BrightErr is:%d \r\n", x.bright_error);
        std::printf("The Now Bright is:%d \r\n", x.brightness);
        break;
    case 5:
        if (p[3] == 1) SetExposureMode(p[4]);
        if (p[3] == 2) std::printf("The ExposureMode is :%d \n", x.exposure_mode);
        break;
    case 6:
        if (p[3] == 1) {
            const uint32_t t = p[4] ? p[4] : 1;
            const uint32_t base = (ae_result.wdr_switch == ONOFF_OFF ? ae_word(AE_ATTR_TARGET) : ae_word(AE_ATTR_WDR_TARGET)) & 0xFF;
            ae_result.ae_target = base ? (t << 7) / base : 0;
            x.target = static_cast<uint16_t>(t);
        } else if (p[3] == 2) {
            std::printf("The ExposuretTarget is :%d \n", x.target);
        }
        break;
    case 7: x.debug_display = p[3]; break;
    case 8:
        std::printf("The Gain is:%d \r\n", x.gain);
        std::printf("The Iris is:%d \r\n", x.iris);
        std::printf("The Shutter is:%d \r\n", x.shutter);
        std::printf("The NowOneBri is:%d \r\n", x.brightness);
        break;
    case 9:
        if (p[11] < 255) TestBrighValue(p[3], p);
        coefficients_print(p[3]);
        break;
    case 22:
        std::printf("The Gain Max Is:%d \n", x.gain_max);
        std::printf("The Gain Min Is:%d \n", x.gain_min);
        std::printf("The Shutter Max Is:%d \n", x.shutter_max);
        std::printf("The Shutter Min Is:%d \n", x.shutter_min);
        std::printf("The Iris Max Is:%d \n", x.iris_max);
        std::printf("The Iris Min Is:%d \n", x.iris_min);
        break;
    case 23:
        ae_result.blc = p[3];
        std::printf("blc:%d\n", p[3]);
        break;
    case 24:
        SetSpotExpoureMode(p[3]);
        SetSpotWeight(p[4], p[5]);
        std::printf("mode:%d,x:%d,y:%d\n", p[3], p[4], p[5]);
        break;
    case 25:
        SetShortShutter(p[3]);
        std::printf("short shutter:%d\n", p[3]);
        break;
    case 32: std::printf("Target:%d\n", p[3]); break;
    case 33:
        std::printf("LongShutter:%d \n", x.shutter);
        std::printf("ShortShutter:%d \n", g_usShortShutter);
        std::printf("Rabio:%d \n", wdr_attr.au16Word[0]);
        break;
    default: break;
    }
}
