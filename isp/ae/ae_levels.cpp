// Levels and limits: the VISCA shutter, iris, gain, bright and compensation levels and their
// actuator values, the exposure limits, speed and bin weights, and the AE init from the
// attribute slice.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "ae.h"

// Exposure times as 1/x s by shutter level: rates that are multiples of 25, then of 30.
const uint16_t g_uwShuStep[2][22] = {
    {1, 2, 3, 6, 12, 25, 50, 75, 100, 120, 150, 215, 300, 425, 600, 1000, 1250, 1750, 2500, 3500, 6000, 10000},
    {1, 2, 4, 8, 15, 30, 60, 90, 100, 125, 180, 250, 350, 500, 725, 1000, 1500, 2000, 3000, 4000, 6000, 10000},
};

// Iris closing values by 17 minus the iris level.
uint16_t IrisValue[18] = {0, 77, 154, 231, 308, 385, 462, 539, 616, 693, 770, 847, 924, 924, 924, 924, 924, 1000};

namespace {

constexpr uint32_t kShutterLevels = 22, kIrisTop = 17;

bool mode_is(std::initializer_list<uint32_t> modes)
{
    for (uint32_t m : modes)
        if (exposure.exposure_mode == m) return true;
    return false;
}

uint16_t iris_clamped(uint32_t v) { return ae_clamp16(v, ae_word(AE_ATTR_IRIS_HW_MIN), ae_word(AE_ATTR_IRIS_HW_MAX)); }

void gain_direct(uint32_t g)
{
    const sns_result_s s = ae_sns();
    exposure.gain = ae_clamp16(g, s.gain_min, s.gain_max);
    if (ae_sns_ctrl_func && ae_sns_ctrl_func->pfn_gain_set) ae_sns_ctrl_func->pfn_gain_set(exposure.gain);
}

void frame_extension_set(uint32_t extra)
{
    autoslowshutterdec = static_cast<uint16_t>(std::min<uint32_t>(extra, UINT16_MAX));
    ae_slow_shutter_counters_clear();
    if (ae_sns_ctrl_func && ae_sns_ctrl_func->pfn_slowshutter_set)
        ae_sns_ctrl_func->pfn_slowshutter_set(ae_result.wdr_switch == ONOFF_OFF ? autoslowshutterdec : 0, ae_info.sns_area);
}

// The shutter for an exposure of 1/x s in the sensor's frame as it is now; the limit when x
// lies outside [rate, 10000].
int64_t shutter_for_time(const sns_result_s &s, uint32_t x, int64_t otherwise)
{
    if (x == 0 || s.frame_rate_now > x || x > 10000) return otherwise;
    return static_cast<int64_t>(s.shutter_max) - static_cast<int64_t>(s.shutter_max) * s.frame_rate_now / x;
}

// The target base of the mode: WDR off word 0, on word 88.
uint32_t target_base() { return (ae_result.wdr_switch == ONOFF_OFF ? ae_word(AE_ATTR_TARGET) : ae_word(AE_ATTR_WDR_TARGET)) & 0xFF; }

}  // namespace

void SetShutterLimitLevel(void)
{
    const sns_result_s s = ae_sns();
    // The maximum first, so the minimum is then kept below it.
    SetShutterMax(static_cast<uint32_t>(std::max<int64_t>(0, shutter_for_time(s, ae_word(AE_ATTR_EXPOSURE_SHORTEST), s.shutter_max))));
    SetShutterMin(static_cast<uint32_t>(std::max<int64_t>(0, shutter_for_time(s, ae_word(AE_ATTR_EXPOSURE_LONGEST), s.shutter_min))));
}

void SetViscaGainLevel(uint32_t l)
{
    if (!mode_is({AE_MODE_GAIN_PRI, AE_MODE_MANUAL})) return;
    exposure.visca_gain_level = static_cast<uint16_t>(l);
    gain_direct(static_cast<uint64_t>(ae_sns().gain_max) * l / 15);
}

uint16_t GetViscaGainLevel(void)
{
    if (!mode_is({AE_MODE_MANUAL, AE_MODE_GAIN_PRI})) {
        const uint32_t gmax = ae_sns().gain_max;
        exposure.visca_gain_level = static_cast<uint16_t>(gmax ? 15u * exposure.gain / gmax : 0);
    }
    return exposure.visca_gain_level;
}

void SetViscaGainLimitLevel(uint32_t l)
{
    exposure.visca_gain_limit_level = static_cast<uint16_t>(l);
    SetGainMax(static_cast<uint32_t>(static_cast<uint64_t>(ae_sns().gain_max) * l / 15));
}

