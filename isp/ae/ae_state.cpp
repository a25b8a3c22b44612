// The exposure state and its setters: each clamps to its limits and hands the value to the
// sensor (gain, shutter) or the iris drive through the actuator table.
#include <cstdio>

#include "ae.h"

exposure_s exposure = [] {
    exposure_s e{};
    e.expcomp_mode = 3;
    e.slow_shutter_threshold = 68;
    e.auto_slow_shutter_level = 3;
    return e;
}();

namespace {

void gain_to_sensor()
{
    if (ae_sns_ctrl_func && ae_sns_ctrl_func->pfn_gain_set) ae_sns_ctrl_func->pfn_gain_set(exposure.gain);
}

// Set when the sensor did not take the last shutter handed to it.
bool shutter_unsent = false;

void shutter_to_sensor()
{
    if (ae_sns_ctrl_func && ae_sns_ctrl_func->pfn_shutter_set) shutter_unsent = ae_sns_ctrl_func->pfn_shutter_set(exposure.shutter) != 0;
}

// The AE shutter range inside the sensor's: at least four lines are always exposed.
int64_t sns_shutter_top(const sns_result_s &s) { return static_cast<int64_t>(s.shutter_max) - 4; }

}  // namespace

// The loop writes the shutter only when it changes: one the bus refused would otherwise stay
// unwritten while the loop believes it in place (at an end of its range it never moves again).
void ae_shutter_resend(void)
{
    if (shutter_unsent) shutter_to_sensor();
}

void SetExposureGain(uint32_t g)
{
    exposure.gain = ae_clamp16(g, exposure.gain_min, exposure.gain_max);
    gain_to_sensor();
    if (exposure.debug_display == 1) std::printf("GainValue:%d \n", exposure.gain);
}

// The limits keep minimum <= maximum whatever order they are set in.
void SetGainMax(uint32_t g)
{
    const sns_result_s s = ae_sns();
    exposure.gain_max = ae_clamp16(g, s.gain_min, s.gain_max);
    if (exposure.gain_min > exposure.gain_max) exposure.gain_min = exposure.gain_max;
    if (exposure.gain > exposure.gain_max) exposure.gain = exposure.gain_max;
    gain_to_sensor();
    ae_result.gain_max = exposure.gain_max;
}

void SetGainMin(uint32_t g)
{
    const sns_result_s s = ae_sns();
    exposure.gain_min = ae_clamp16(ae_clamp16(g, s.gain_min, s.gain_max), 0, exposure.gain_max);
    if (exposure.gain < exposure.gain_min) exposure.gain = exposure.gain_min;
    gain_to_sensor();
}

void SetGainLimitStep(uint32_t g)
{
    const sns_result_s s = ae_sns();
    exposure.gain_limit_step = ae_clamp16(g, s.gain_min, s.gain_max);
}

void SetExposureShutter(uint32_t sh)
{
    exposure.shutter = ae_clamp16(sh, exposure.shutter_min, exposure.shutter_max);
    shutter_to_sensor();
    if (exposure.debug_display == 1) std::printf("Shutter:%d \n", exposure.shutter);
}

void SetShutterMax(uint32_t sh)
{
    const sns_result_s s = ae_sns();
    exposure.shutter_max = ae_clamp16(sh, s.shutter_min, sns_shutter_top(s));
    if (exposure.shutter_min > exposure.shutter_max) exposure.shutter_min = exposure.shutter_max;
    if (exposure.shutter > exposure.shutter_max) exposure.shutter = exposure.shutter_max;
    shutter_to_sensor();
    ae_result.shutter_max = exposure.shutter_max;
    ae_result.shutter_min = exposure.shutter_min;
}

void SetShutterMin(uint32_t sh)
{
    const sns_result_s s = ae_sns();
    exposure.shutter_min = ae_clamp16(ae_clamp16(sh, s.shutter_min, sns_shutter_top(s)), 0, exposure.shutter_max);
    if (exposure.shutter < exposure.shutter_min) exposure.shutter = exposure.shutter_min;
    shutter_to_sensor();
    ae_result.shutter_min = exposure.shutter_min;
}

void SetShutterLimitStep(int64_t sh)
{
    exposure.shutter_limit_step = ae_clamp16(sh, exposure.shutter_min, exposure.shutter_max);
}

void SetExposureIris(uint32_t i)
{
    if (!ae_iris_present()) return;
    exposure.iris = ae_clamp16(i, exposure.iris_min, exposure.iris_max);
    iris_set(exposure.iris);
    if (exposure.debug_display == 1) std::printf("Iris:%d \n", exposure.iris);
}

