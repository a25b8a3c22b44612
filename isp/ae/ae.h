// The AE sub-block: the system's own exposure control, bound to the platform ISP as its exposure
// library. Shared by the AE's sources only; the rest of the system sees the entry table, the AE
// area of sys_result and the exposure query.
#pragma once

#include <cstdint>
#include <mutex>

#include "block_tables.h"
#include "isp_attr.h"
#include "isp_result.h"
#include "mpi/mpi_isp_ae.h"
#include "mpi/mpi_isp_exposure.h"
#include "value_sets.h"

// ---- the attribute slice, word by word ------------------------------------------------------
enum ae_attr_word : int {
    AE_ATTR_TARGET = 0,               // target base with WDR off (low byte)
    AE_ATTR_MODE = 1,                 // default exposure mode; rewritten by CAM_AE
    AE_ATTR_GAIN_KP = 2, AE_ATTR_GAIN_KI = 3, AE_ATTR_GAIN_KD = 4,
    AE_ATTR_SHUTTER_KP = 5, AE_ATTR_SHUTTER_KI = 6, AE_ATTR_SHUTTER_KD = 7,
    AE_ATTR_IRIS_KP = 8, AE_ATTR_IRIS_KI = 9, AE_ATTR_IRIS_KD = 10,
    AE_ATTR_TARGET_MODE = 11,         // 3: fixed target (no offsets, no filter)
    AE_ATTR_IRIS_PRESENT = 12,        // 2: a DC iris
    AE_ATTR_SLOW_SHUTTER = 13,        // default automatic slow shutter; rewritten by CAM_SlowShutter
    AE_ATTR_SHUTTER_KNEE = 14, AE_ATTR_SHUTTER_SLOPE = 15,
    AE_ATTR_IRIS_HW_MAX = 16, AE_ATTR_IRIS_HW_MIN = 17,
    AE_ATTR_IRIS_MAX = 18, AE_ATTR_IRIS_MIN = 19,  // 19 is also the wide-end iris minimum
    AE_ATTR_IRIS_TABLE_MODE = 20,     // 1: iris level table from word 16
    AE_ATTR_IRIS_KNEE = 21, AE_ATTR_IRIS_SLOPE = 22,
    AE_ATTR_GAIN_LIMIT_STEP = 23,
    AE_ATTR_SHUTTER_STEP_DISTANCE = 24,
    AE_ATTR_DEAD_BAND = 25,
    AE_ATTR_IRIS_MIN_TELE = 26,
    AE_ATTR_GAIN_MAX = 27, AE_ATTR_GAIN_MIN = 28,
    AE_ATTR_EXPOSURE_SHORTEST = 29, AE_ATTR_EXPOSURE_LONGEST = 30,  // 1/x s
    AE_ATTR_IRIS_STEP_DISTANCE = 31,
    AE_ATTR_IRIS_BEFORE_GAIN = 32,
    AE_ATTR_SPOT_MODE = 33, AE_ATTR_SPOT_COLUMN = 34, AE_ATTR_SPOT_ROW = 35,
    AE_ATTR_HLC = 36,                 // rewritten by the highlight-compensation extension
    AE_ATTR_GAIN_OFFSET_LOW = 37, AE_ATTR_GAIN_OFFSET_HIGH = 38, AE_ATTR_GAIN_OFFSET_FACTOR = 39,
    AE_ATTR_SHUTTER_OFFSET_LOW = 40, AE_ATTR_SHUTTER_OFFSET_HIGH = 41, AE_ATTR_SHUTTER_OFFSET_FACTOR = 42,
    AE_ATTR_BIN_WEIGHTS = 43,         // 43..58
    AE_ATTR_WDR_SHUTTER = 59,
    AE_ATTR_WDR_TARGET = 88,          // target base with WDR on (low byte)
};

// ---- value sets ---------------------------------------------------------------------------------
constexpr uint32_t AE_ACT_IRIS = 1, AE_ACT_SHUTTER = 2, AE_ACT_GAIN = 3, AE_ACT_NONE = 4;
constexpr uint32_t AE_STATE_ADJUSTING = 2, AE_STATE_STABLE = 3;
constexpr int AE_BINS = 16;