uint16_t GetViscaGainLimitLevel(void) { return exposure.visca_gain_limit_level; }

// The frame length is set first, so a fast level is worked out on the frame it will run in.
void SetViscaShutterLevel(uint32_t l)
{
    if (!mode_is({AE_MODE_SHUTTER_PRI, AE_MODE_MANUAL})) return;
    l = std::min(l, kShutterLevels - 1);
    exposure.visca_shutter_level = static_cast<uint16_t>(l);
    sns_result_s s = ae_sns();
    const bool slow_rate = s.frame_rate < 31;
    const uint32_t slow_top = slow_rate ? 5 : 6;
    int64_t sh;
    if (l <= slow_top) {
        static const uint32_t k_slow[6] = {7, 7, 7, 3, 1, 0}, k_fast[7] = {15, 15, 15, 7, 3, 1, 0};
        frame_extension_set(s.vmax_base * (slow_rate ? k_slow[l] : k_fast[l]));
        s = ae_sns();
        sh = 0;
    } else {
        frame_extension_set(0);
        s = ae_sns();
        const uint32_t table = s.frame_rate % 25 == 0 ? 0 : 1;
        sh = static_cast<int64_t>(s.shutter_max) - static_cast<int64_t>(s.frame_rate_now) * s.shutter_max / g_uwShuStep[table][l];
    }
    exposure.shutter = ae_clamp16(sh, s.shutter_min, s.shutter_max);
    if (ae_sns_ctrl_func && ae_sns_ctrl_func->pfn_shutter_set) ae_sns_ctrl_func->pfn_shutter_set(exposure.shutter);
}

// The level nearest the exposure now (ties to the longer); the shortest when shorter than all.
uint16_t GetViscaShutterLevel(void)
{
    if (mode_is({AE_MODE_MANUAL, AE_MODE_SHUTTER_PRI})) return exposure.visca_shutter_level;
    const sns_result_s s = ae_sns();
    if (s.shutter_max <= exposure.shutter) return exposure.visca_shutter_level;  // no exposed line: keep the last
    const uint64_t x = static_cast<uint64_t>(s.frame_rate_now) * s.shutter_max / (s.shutter_max - exposure.shutter);
    const uint16_t *tab = g_uwShuStep[s.frame_rate % 25 == 0 ? 0 : 1];
    uint32_t level = kShutterLevels - 1;
    for (uint32_t l = 0; l < kShutterLevels; ++l) {
        if (tab[l] == x) {
            level = l;
            break;
        }
        if (tab[l] > x) {
            level = l > 0 && tab[l] - x < x - tab[l - 1] ? l : l > 0 ? l - 1 : 0;
            break;
        }
    }
    exposure.visca_shutter_level = static_cast<uint16_t>(level);
    return exposure.visca_shutter_level;
}

void SetViscaIrisLevel(uint32_t l)
{
    if (!mode_is({AE_MODE_IRIS_PRI, AE_MODE_MANUAL})) return;
    l = std::min(l, kIrisTop);
    exposure.visca_iris_level = static_cast<uint16_t>(l);
    const uint16_t v = iris_clamped(IrisValue[kIrisTop - l]);
    iris_set(v);
    exposure.iris = v;
}

uint16_t GetViscaIrisLevel(void)
{
    if (mode_is({AE_MODE_MANUAL, AE_MODE_IRIS_PRI})) return exposure.visca_iris_level;
    uint32_t idx = kIrisTop;
    for (uint32_t i = 0; i <= kIrisTop; ++i) {
        if (IrisValue[i] == exposure.iris) {
            idx = i;
            break;
        }
        if (IrisValue[i] > exposure.iris) {
            idx = i > 0 && IrisValue[i] - exposure.iris < exposure.iris - IrisValue[i - 1] ? i : i > 0 ? i - 1 : 0;
            break;
        }
    }
    const uint32_t level = kIrisTop - idx;
    exposure.visca_iris_level = static_cast<uint16_t>(level < 5 ? 0 : level);
    return exposure.visca_iris_level;
}

void SetViscaBrightLevel(uint32_t l)
{
    if (!mode_is({AE_MODE_BRIGHT})) return;
    l = std::min<uint32_t>(l, 31);
    const uint64_t gmax = ae_sns().gain_max;
    uint64_t g;
    if (!ae_iris_present()) {
        g = gmax * l / 31;
    } else {
        uint32_t iris;
        if (l > kIrisTop) {
            g = gmax * (l - 16) / 15;
            iris = 0;
        } else {
            g = gmax / 15;
            iris = IrisValue[kIrisTop - l];
        }
        exposure.iris = iris_clamped(iris);
        iris_set(exposure.iris);
    }
    gain_direct(static_cast<uint32_t>(std::min<uint64_t>(g, gmax)));
    exposure.visca_bright_level = static_cast<uint16_t>(l);
}