void SetIrisMax(uint32_t i)
{
    if (!ae_iris_present()) return;
    exposure.iris_max = ae_clamp16(i, ae_word(AE_ATTR_IRIS_HW_MIN), ae_word(AE_ATTR_IRIS_HW_MAX));
    if (exposure.iris_min > exposure.iris_max) exposure.iris_min = exposure.iris_max;
    if (exposure.iris > exposure.iris_max) exposure.iris = exposure.iris_max;
    ae_result.iris_max = exposure.iris_max;
    ae_result.iris_min = exposure.iris_min;
    iris_set(exposure.iris);
}

void SetIrisMin(uint32_t i)
{
    if (!ae_iris_present()) return;
    exposure.iris_min = ae_clamp16(ae_clamp16(i, ae_word(AE_ATTR_IRIS_HW_MIN), ae_word(AE_ATTR_IRIS_HW_MAX)), 0, exposure.iris_max);
    if (exposure.iris < exposure.iris_min) exposure.iris = exposure.iris_min;
    ae_result.iris_min = exposure.iris_min;
    iris_set(exposure.iris);
}

void SetIrisLimitStep(int64_t i)
{
    if (!ae_iris_present()) return;
    exposure.iris_limit_step = ae_clamp16(i, ae_word(AE_ATTR_IRIS_HW_MIN), ae_word(AE_ATTR_IRIS_HW_MAX));
}

// Full auto takes its saved positions back on its first frame after the change. Until that
// frame the change stays pending: the same mode again does not cancel it, and leaving full auto
// before it ran does not save the positions of the mode before as full auto's.
void SetExposureMode(uint32_t m)
{
    const uint32_t before = exposure.exposure_mode;
    if (m != before) {
        const bool auto_ran = before == AE_MODE_AUTO && exposure.last_exposure_mode == AE_MODE_AUTO;
        if (auto_ran) {
            exposure.saved_gain = exposure.gain;
            exposure.saved_shutter = exposure.shutter;
            exposure.saved_iris = exposure.iris;
        }
        exposure.last_exposure_mode = before;
    }
    exposure.exposure_mode = m;
    ae_result.ae_mode = m;
}

uint32_t GetExposureMode(void) { return exposure.exposure_mode; }
void SetLastExposureMode(uint32_t m) { exposure.last_exposure_mode = m; }
uint32_t GetLastExposureMode(void) { return exposure.last_exposure_mode; }
void SetSelSystem(uint32_t a) { exposure.actuator = a; }
uint32_t GetSelSystem(void) { return exposure.actuator; }
void SetAutoAeState(uint32_t s) { exposure.auto_state = s; }
uint32_t GetAutoAeState(void) { return exposure.auto_state; }
void SetExposuretTarget(uint32_t t) { exposure.target = t & 0xFF; }
uint32_t GetExposuretTarget(void) { return exposure.target; }
void SetPixelBrightErr(int16_t e) { exposure.bright_error = e; }
void SetPixelBrightLastErr(int16_t e) { exposure.last_bright_error = e; }
int16_t GetPixelBrightLastErr(void) { return exposure.last_bright_error; }
uint16_t GetGainLimitStep(void) { return exposure.gain_limit_step; }
uint16_t GetShutterLimitStep(void) { return exposure.shutter_limit_step; }
uint16_t GetIrisLimitStep(void) { return exposure.iris_limit_step; }
void SetAeDebugDisplay(uint8_t d) { exposure.debug_display = d; }
uint8_t GeTAeDebugDisplay(void) { return exposure.debug_display; }
uint32_t GetWindowHist(uint32_t k) { return exposure.bins[k > 15 ? 15 : k]; }

void SetOffsetTargetGainLimit(uint32_t high, uint32_t low, uint32_t factor)
{
    exposure.gain_offset_high = static_cast<uint16_t>(high);
    exposure.gain_offset_low = static_cast<uint16_t>(low);
    exposure.gain_offset_factor = factor & 0xFF;
}

void SetOffsetTargetShutterLimit(uint32_t high, uint32_t low, uint32_t factor)
{
    exposure.shutter_offset_high = static_cast<uint16_t>(high);
    exposure.shutter_offset_low = static_cast<uint16_t>(low);
    exposure.shutter_offset_factor = factor & 0xFF;
}

void AeHLCEnable(uint32_t v) { ae_attr.au32Word[AE_ATTR_HLC] = v; }
void AeBLCEnable(uint32_t v) { ae_result.blc = static_cast<uint8_t>(v); }
