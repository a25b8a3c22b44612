// The control loop, once per frame after metering: the error sum, the choice of the actuator by
// exposure mode and room to move, the PID step with its dither, and the automatic slow shutter.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "ae.h"
#include "sys_result.h"

uint8_t g_ucGainPidState;
int16_t g_uiAeTartgetErr;
uint16_t autoslowshutterdec;

namespace {

uint8_t slow_lengthen_count, slow_shorten_count;

uint32_t room(uint32_t value, uint32_t limit, uint32_t actuator, uint32_t direction)
{
    return GetAdjustModule(value, limit, actuator, direction);
}

constexpr uint32_t kBelow = 1, kAbove = 0;  // directions of GetAdjustModule

// The first actuator of a list that has room; none when none has.
uint32_t first(std::initializer_list<uint32_t> choices)
{
    for (uint32_t a : choices)
        if (a != AE_ACT_NONE) return a;
    return AE_ACT_NONE;
}

uint32_t iris_room(uint32_t limit, uint32_t direction)
{
    return ae_iris_present() ? room(exposure.iris, limit, AE_ACT_IRIS, direction) : AE_ACT_NONE;
}

// Full auto: too dark lengthens the exposure first up to the limit step, then opens the iris or
// raises the gain up to their limit steps, then lengthens to the longest exposure, then the iris
// and the gain; too bright gives back gain, then closes the iris, then shortens.
uint32_t AutoModularGet(bool dark)
{
    const exposure_s &x = exposure;
    if (!dark)
        return first({room(x.gain, x.gain_min, AE_ACT_GAIN, kAbove), iris_room(x.iris_max, kBelow),
                      room(x.shutter, x.shutter_max, AE_ACT_SHUTTER, kBelow)});
    if (x.shutter > x.shutter_min) {
        if (x.shutter < x.shutter_limit_step) return AE_ACT_SHUTTER;
        uint32_t a;
        if (ae_word(AE_ATTR_IRIS_BEFORE_GAIN) == 1 && ae_iris_present())
            a = iris_room(x.iris_limit_step, kAbove);
        else
            a = room(x.gain, x.gain_limit_step, AE_ACT_GAIN, kBelow);
        return a != AE_ACT_NONE ? a : AE_ACT_SHUTTER;
    }
    return first({iris_room(x.iris_min, kAbove), room(x.gain, x.gain_max, AE_ACT_GAIN, kBelow)});
}

uint32_t ShutterModularGet(bool dark)
{
    const exposure_s &x = exposure;
    if (dark) return first({iris_room(x.iris_min, kAbove), room(x.gain, x.gain_max, AE_ACT_GAIN, kBelow)});
    return first({room(x.gain, x.gain_min, AE_ACT_GAIN, kAbove), iris_room(x.iris_max, kBelow)});
}

uint32_t IrisModularGet(bool dark)
{
    const exposure_s &x = exposure;
    if (dark) return first({room(x.shutter, x.shutter_min, AE_ACT_SHUTTER, kAbove), room(x.gain, x.gain_max, AE_ACT_GAIN, kBelow)});
    return first({room(x.gain, x.gain_min, AE_ACT_GAIN, kAbove), room(x.shutter, x.shutter_max, AE_ACT_SHUTTER, kBelow)});
}

uint32_t GainModularGet(bool dark)
{
    const exposure_s &x = exposure;
    if (dark) return first({iris_room(x.iris_min, kAbove), room(x.shutter, x.shutter_min, AE_ACT_SHUTTER, kAbove)});
    return first({room(x.shutter, x.shutter_max, AE_ACT_SHUTTER, kBelow), iris_room(x.iris_max, kBelow)});
}

uint32_t ManualModularGet(bool) { return AE_ACT_NONE; }

// A divisor growing with the actuator's position past its knee (smaller steps there).
uint32_t scheduled(uint32_t k, uint32_t x, uint32_t knee, uint32_t slope)
{
    if (k == 0 || x <= knee) return k;
    const uint64_t v = k + static_cast<uint64_t>(slope) * (x - knee) / k;
    return static_cast<uint32_t>(std::min<uint64_t>(v, 65535));
}

int64_t term(int64_t value, int64_t scale, uint32_t k) { return k ? value * scale / static_cast<int64_t>(k) : 0; }

}  // namespace

uint32_t GetAdjustModule(uint32_t value, uint32_t limit, uint32_t actuator, uint32_t direction)
{
    if (direction == 1) return value < limit ? actuator : AE_ACT_NONE;
    return value > limit ? actuator : AE_ACT_NONE;
}