uint16_t GetViscaBrightLevel(void)
{
    if (mode_is({AE_MODE_BRIGHT})) return exposure.visca_bright_level;
    const uint64_t gmax = ae_sns().gain_max;
    if (!ae_iris_present()) {
        exposure.visca_bright_level = static_cast<uint16_t>(gmax ? 31 * exposure.gain / gmax : 0);
    } else if (exposure.gain == exposure.gain_min) {
        const uint32_t w18 = ae_word(AE_ATTR_IRIS_MAX);
        const int64_t v = w18 ? 17 - static_cast<int64_t>(17) * exposure.iris / w18 : 17;
        exposure.visca_bright_level = static_cast<uint16_t>(std::max<int64_t>(v, 0));
    } else {
        exposure.visca_bright_level = static_cast<uint16_t>(17 + (gmax ? 14 * exposure.gain / gmax : 0));
    }
    return exposure.visca_bright_level;
}

uint16_t ae_target_from_level(int64_t level)
{
    const int64_t v = std::max<int64_t>(level, 0) * target_base() >> 7;
    return static_cast<uint16_t>(std::min<int64_t>(v, 255));
}

void SetViscaExcompLevel(uint32_t l)
{
    exposure.expcomp_level = static_cast<uint16_t>(l);
    if (exposure.expcomp_mode == ONOFF_ON)
        exposure.target = ae_target_from_level(static_cast<int64_t>(ae_result.ae_target) + 8 * (static_cast<int64_t>(l) - 7));
}

uint16_t GetViscaExcompLevel(void)
{
    if (exposure.expcomp_mode == ONOFF_OFF) exposure.expcomp_level = 7;
    return exposure.expcomp_level;
}

void SetViscaExcompMode(uint32_t m)
{
    if (m == ONOFF_OFF) exposure.target = ae_target_from_level(ae_result.ae_target);
    exposure.expcomp_mode = m;
}

void qf_ae_parameter_init(void)
{
    SetExposureGain(exposure.gain_min);
    if (ae_iris_present()) SetExposureIris(exposure.iris_min);
    SetExposureShutter(exposure.shutter_min);
}

void SetViscaAutoSlowShutterLevel(uint32_t v) { exposure.auto_slow_shutter_level = static_cast<uint16_t>(v ? v : 1); }

void SetViscaSlowshutterLimitValue(uint32_t v)
{
    static const uint16_t thresholds[4] = {92, 80, 68, 56};
    exposure.slow_shutter_threshold = thresholds[std::min<uint32_t>(v, 3)];
}

void SetSlowShutterEnable(uint32_t v)
{
    exposure.slow_shutter_enable = v;
    if (v == ONOFF_OFF) frame_extension_set(0);
}

uint32_t GetSlowShutterEnable(void) { return exposure.slow_shutter_enable; }

void SetViscaExposureSpeed(uint32_t v)
{
    const uint32_t s = std::clamp<uint32_t>(v, 1, 7);
    const uint32_t f = 13 - s;
    auto scaled = [f](int w) { return static_cast<uint16_t>(std::min<uint64_t>(static_cast<uint64_t>(f) * ae_word(w) / 9, UINT16_MAX)); };
    exposure.gain_kp = scaled(AE_ATTR_GAIN_KP);
    exposure.gain_ki = scaled(AE_ATTR_GAIN_KI);
    exposure.gain_kd = scaled(AE_ATTR_GAIN_KD);
    exposure.shutter_kp = scaled(AE_ATTR_SHUTTER_KP);
    exposure.shutter_ki = scaled(AE_ATTR_SHUTTER_KI);
    exposure.shutter_kd = scaled(AE_ATTR_SHUTTER_KD);
    if (ae_iris_present()) {
        exposure.iris_kp = scaled(AE_ATTR_IRIS_KP);
        exposure.iris_ki = scaled(AE_ATTR_IRIS_KI);
        exposure.iris_kd = scaled(AE_ATTR_IRIS_KD);
    }
    ae_result.ae_speed = s;
}

void GetViscaExposureWeights(void)
{
    for (int k = 0; k < AE_BINS; k += 2)
        ae_result.metering_weights[k / 2] = (g_ucWeight[k] & 0x0F) << 4 | (g_ucWeight[k + 1] & 0x0F);
}