// ---- records ----------------------------------------------------------------------------------
// The AE's info: the SNS area (exposure limits and timing) and the AF area's zoom position.
struct ae_info_s {
    sns_result_s *sns_area;
    uint32_t *zoom_position;
};

// The exposure state. Gains in sensor gain units, shutters in lines not exposed, iris as a
// closing value 0 (open) .. 1000.
struct exposure_s {
    uint16_t gain, gain_min, gain_max;
    uint16_t gain_limit_step;
    uint16_t saved_gain;
    uint16_t gain_offset_low, gain_offset_high;
    uint16_t shutter_min, shutter_max, shutter;
    uint16_t shutter_limit_step;
    uint16_t saved_shutter;
    uint16_t shutter_offset_low, shutter_offset_high;
    uint16_t iris, iris_min, iris_max;
    uint16_t iris_limit_step;
    uint16_t saved_iris;
    uint32_t bins[AE_BINS];
    uint16_t brightness;
    uint16_t target;
    uint32_t exposure_mode, last_exposure_mode;
    uint32_t actuator;
    uint32_t auto_state;
    uint16_t gain_kp, gain_ki, gain_kd, shutter_kp, shutter_ki, shutter_kd, iris_kp, iris_ki, iris_kd;
    int16_t bright_error;
    int16_t last_bright_error, error_sum;
    uint32_t spot_mode;
    uint8_t spot_row, spot_column;
    uint16_t visca_gain_level, visca_gain_limit_level, visca_shutter_level, visca_iris_level;
    uint32_t slow_shutter_enable;
    uint16_t visca_bright_level, expcomp_level;
    uint32_t expcomp_mode;
    uint16_t slow_shutter_threshold;
    uint32_t slow_shutter_gain_margin;
    uint16_t auto_slow_shutter_level;
    uint16_t shutter_offset_factor, gain_offset_factor;
    uint8_t debug_display;
};

// ---- state ------------------------------------------------------------------------------------
extern ae_info_s ae_info;
extern ae_sns_ctrl_func_s *ae_sns_ctrl_func;  // the AE's own copy, made at the first init
extern ae_attr_s ae_attr;
extern ae_result_s ae_result;
extern exposure_s exposure;
extern uint32_t g_ucWeight[AE_BINS];
extern const uint8_t g_ucBright[AE_BINS], g_ucHLCBright[AE_BINS], g_ucBLCBright[AE_BINS];
extern int16_t g_wLastBright32;
extern int16_t g_uwUpFilterDataIn[2];
extern int32_t g_ulDownFilterDataIn;
extern uint8_t g_ucGainPidState;
extern int16_t g_uiAeTartgetErr;
extern uint16_t autoslowshutterdec;
extern uint32_t midexposureTime;

// One lock over the exposure state: the control step on the platform ISP thread, the run on the
// frame thread, the commands and the query. Never held across the iris drive (which the lens
// motor may hold up): the iris setter records the value and it is driven once the lock is let go.
class ae_lock_guard {
public:
    ae_lock_guard();
    ~ae_lock_guard();
    ae_lock_guard(const ae_lock_guard &) = delete;
    ae_lock_guard &operator=(const ae_lock_guard &) = delete;
};

// ---- helpers ----------------------------------------------------------------------------------
inline uint32_t ae_word(int w) { return ae_attr.au32Word[w]; }
bool ae_iris_present();
// A copy of the SNS area as published (zeros before the first init).
sns_result_s ae_sns();
int16_t ae_sat16(int64_t v);
uint16_t ae_clamp16(int64_t v, int64_t lo, int64_t hi);

// ---- gain tables and the ISO rule (binding) ----------------------------------------------------
uint32_t analog_gain(uint32_t index);   // analog_gain_table[index], index <= 300
uint32_t digital_gain(uint32_t index);  // digital_gain_table[index], index <= 420
// ISO of gain index i (total gain in tenths of a dB), in every exposure mode and at any shutter.
uint32_t ae_iso(uint32_t gain_index);
// Line time in us of the current frame (0 for a zero rate or frame length).
uint32_t ae_line_time_us(const sns_result_s &sns, bool wdr);

