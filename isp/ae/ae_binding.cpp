// The exposure control bound to the platform ISP as its exposure library "hisi_ae_lib": the
// callbacks, the per-frame step, the gain tables and ISO rule, and the exposure query that the
// other blocks read their ISO from.
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ae.h"
#include "sys_result.h"

ae_info_s ae_info;
ae_sns_ctrl_func_s *ae_sns_ctrl_func;
uint32_t midexposureTime;

namespace {

std::recursive_mutex &ae_mutex()
{
    // Never destroyed: the ISP threads run until the process ends.
    static std::recursive_mutex &m = *new std::recursive_mutex;
    return m;
}

thread_local int ae_lock_depth = 0;

// The iris value the control wants, and the one the drive last received.
std::atomic<int32_t> iris_wanted{-1};
std::atomic<int32_t> iris_driven{-1};
std::mutex &iris_drive_mutex()
{
    static std::mutex &m = *new std::mutex;
    return m;
}

// Hands the latest iris value to the drive, outside the exposure lock. Nobody waits for the
// drive: it pulses the lens chip and waits on the module's clock, and a thread blocked behind it
// (another block's exposure query, the ISP loop doing a stepped frame) would stall that clock.
// Whoever drives re-checks on letting go, so the drive ends on the last value asked for.
void iris_drive()
{
    for (;;) {
        const int32_t v = iris_wanted.load();
        if (v < 0 || v == iris_driven.load()) return;
        if (!iris_drive_mutex().try_lock()) return;  // the holder drives it
        const int32_t now = iris_wanted.load();
        if (now >= 0 && now != iris_driven.load()) {
            if (ae_sns_ctrl_func && ae_sns_ctrl_func->pfn_iris_set) ae_sns_ctrl_func->pfn_iris_set(static_cast<uint32_t>(now));
            iris_driven = now;
        }
        iris_drive_mutex().unlock();
    }
}

std::array<uint32_t, 301> make_table301()
{
    std::array<uint32_t, 301> t{};
    for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<uint32_t>(std::llround(1024.0 * std::pow(10.0, i / 200.0)));
    return t;
}

std::array<uint32_t, 421> make_table421()
{
    std::array<uint32_t, 421> t{};
    for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<uint32_t>(std::llround(1024.0 * std::pow(10.0, i / 200.0)));
    return t;
}

// 0 to 30 dB and 0 to 42 dB in steps of 0.1 dB, in units of 1/1024.
const std::array<uint32_t, 301> &analog_gain_table()
{
    static const std::array<uint32_t, 301> t = make_table301();
    return t;
}

const std::array<uint32_t, 421> &digital_gain_table()
{
    static const std::array<uint32_t, 421> t = make_table421();
    return t;
}

const bool tables_ready = (analog_gain_table(), digital_gain_table(), true);

HI_S32 hi_ae_init(HI_S32, const void *) { return 0; }
HI_S32 hi_ae_ctrl(HI_S32, HI_U32, void *) { return 0; }
HI_S32 hi_ae_exit(HI_S32) { return 0; }

// Exposed lines of the current frame: the frame length less the shutter, never negative.
uint32_t exposed_lines(uint32_t frame_lines, uint32_t shutter) { return frame_lines > shutter ? frame_lines - shutter : 0; }

// Lines of the WDR long frame: its line budget less the shutter and one line.
uint32_t wdr_long_lines(const sns_result_s &sns, uint32_t shutter)
{
    const uint32_t budget = sns.dol_timing[6];
    return budget > shutter + 1 ? budget - shutter - 1 : 0;
}

uint32_t gain_index() { return ae_sns().gain_unit * exposure.gain; }

}  // namespace

ae_lock_guard::ae_lock_guard()
{
    ae_mutex().lock();
    ++ae_lock_depth;
}

ae_lock_guard::~ae_lock_guard()
{
    --ae_lock_depth;
    ae_mutex().unlock();
    if (ae_lock_depth == 0) iris_drive();
}

void iris_set(uint32_t i)
{
    iris_wanted.store(static_cast<int32_t>(i & 0xFFFF));
    if (ae_lock_depth == 0) iris_drive();
}