// In full auto the smallest allowed iris closing rises from the wide end to the tele end.
void AeAutoStateInit(void)
{
    if (!ae_iris_present()) return;
    const uint32_t wide = ae_word(AE_ATTR_IRIS_MIN), tele = ae_word(AE_ATTR_IRIS_MIN_TELE);
    if (tele <= wide) return;
    const uint64_t z = sys_result_word(ae_info.zoom_position);
    SetIrisMin(static_cast<uint32_t>(wide + ((z * (tele - wide)) >> 14)));
}

void AE_ModularGet(void)
{
    if (exposure.last_exposure_mode != AE_MODE_AUTO && exposure.exposure_mode == AE_MODE_AUTO) {
        SetExposureGain(exposure.saved_gain);
        SetExposureShutter(exposure.saved_shutter);
        SetExposureIris(exposure.saved_iris);
        exposure.last_exposure_mode = AE_MODE_AUTO;
    }
    const bool dark = exposure.bright_error < 0;
    uint32_t a;
    switch (exposure.exposure_mode) {
    case AE_MODE_AUTO:
        AeAutoStateInit();
        a = AutoModularGet(dark);
        break;
    case AE_MODE_SHUTTER_PRI: a = ShutterModularGet(dark); break;
    case AE_MODE_IRIS_PRI: a = IrisModularGet(dark); break;
    case AE_MODE_GAIN_PRI: a = GainModularGet(dark); break;
    default: a = ManualModularGet(dark); break;
    }
    exposure.actuator = exposure.bright_error == 0 ? AE_ACT_NONE : a;
}

int16_t GetErrSum(int16_t e)
{
    const int16_t last = exposure.last_bright_error;
    if ((last >= 0 && e <= 0) || (last <= 0 && e >= 0) || (e >= -1 && e <= 1))
        exposure.error_sum = 0;
    else if (exposure.actuator != AE_ACT_NONE)
        exposure.error_sum = ae_sat16(static_cast<int32_t>(exposure.error_sum) + e);
    else
        exposure.error_sum = 0;
    exposure.error_sum = std::clamp<int16_t>(exposure.error_sum, -1024, 1024);
    const int a = std::abs(e);
    if (a <= 16) return static_cast<int16_t>(exposure.error_sum / 8);
    if (a <= 32) return static_cast<int16_t>(exposure.error_sum / 4);
    return exposure.error_sum;
}

// Coefficients are divisors: a larger coefficient gives a smaller step. Computed wide and
// saturated, so a steep schedule or a tiny coefficient never turns the step around.
int16_t GetAePidValue(int16_t e, int16_t s, int16_t de, uint32_t actuator)
{
    uint32_t kp, ki, kd;
    if (actuator == AE_ACT_GAIN) {
        kp = exposure.gain_kp, ki = exposure.gain_ki, kd = exposure.gain_kd;
    } else if (actuator == AE_ACT_SHUTTER) {
        const uint32_t x = exposure.shutter, x0 = ae_word(AE_ATTR_SHUTTER_KNEE), m = ae_word(AE_ATTR_SHUTTER_SLOPE);
        kp = scheduled(exposure.shutter_kp, x, x0, m);
        ki = scheduled(exposure.shutter_ki, x, x0, m);
        kd = scheduled(exposure.shutter_kd, x, x0, m);
    } else {
        const uint32_t x = exposure.iris, x0 = ae_word(AE_ATTR_IRIS_KNEE), m = ae_word(AE_ATTR_IRIS_SLOPE);
        kp = scheduled(exposure.iris_kp, x, x0, m);
        ki = scheduled(exposure.iris_ki, x, x0, m);
        kd = scheduled(exposure.iris_kd, x, x0, m);
    }
    const int64_t p = term(e, 100, kp), d = term(de, 100, kd);
    int64_t i = term(s, 10, ki);
    if (actuator == AE_ACT_SHUTTER && static_cast<int32_t>(exposure.shutter) >= static_cast<int32_t>(exposure.shutter_max) - 15)
        i = std::clamp<int64_t>(i, -1, 1);
    if (actuator == AE_ACT_IRIS && static_cast<int32_t>(exposure.iris) >= static_cast<int32_t>(exposure.iris_max) - 20)
        i = std::clamp<int64_t>(i, -1, 1);
    int16_t step = ae_sat16(p + i + d);

    // An error outside the band but too small for the coefficients moves one count every other
    // frame.
    if (step == 0 && (actuator != AE_ACT_SHUTTER || exposure.shutter <= exposure.shutter_limit_step)) {
        g_ucGainPidState ^= 1;
        const int32_t band = static_cast<int32_t>(ae_word(AE_ATTR_DEAD_BAND));
        if (e > band)
            step = g_ucGainPidState;
        else if (e < -band)
            step = static_cast<int16_t>(-g_ucGainPidState);
    }
    if (exposure.debug_display == 2) {
        if (actuator == AE_ACT_GAIN)
            std::printf("GP =%d; GI =%d; GD =%d \r\n", static_cast<int>(p), static_cast<int>(i), static_cast<int>(d));
        else if (actuator == AE_ACT_SHUTTER)
            std::printf("ShutterP:%d   I:%d   D:%d \n", static_cast<int>(p), static_cast<int>(i), static_cast<int>(d));
        else
            std::printf("IrisP:%d   I:%d   D:%d \n", static_cast<int>(p), static_cast<int>(i), static_cast<int>(d));
    }
    return step;
}