// ---- exposure state: setters and accessors (loop) ----------------------------------------------
void SetExposureGain(uint32_t g);
void SetGainMax(uint32_t g);
void SetGainMin(uint32_t g);
void SetGainLimitStep(uint32_t g);
void SetExposureShutter(uint32_t s);
// Hands the shutter to the sensor again when the last hand-over failed (once per frame).
void ae_shutter_resend(void);
void SetShutterMax(uint32_t s);
void SetShutterMin(uint32_t s);
void SetShutterLimitStep(int64_t s);
void SetExposureIris(uint32_t i);
void SetIrisMax(uint32_t i);
void SetIrisMin(uint32_t i);
void SetIrisLimitStep(int64_t i);
void iris_set(uint32_t i);
void SetExposureMode(uint32_t m);
uint32_t GetExposureMode(void);
void SetLastExposureMode(uint32_t m);
uint32_t GetLastExposureMode(void);
void SetSelSystem(uint32_t a);
uint32_t GetSelSystem(void);
void SetAutoAeState(uint32_t s);
uint32_t GetAutoAeState(void);
void SetExposuretTarget(uint32_t t);
uint32_t GetExposuretTarget(void);
void SetPixelBrightErr(int16_t e);
void SetPixelBrightLastErr(int16_t e);
int16_t GetPixelBrightLastErr(void);
uint16_t GetGainLimitStep(void);
uint16_t GetShutterLimitStep(void);
uint16_t GetIrisLimitStep(void);
void SetAeDebugDisplay(uint8_t d);
uint8_t GeTAeDebugDisplay(void);
uint32_t GetWindowHist(uint32_t k);
void SetOffsetTargetGainLimit(uint32_t high, uint32_t low, uint32_t factor);
void SetOffsetTargetShutterLimit(uint32_t high, uint32_t low, uint32_t factor);
void AeHLCEnable(uint32_t v);
void AeBLCEnable(uint32_t v);
void SetExposureWeight(void);
void SetSpotWeight(uint32_t column, uint32_t row);
void SetSpotExpoureMode(uint32_t m);

// ---- per-frame steps (metering, loop) ----------------------------------------------------------
uint16_t GetWindowsLight(void);
uint16_t GetFinalTargetValue(uint16_t target);
void ae_target_filter_reset(uint16_t target);
int16_t GetErrSum(int16_t e);
uint32_t GetAdjustModule(uint32_t value, uint32_t limit, uint32_t actuator, uint32_t direction);
void AE_ModularGet(void);
void AeAutoStateInit(void);
int16_t GetAePidValue(int16_t e, int16_t s, int16_t de, uint32_t actuator);
void AE_PidFunction(void);
void AutoSlowShutterFunction(void);
void ae_slow_shutter_counters_clear(void);
// The per-frame step of the platform's exposure library.
HI_S32 hi_ae_run(HI_S32 handle, const mpi_isp_ae_info_s *info, mpi_isp_ae_result_s *result, HI_S32 reserved);