// The attribute says the lens has a DC iris; without an iris drive in the table there is none to
// move.
bool ae_iris_present()
{
    return ae_word(AE_ATTR_IRIS_PRESENT) == 2 && ae_sns_ctrl_func && ae_sns_ctrl_func->pfn_iris_set;
}

sns_result_s ae_sns() { return sys_result_read(ae_info.sns_area); }

int16_t ae_sat16(int64_t v) { return static_cast<int16_t>(v > INT16_MAX ? INT16_MAX : v < INT16_MIN ? INT16_MIN : v); }

uint16_t ae_clamp16(int64_t v, int64_t lo, int64_t hi)
{
    if (v > hi) v = hi;
    if (v < lo) v = lo;
    if (v < 0) v = 0;
    if (v > UINT16_MAX) v = UINT16_MAX;
    return static_cast<uint16_t>(v);
}

uint32_t analog_gain(uint32_t index) { return analog_gain_table()[index > 300 ? 300 : index]; }
uint32_t digital_gain(uint32_t index) { return digital_gain_table()[index > 420 ? 420 : index]; }

// The ISO follows the sensor's gain whatever the exposure time: a gained-up picture is as noisy
// at a short exposure as at the longest, and the noise reduction and the colour cut that read
// the ISO must see it.
uint32_t ae_iso(uint32_t i)
{
    if (i < 300) return static_cast<uint32_t>((100ull * analog_gain(i)) >> 10);
    return static_cast<uint32_t>((100ull * analog_gain(300) * digital_gain(i - 300)) >> 20);
}

uint32_t ae_line_time_us(const sns_result_s &sns, bool wdr)
{
    // A WDR frame carries its sub-frames' lines: its line budget is the frame's line count.
    const uint32_t frame_lines = wdr && sns.dol_timing[6] ? sns.dol_timing[6] : sns.vmax_now;
    const uint64_t lines_per_s = static_cast<uint64_t>(sns.frame_rate_now) * frame_lines;
    return lines_per_s ? static_cast<uint32_t>(1000000 / lines_per_s) : 0;
}

HI_S32 HI_MPI_AE_Register(ISP_DEV dev, const mpi_alg_lib_s *lib)
{
    mpi_ae_register_s reg{};
    reg.stAeExpFunc = {hi_ae_init, hi_ae_run, hi_ae_ctrl, hi_ae_exit};
    HI_S32 r = HI_MPI_ISP_AELibRegCallBack(dev, lib, &reg);
    if (r != 0) std::printf("ae register failed ! \r\n");
    return r;
}

HI_S32 HI_MPI_AE_UnRegister(ISP_DEV dev, const mpi_alg_lib_s *lib)
{
    HI_S32 r = HI_MPI_ISP_AELibUnRegCallBack(dev, lib);
    if (r != 0) std::printf("**** [%s][%d] HI_MPI_AE_UnRegister failed !\n", __func__, __LINE__);
    return r;
}

HI_S32 HI_MPI_AE_SensorRegCallBack(ISP_DEV, const mpi_alg_lib_s *, HI_U32, const mpi_ae_sensor_register_s *) { return 0; }
HI_S32 HI_MPI_AE_SensorUnRegCallBack(ISP_DEV, const mpi_alg_lib_s *, HI_U32) { return 0; }
HI_S32 HI_MPI_ISP_SetExposureAttr(ISP_DEV, const mpi_isp_exposure_attr_s *) { return 0; }
HI_S32 HI_MPI_ISP_GetExposureAttr(ISP_DEV, mpi_isp_exposure_attr_s *) { return 0; }