void AE_PidFunction(void)
{
    AE_ModularGet();
    const int16_t e = exposure.bright_error;
    const int16_t s = GetErrSum(e);
    const int32_t a = std::abs(static_cast<int32_t>(e));
    if (exposure.auto_state == AE_STATE_STABLE && static_cast<uint32_t>(a) <= ae_result.ae_tolerance) {
        exposure.last_bright_error = e;
        return;
    }
    if (exposure.actuator != AE_ACT_NONE && static_cast<uint32_t>(a) >= ae_word(AE_ATTR_DEAD_BAND)) {
        const int16_t step =
            GetAePidValue(e, s, ae_sat16(static_cast<int32_t>(e) - exposure.last_bright_error), exposure.actuator);
        switch (exposure.actuator) {
        case AE_ACT_GAIN: SetExposureGain(step < static_cast<int32_t>(exposure.gain) ? exposure.gain - step : 0); break;
        case AE_ACT_IRIS: {
            const int32_t v = exposure.iris + step;
            SetExposureIris(v < 1 ? 0 : static_cast<uint32_t>(v));
            break;
        }
        case AE_ACT_SHUTTER: {
            const int32_t v = exposure.shutter + step;
            SetExposureShutter(v < 1 ? 0 : static_cast<uint32_t>(v));
            break;
        }
        default: break;
        }
        exposure.auto_state = step == 0 ? AE_STATE_STABLE : AE_STATE_ADJUSTING;
    } else {
        exposure.auto_state = AE_STATE_STABLE;
    }
    exposure.last_bright_error = e;
}

// In a dark scene at full gain the frame grows by whole frame lengths up to the cap, one step per
// 50 / n frames; it shrinks again once the gain has come down by the margin. Off, the frame keeps
// its length.
void AutoSlowShutterFunction(void)
{
    if (exposure.exposure_mode == AE_MODE_MANUAL || exposure.exposure_mode == AE_MODE_SHUTTER_PRI) return;
    const uint32_t level = exposure.auto_slow_shutter_level;
    const uint32_t cap = level == 1 ? 1 : level == 2 ? 2 : level == 3 ? 4 : 8;
    const sns_result_s sns = ae_sns();
    const uint32_t base = sns.vmax_base;
    if (exposure.slow_shutter_enable == ONOFF_ON && base) {
        uint32_t n = (base + autoslowshutterdec) / base;
        if (exposure.gain == exposure.gain_max && exposure.brightness < exposure.slow_shutter_threshold) {
            if (++slow_lengthen_count >= 50 / n) {
                slow_lengthen_count = 0;
                n = std::min(n + 1, cap);
            }
        } else if (static_cast<int64_t>(exposure.gain) > static_cast<int64_t>(exposure.gain_max) - exposure.slow_shutter_gain_margin) {
            slow_lengthen_count = slow_shorten_count = 0;
        } else if (++slow_shorten_count >= 50 / n) {
            slow_shorten_count = 0;
            n = std::max<uint32_t>(n - 1, 1);
        }
        autoslowshutterdec = static_cast<uint16_t>(std::min<uint64_t>((n - 1) * static_cast<uint64_t>(base), UINT16_MAX));
    } else {
        autoslowshutterdec = 0;
    }
    if (ae_sns_ctrl_func && ae_sns_ctrl_func->pfn_slowshutter_set)
        ae_sns_ctrl_func->pfn_slowshutter_set(ae_result.wdr_switch == ONOFF_OFF ? autoslowshutterdec : 0, ae_info.sns_area);
}

// Counters of the slow shutter, cleared when the frame length is set from outside the loop.
void ae_slow_shutter_counters_clear(void) { slow_lengthen_count = slow_shorten_count = 0; }