void SetViscaExposureWeights(const uint8_t b[8])
{
    for (int i = 0; i < 8; ++i) {
        g_ucWeight[2 * i] = b[i] >> 4;
        g_ucWeight[2 * i + 1] = b[i] & 0x0F;
    }
    std::puts("hello visca");
    GetViscaExposureWeights();
}

// Three straight segments: w0 at bin 0 to w1 at bin k1, to w2 at bin k2, to w3 at bin 15.
void TestWigthValue(uint32_t w0, uint32_t k1, uint32_t w1, uint32_t k2, uint32_t w2, uint32_t w3)
{
    k1 = std::min<uint32_t>(k1, 15);
    k2 = std::clamp<uint32_t>(k2, k1, 15);
    auto line = [](int64_t ka, int64_t wa, int64_t kb, int64_t wb, int64_t k) {
        return kb == ka ? wa : wa + (wb - wa) * (k - ka) / (kb - ka);
    };
    for (uint32_t k = 0; k < AE_BINS; ++k) {
        int64_t w = k <= k1 ? line(0, w0, k1, w1, k) : k <= k2 ? line(k1, w1, k2, w2, k) : line(k2, w2, 15, w3, k);
        g_ucWeight[k] = static_cast<uint32_t>(std::max<int64_t>(w, 0));
    }
    GetViscaExposureWeights();
}

void Init_ae(void)
{
    const sns_result_s s = ae_sns();
    SetGainMax(ae_word(AE_ATTR_GAIN_MAX));
    SetGainMin(ae_word(AE_ATTR_GAIN_MIN));
    SetExposureGain(exposure.gain_min);
    exposure.saved_gain = exposure.gain_min;

    SetShutterLimitLevel();
    SetExposureShutter(exposure.shutter_min);
    SetShutterLimitStep(static_cast<int64_t>(exposure.shutter_max) - ae_word(AE_ATTR_SHUTTER_STEP_DISTANCE));
    exposure.saved_shutter = exposure.shutter_min;

    SetSlowShutterEnable(ae_word(AE_ATTR_SLOW_SHUTTER));
    SetExposureWeight();
    SetGainLimitStep(ae_word(AE_ATTR_GAIN_LIMIT_STEP));
    SetSpotWeight(ae_word(AE_ATTR_SPOT_COLUMN), ae_word(AE_ATTR_SPOT_ROW));
    SetSpotExpoureMode(ae_word(AE_ATTR_SPOT_MODE));

    if (ae_iris_present()) {
        SetIrisMax(ae_word(AE_ATTR_IRIS_MAX));
        SetIrisMin(ae_word(AE_ATTR_IRIS_MIN));
        SetExposureIris(exposure.iris_min);
        exposure.saved_iris = exposure.iris_min;
        SetIrisLimitStep(static_cast<int64_t>(exposure.iris_max) - ae_word(AE_ATTR_IRIS_STEP_DISTANCE));
    }

    auto k = [](int w) { return static_cast<uint16_t>(std::min<uint32_t>(ae_word(w), UINT16_MAX)); };
    exposure.gain_kp = k(AE_ATTR_GAIN_KP), exposure.gain_ki = k(AE_ATTR_GAIN_KI), exposure.gain_kd = k(AE_ATTR_GAIN_KD);
    exposure.shutter_kp = k(AE_ATTR_SHUTTER_KP), exposure.shutter_ki = k(AE_ATTR_SHUTTER_KI),
    exposure.shutter_kd = k(AE_ATTR_SHUTTER_KD);
    if (ae_iris_present())
        exposure.iris_kp = k(AE_ATTR_IRIS_KP), exposure.iris_ki = k(AE_ATTR_IRIS_KI), exposure.iris_kd = k(AE_ATTR_IRIS_KD);

    exposure.last_exposure_mode = ae_word(AE_ATTR_MODE);
    SetExposureMode(ae_word(AE_ATTR_MODE));

    SetOffsetTargetGainLimit(ae_word(AE_ATTR_GAIN_OFFSET_HIGH), ae_word(AE_ATTR_GAIN_OFFSET_LOW), ae_word(AE_ATTR_GAIN_OFFSET_FACTOR));
    SetOffsetTargetShutterLimit(ae_word(AE_ATTR_SHUTTER_OFFSET_HIGH), ae_word(AE_ATTR_SHUTTER_OFFSET_LOW),
                                ae_word(AE_ATTR_SHUTTER_OFFSET_FACTOR));
    g_uiAeTartgetErr = ae_sat16(-static_cast<int64_t>(ae_word(AE_ATTR_DEAD_BAND)));
    exposure.slow_shutter_gain_margin = 32 * s.gain_max / 160;

    if (ae_word(AE_ATTR_IRIS_TABLE_MODE) == 1)
        for (uint32_t i = 0; i <= kIrisTop; ++i) IrisValue[i] = static_cast<uint16_t>(i * ae_word(AE_ATTR_IRIS_HW_MAX) / 17);

    ae_result.wdr_switch = s.wdr_switch;
    for (int b = 0; b < AE_BINS; ++b) g_ucWeight[b] = ae_word(AE_ATTR_BIN_WEIGHTS + b);
    ae_result.ae_speed = 4;
    GetViscaExposureWeights();

    wdr_init(ae_result.wdr_switch);
    ae_target_filter_reset(exposure.target);
}