HI_S32 hi_ae_run(HI_S32, const mpi_isp_ae_info_s *info, mpi_isp_ae_result_s *result, HI_S32)
{
    ae_lock_guard lk;
    std::memset(exposure.bins, 0, sizeof exposure.bins);
    const bool wdr = ae_result.wdr_switch == 2;
    const uint32_t *hist = info ? info->pu32Histogram : nullptr;
    const uint32_t entries = info ? info->u32HistEntries : 0;
    // A frame without its histogram is not metered: the exposure stays as it is.
    if (hist && entries >= (wdr ? 512u : 256u)) {
        if (!wdr) {
            for (int k = 0; k < AE_BINS; ++k) {
                uint64_t b = 0;
                for (int j = 0; j < 16; ++j) b += hist[16 * k + j];
                exposure.bins[k] = b > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(b);
            }
            exposure.brightness = GetWindowsLight();
            exposure.bright_error = ae_sat16(static_cast<int32_t>(exposure.brightness) - GetFinalTargetValue(exposure.target));
        } else {
            wdr_bins_take(hist);
            exposure.brightness = GetWindowsLight();
            exposure.bright_error = ae_sat16(static_cast<int32_t>(exposure.brightness) - exposure.target);
        }
        AE_PidFunction();
        AutoSlowShutterFunction();
        if (wdr) wdr_exposure_ratio_calc(exposure.shutter);
    }

    if (ae_sns_ctrl_func) {
        // The gain is handed again every frame so the sensor's conversion-gain select follows the
        // mode it was last programmed for, then the deferred gain registers are written.
        if (ae_sns_ctrl_func->pfn_gain_set) ae_sns_ctrl_func->pfn_gain_set(exposure.gain);
        if (ae_sns_ctrl_func->pfn_hlg_refresh) ae_sns_ctrl_func->pfn_hlg_refresh();
        ae_shutter_resend();
    }

    if (result) {
        const sns_result_s sns = ae_sns();
        const uint64_t t = ae_line_time_us(sns, wdr);
        std::memset(result->au32IntTime, 0, sizeof result->au32IntTime);
        if (!wdr) {
            result->au32IntTime[0] = static_cast<HI_U32>(t * exposed_lines(sns.vmax_now, exposure.shutter));
        } else {
            result->au32IntTime[0] = static_cast<HI_U32>(t * midexposureTime);
            result->au32IntTime[1] = static_cast<HI_U32>(t * wdr_long_lines(sns, exposure.shutter));
        }
        result->u32IspDgain = 256;
        result->u32Iso = ae_iso(sns.gain_unit * exposure.gain);
        result->u8AERunInterval = 1;
        std::memset(result->au32Reserved, 0, sizeof result->au32Reserved);
        for (auto &g : result->au32WbGain) g = 256;
        result->bChange = 1;
        static_assert(sizeof result->au8WeightTable == sizeof ae_result.zone_weights);
        std::memcpy(result->au8WeightTable, ae_result.zone_weights, sizeof result->au8WeightTable);
    }
    return 0;
}

HI_S32 HI_MPI_ISP_QueryExposureInfo(HI_S32, mpi_isp_exp_info_s *rec)
{
    if (!rec) return 0;
    ae_lock_guard lk;
    const sns_result_s sns = ae_sns();
    const bool wdr = ae_result.wdr_switch == 2;
    const uint64_t t = ae_line_time_us(sns, wdr);
    const uint32_t i = gain_index();
    const uint32_t lines = exposed_lines(sns.vmax_now, exposure.shutter);
    if (!wdr) {
        rec->u32ExpTime = static_cast<HI_U32>(t * lines);
    } else {
        rec->u32ExpTime = static_cast<HI_U32>(t * midexposureTime);
        rec->u32ShortExpTime = static_cast<HI_U32>(t * wdr_long_lines(sns, exposure.shutter));
    }
    rec->u32AGain = i < 300 ? analog_gain(i) : analog_gain(300);
    rec->u32DGain = i < 300 ? digital_gain(0) : digital_gain(i - 300);
    rec->u32ISPDGain = 1024;
    rec->u32Exposure = ((lines * rec->u32DGain) >> 10) * (rec->u32AGain >> 4);
    rec->bExposureIsMax = 1;
    rec->s16HistError = exposure.bright_error;
    rec->u8AveLum = static_cast<HI_U8>(exposure.brightness & 0xFF);
    rec->u32LinesPer500ms = static_cast<HI_U32>((static_cast<uint64_t>(sns.frame_rate_now) * sns.vmax_now) >> 1);
    rec->u32Reserved = 0;
    rec->u32Fps = sns.frame_rate_now * 100;
    rec->u32ISO = ae_iso(i);
    return 0;
}