// ---- levels, limits and init (levels) ----------------------------------------------------------
extern const uint16_t g_uwShuStep[2][22];
extern uint16_t IrisValue[18];
void SetShutterLimitLevel(void);
void SetViscaGainLevel(uint32_t l);
uint16_t GetViscaGainLevel(void);
void SetViscaGainLimitLevel(uint32_t l);
uint16_t GetViscaGainLimitLevel(void);
void SetViscaShutterLevel(uint32_t l);
uint16_t GetViscaShutterLevel(void);
void SetViscaIrisLevel(uint32_t l);
uint16_t GetViscaIrisLevel(void);
void SetViscaBrightLevel(uint32_t l);
uint16_t GetViscaBrightLevel(void);
void SetViscaExcompLevel(uint32_t l);
uint16_t GetViscaExcompLevel(void);
void SetViscaExcompMode(uint32_t m);
void qf_ae_parameter_init(void);
void SetViscaAutoSlowShutterLevel(uint32_t v);
void SetViscaSlowshutterLimitValue(uint32_t v);
void SetSlowShutterEnable(uint32_t v);
uint32_t GetSlowShutterEnable(void);
void SetViscaExposureSpeed(uint32_t v);
void SetViscaExposureWeights(const uint8_t b[8]);
void GetViscaExposureWeights(void);
void TestWigthValue(uint32_t w0, uint32_t k1, uint32_t w1, uint32_t k2, uint32_t w2, uint32_t w3);
// The target from a 0..255 target level (128 neutral) and the mode's base, at most 255.
uint16_t ae_target_from_level(int64_t level);
void Init_ae(void);
// What the host set that an AE init would otherwise reset: taken before a later init and put
// back after it (the WDR mode's own limits stay while WDR is on).
struct ae_user_settings_s {
    ae_result_s result;
    uint32_t weights[AE_BINS];
    uint16_t shutter_max, shutter_min, iris_max, iris_min;
};
extern bool ae_initialised;  // the first init has run
extern bool ae_gain_limits_commanded, ae_shutter_limits_commanded, ae_iris_limits_commanded;
extern uint32_t ae_gain_floor_commanded;
ae_user_settings_s ae_user_settings_take(void);
void ae_user_settings_apply(const ae_user_settings_s &kept);
// After a video-format change: limits from the new frame timing, exposure kept inside them.
void ae_video_format_changed(void);

// ---- commands (commands) -----------------------------------------------------------------------
int qf_ae_isp_register(void);
int qf_ae_isp_unregister(void);
int qf_ae_init(void *info, void *param, void *area);
int qf_ae_visca_ctrl(const uint8_t *cmd, uint32_t len, void *area);
int qf_ae_private_ctrl(const uint8_t *cmd, uint32_t len);
int qf_ae_fac_ctrl(const uint8_t *cmd, uint32_t len, uint32_t channel, void *area);
int qf_ae_run(void *info, void *area);
int qf_ae_attr_set(const void *slice);
int qf_ae_attr_get(void *dest);
void Ae_process(const uint8_t *cmd, uint32_t len);

// ---- WDR exposure (wdr) -------------------------------------------------------------------------
struct wdr_attr_s {
    uint16_t au16Word[12];  // 0: exposure ratio (x64), 8: shutter knee in WDR
};
extern wdr_attr_s wdr_attr;
extern uint16_t g_usShortShutter;
extern uint16_t gainmax_save;
extern uint32_t ae_gain_limit_effective;  // gain maximum of the last gain-limit command, 0 before one
constexpr uint32_t WDR_SHORT_BLOCK = 0x113A02C0, WDR_MID_BLOCK = 0x113A02B0;
int wdr_init(uint32_t wdr_switch);
void wdr_exposure_ratio_calc(uint32_t shutter);
void SetShortShutter(uint32_t s);
// WDR metering: the long frame's bins, highlights cleared in a mostly dark frame.
void wdr_bins_take(const uint32_t *hist);
void wdr_ctrl_function(uint32_t a, uint32_t b);
void wdr_ctrl_init(uint32_t block, uint32_t threshold, uint32_t second_threshold);
void wdr_exposure_ratio(uint32_t block, uint32_t ratio);
void wdr_err_set(uint32_t block, uint32_t level_high, uint32_t level_low, uint32_t limit);
void wdr_short_thresh(uint32_t block, uint32_t threshold);
void wdr_black_level(uint32_t reg, uint32_t level);
void wdr_black_level_init(uint32_t level);
void wdr_out_blacklevel_init(uint32_t level);
void wdr_input_mode(uint32_t mode);
void SetdenoiseParam(uint32_t strength);
void short_wdr_ctrl_init(void);
void short_wdr_exposure_ratio(uint32_t ratio);
void short_wdr_err_set(uint32_t high, uint32_t low, uint32_t limit);
void mid_wdr_ctrl_init(void);
void mid_wdr_exposure_ratio(uint32_t ratio);
void mid_wdr_err_set(uint32_t high, uint32_t low, uint32_t limit);