bool ae_initialised;
bool ae_gain_limits_commanded, ae_shutter_limits_commanded, ae_iris_limits_commanded;
uint32_t ae_gain_floor_commanded;

ae_user_settings_s ae_user_settings_take(void)
{
    ae_user_settings_s k{};
    k.result = ae_result;
    std::copy(std::begin(g_ucWeight), std::end(g_ucWeight), k.weights);
    k.shutter_max = exposure.shutter_max, k.shutter_min = exposure.shutter_min;
    k.iris_max = exposure.iris_max, k.iris_min = exposure.iris_min;
    return k;
}

void ae_user_settings_apply(const ae_user_settings_s &k)
{
    const ae_result_s &r = k.result;
    // Spot metering where the host put it.
    SetSpotWeight(r.spot_x, r.spot_y);
    if (r.spot_mode) SetSpotExpoureMode(r.spot_mode);
    // Target level and compensation (AE init returned them to neutral).
    ae_result.ae_target = r.ae_target;
    if (exposure.expcomp_mode == ONOFF_ON)
        SetViscaExcompLevel(exposure.expcomp_level);
    else
        exposure.target = ae_target_from_level(r.ae_target);
    ae_target_filter_reset(exposure.target);
    if (r.ae_speed) SetViscaExposureSpeed(r.ae_speed);
    std::copy(std::begin(k.weights), std::end(k.weights), g_ucWeight);
    GetViscaExposureWeights();
    // Limits the host set, outside WDR (which fixes its own).
    if (ae_result.wdr_switch != 2) {
        if (r.gain_limit_level) SetViscaGainLimitLevel(r.gain_limit_level);
        if (ae_gain_limits_commanded) {
            SetGainMax(ae_gain_limit_effective);
            SetGainMin(ae_gain_floor_commanded);
        }
        if (ae_shutter_limits_commanded) {
            SetShutterMax(k.shutter_max);
            SetShutterMin(k.shutter_min);
            SetShutterLimitStep(static_cast<int64_t>(exposure.shutter_max) - ae_word(AE_ATTR_SHUTTER_STEP_DISTANCE));
        }
    }
    if (ae_iris_limits_commanded && ae_iris_present()) {
        SetIrisMax(k.iris_max);
        SetIrisMin(k.iris_min);
        SetIrisLimitStep(static_cast<int64_t>(exposure.iris_max) - ae_word(AE_ATTR_IRIS_STEP_DISTANCE));
    }
    // The levels of the fixed modes (each setter acts only in its modes).
    SetViscaShutterLevel(r.shutter_level);
    SetViscaGainLevel(r.gain_level);
    SetViscaIrisLevel(r.iris_level);
    SetViscaBrightLevel(r.bright_level);
}

// A new video format re-programmed the sensor: the exposure limits in lines follow the new frame
// timing, the exposure is kept inside them and handed to the sensor again.
void ae_video_format_changed(void)
{
    if (ae_result.wdr_switch == 2) {
        SetShutterMax(ae_word(AE_ATTR_WDR_SHUTTER));
        SetShutterMin(ae_word(AE_ATTR_WDR_SHUTTER));
    } else {
        SetShutterLimitLevel();
    }
    SetShutterLimitStep(static_cast<int64_t>(exposure.shutter_max) - ae_word(AE_ATTR_SHUTTER_STEP_DISTANCE));
    if (mode_is({AE_MODE_MANUAL, AE_MODE_SHUTTER_PRI})) {
        SetViscaShutterLevel(exposure.visca_shutter_level);
    } else {
        frame_extension_set(0);
        SetExposureShutter(exposure.shutter);
    }
    if (ae_sns_ctrl_func && ae_sns_ctrl_func->pfn_gain_set) ae_sns_ctrl_func->pfn_gain_set(exposure.gain);
}
