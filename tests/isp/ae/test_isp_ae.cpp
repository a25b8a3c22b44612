// The AE sub-block's rules, table by table, on a sensor area and actuator table of the test's
// own: gain tables and the ISO rule, the exposure query and the per-frame result record,
// metering, the target filter, the error sum, the actuator choice per mode, the PID step and its
// dither, the slow-shutter ladder, the level conversions, the commands, WDR and bad input.
#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "isp/ae/ae.h"
#include "isp/isp_block.h"
#include "qf_test.h"
#include "sim.h"
#include "sys_result.h"

namespace {

// ---- the sensor as the exposure sees it ---------------------------------------------------------
sns_result_s g_sns;
uint32_t g_zoom;
std::vector<std::string> g_calls;  // "gain 120", "shutter 500", "slow 1125", "iris 300", "refresh"
int32_t g_iris_driven = -1;

int fake_gain(uint32_t g) { return g_calls.push_back("gain " + std::to_string(g)), 0; }
int fake_shutter(uint32_t s) { return g_calls.push_back("shutter " + std::to_string(s)), 0; }
int fake_middle(uint32_t s) { return g_calls.push_back("middle " + std::to_string(s)), 0; }
int fake_short(uint32_t s) { return g_calls.push_back("short " + std::to_string(s)), 0; }
int fake_refresh() { return g_calls.push_back("refresh"), 0; }
int fake_iris(uint32_t i) { return g_iris_driven = static_cast<int32_t>(i), g_calls.push_back("iris " + std::to_string(i)), 0; }
// As the drivers do: the frame grows by the extra lines and the rate follows.
int fake_slow(uint32_t extra, void *area)
{
    g_calls.push_back("slow " + std::to_string(extra));
    const uint32_t v = g_sns.vmax_base + extra;
    if (v == g_sns.vmax_now) return 0;
    g_sns.vmax_now = v;
    g_sns.shutter_max = v;
    g_sns.frame_rate_now = v ? g_sns.vmax_base * (g_sns.frame_rate ? g_sns.frame_rate : 25) / v : 0;
    (void)area;
    return 0;
}

size_t count_calls(const std::string &prefix)
{
    return static_cast<size_t>(std::count_if(g_calls.begin(), g_calls.end(), [&](const std::string &c) { return c.rfind(prefix, 0) == 0; }));
}

// The IMX385 at 25 frames per second, linear.
sns_result_s sensor_25p()
{
    sns_result_s s{};
    s.frame_rate = 25;
    s.vmax_base = 1125;
    s.gain_max = 480;
    s.gain_min = 0;
    s.shutter_max = 1125;
    s.shutter_min = 0;
    s.sensor_type = 1;
    s.frame_rate_now = 25;
    s.vmax_now = 1125;
    s.gain_unit = 1;
    s.wdr_switch = 3;
    s.wdr_type = 1;
    s.dol_timing[6] = 1125;
    return s;
}

ae_attr_s test_attr()
{
    ae_attr_s a{};
    uint32_t *w = a.au32Word;
    w[0] = 110;
    w[1] = 0;
    w[2] = 100, w[3] = 400, w[4] = 0;
    w[5] = 12, w[6] = 100, w[7] = 0;
    w[8] = 100, w[9] = 400, w[10] = 0;
    w[11] = 3;  // fixed target unless a test says otherwise
    w[12] = 3;  // no iris unless a test says otherwise
    w[13] = 3;
    w[15] = 4;
    w[16] = 1000, w[17] = 0, w[18] = 900, w[19] = 0;
    w[21] = 500, w[22] = 4;
    w[23] = 0, w[24] = 0, w[25] = 4;
    w[27] = 480, w[28] = 0;
    w[29] = 10000, w[30] = 25;
    w[32] = 1;
    w[33] = 3, w[34] = 8, w[35] = 7;
    w[36] = 3;
    for (int k = 0; k < 16; ++k) w[43 + k] = 1;
    w[59] = 1000;
    w[88] = 100;
    return a;
}

class Ae : public ::testing::Test {
protected:
    void SetUp() override
    {
        qft::unit_root();
        g_sns = sensor_25p();
        g_zoom = 0;
        if (!ae_sns_ctrl_func) {
            // The AE keeps its own copy of the first table it is given.
            ae_sns_ctrl_func_s t = {fake_gain, fake_shutter, fake_middle, fake_short, fake_slow, fake_refresh, fake_iris};
            isp_ae_info_slice_s info{&g_sns, &g_zoom};
            ae_attr_s a = test_attr();
            qf_ae_attr_set(&a);
            qf_ae_init(&info, &t, nullptr);
        }
        init(test_attr());
    }

    // A fresh AE init with an attribute slice and a clean exposure state.
    void init(const ae_attr_s &a)
    {
        qf_ae_attr_set(&a);
        exposure = exposure_s{};
        exposure.expcomp_mode = 3;
        exposure.slow_shutter_threshold = 68;
        exposure.auto_slow_shutter_level = 3;
        ae_result = ae_result_s{};
        autoslowshutterdec = 0;
        ae_slow_shutter_counters_clear();
        ae_gain_limit_effective = ae_gain_floor_commanded = 0;
        ae_gain_limits_commanded = ae_shutter_limits_commanded = ae_iris_limits_commanded = false;
        ae_initialised = false;  // a first init: the attribute's settings
        isp_ae_info_slice_s info{&g_sns, &g_zoom};
        qf_ae_init(&info, nullptr, nullptr);
        g_calls.clear();
    }

    ae_attr_s attr_with(std::initializer_list<std::pair<int, uint32_t>> words)
    {
        ae_attr_s a = test_attr();
        for (auto [w, v] : words) a.au32Word[w] = v;
        return a;
    }

    // One frame of the platform ISP with a histogram of `n` counts at one value.
    static void frame_at(uint8_t value, uint32_t n = 60000, mpi_isp_ae_result_s *out = nullptr)
    {
        static std::array<uint32_t, 1024> hist;
        hist.fill(0);
        hist[value] = n;
        mpi_isp_ae_info_s info{};
        info.pu32Histogram = hist.data();
        info.u32HistEntries = 1024;
        mpi_isp_ae_result_s r{};
        hi_ae_run(0, &info, out ? out : &r, 0);
    }
};

// ---- gain tables and the ISO rule --------------------------------------------------------------

TEST_F(Ae, GainTablesAreTenthsOfADecibel)
{
    const std::pair<uint32_t, uint32_t> analog[] = {{0, 1024}, {1, 1036}, {60, 2043}, {120, 4077}, {200, 10240}, {300, 32382}};
    for (auto [i, v] : analog) EXPECT_EQ(analog_gain(i), v) << i;
    EXPECT_EQ(digital_gain(0), 1024u);
    EXPECT_EQ(digital_gain(420), 128914u);
}

struct IsoCase {
    uint32_t index;
    uint32_t iso;
};

// The ISO is the sensor's total gain, whatever the exposure time (a short exposure at 25.6 dB is
// as noisy as a long one).
TEST_F(Ae, IsoFollowsTheGain)
{
    const IsoCase cases[] = {
        {0, 100},      {60, 199},     {120, 398},    {200, 1000},   {256, 1905},   {299, 3126},
        {300, 3162},   {384, 8316},   {480, 25119},  {720, 398110}, {721, 398110}, {2000, 398110},
    };
    for (const auto &c : cases) EXPECT_EQ(ae_iso(c.index), c.iso) << c.index;
}

// ---- the exposure query -------------------------------------------------------------------------

TEST_F(Ae, QueryBeforeTheFirstFrameReportsTheInitExposure)
{
    mpi_isp_exp_info_s q{};
    std::memset(&q, 0xAB, sizeof q);
    ASSERT_EQ(HI_MPI_ISP_QueryExposureInfo(0, &q), 0);
    EXPECT_EQ(q.s16HistError, 0);
    EXPECT_EQ(q.u32ISO, 100u);
    EXPECT_EQ(q.u32ExpTime, 35u * 1125) << "longest exposure, line time 35 us";
    EXPECT_EQ(q.u32ShortExpTime, 0xABABABABu) << "left as the caller had it outside WDR";
    EXPECT_EQ(q.u32Reserved, 0u);
}

TEST_F(Ae, QueryFieldsInRecordOrder)
{
    SetExposureGain(120);
    mpi_isp_exp_info_s q{};
    std::memset(&q, 0xCD, sizeof q);
    exposure.brightness = 0x1F3;
    exposure.bright_error = -17;
    ASSERT_EQ(HI_MPI_ISP_QueryExposureInfo(0, &q), 0);
    EXPECT_EQ(q.u32ExpTime, 35u * 1125);
    EXPECT_EQ(q.u32AGain, 4077u);
    EXPECT_EQ(q.u32DGain, 1024u);
    EXPECT_EQ(q.u32ISPDGain, 1024u);
    EXPECT_EQ(q.u32Exposure, ((1125u * 1024) >> 10) * (4077u >> 4));
    EXPECT_EQ(q.bExposureIsMax, 1u);
    EXPECT_EQ(q.s16HistError, -17);
    EXPECT_EQ(q.u8AveLum, 0xF3);
    EXPECT_EQ(q.u32LinesPer500ms, 25u * 1125 / 2);
    EXPECT_EQ(q.u32Fps, 2500u);
    EXPECT_EQ(q.u32ISO, 398u) << "the ISO follows the gain";
    EXPECT_EQ(q.au32Reserved[0], 0xCDCDCDCDu);

    SetExposureShutter(500);
    ASSERT_EQ(HI_MPI_ISP_QueryExposureInfo(0, &q), 0);
    EXPECT_EQ(q.u32ISO, 398u) << "shorter than the longest: the same gain, the same ISO";
    EXPECT_EQ(q.u32ExpTime, 35u * 625);

    SetExposureGain(480);
    ASSERT_EQ(HI_MPI_ISP_QueryExposureInfo(0, &q), 0);
    EXPECT_EQ(q.u32AGain, 32382u);
    EXPECT_EQ(q.u32DGain, digital_gain(180));
    EXPECT_EQ(q.u32ISO, 25119u);
}

TEST_F(Ae, QueryAndResultWithAZeroRateOrFrameLength)
{
    for (auto zero : {&sns_result_s::frame_rate_now, &sns_result_s::vmax_now}) {
        g_sns = sensor_25p();
        g_sns.*zero = 0;
        if (zero == &sns_result_s::vmax_now) g_sns.vmax_base = 0;
        mpi_isp_exp_info_s q{};
        ASSERT_EQ(HI_MPI_ISP_QueryExposureInfo(0, &q), 0);
        EXPECT_EQ(q.u32ExpTime, 0u);
        mpi_isp_ae_result_s r{};
        frame_at(100, 60000, &r);
        EXPECT_EQ(r.au32IntTime[0], 0u);
    }
}

TEST_F(Ae, PerFrameResultRecord)
{
    SetExposureShutter(125);
    mpi_isp_ae_result_s r{};
    std::memset(&r, 0x5A, sizeof r);
    frame_at(100, 60000, &r);
    EXPECT_EQ(r.au32IntTime[0], 35u * (1125 - exposure.shutter));
    EXPECT_EQ(r.au32IntTime[1], 0u);
    EXPECT_EQ(r.au32IntTime[2], 0u);
    EXPECT_EQ(r.u32IspDgain, 256u);
    EXPECT_EQ(r.u32Iso, ae_iso(exposure.gain));
    EXPECT_EQ(r.u8AERunInterval, 1);
    for (uint32_t w : r.au32Reserved) EXPECT_EQ(w, 0u);
    for (uint32_t g : r.au32WbGain) EXPECT_EQ(g, 256u);
    EXPECT_EQ(r.bChange, 1u);
    EXPECT_EQ(r.u32Reserved, 0x5A5A5A5Au) << "left as the platform passed it";
    EXPECT_EQ(std::memcmp(r.au8WeightTable, ae_result.zone_weights, sizeof r.au8WeightTable), 0);
    EXPECT_EQ(g_calls.back(), "refresh") << "the deferred gain registers are written last";
    EXPECT_EQ(g_calls[g_calls.size() - 2], "gain " + std::to_string(exposure.gain)) << "after the gain is handed again";
}

// ---- metering ------------------------------------------------------------------------------------

struct MeterCase {
    const char *name;
    std::vector<std::pair<int, uint32_t>> bins;  // bin, count
    std::vector<std::pair<int, uint32_t>> weights;
    uint32_t hlc, blc, wdr;
    uint16_t brightness;
};

TEST_F(Ae, MeteringWeighsTheBinLevels)
{
    const MeterCase cases[] = {
        {"empty", {}, {}, 3, 3, 3, 0},
        {"flat in bin 6", {{6, 1000}}, {}, 3, 3, 3, 111},  // 112 x 756 / 757
        {"all saturated", {{15, 60000}}, {}, 3, 3, 3, 254},
        {"black and white", {{0, 100}, {15, 100}}, {}, 3, 3, 3, 134},
        {"white weighted out", {{0, 100}, {15, 100}}, {{15, 0}}, 3, 3, 3, 15},
        {"white counts three times", {{0, 100}, {15, 100}}, {{15, 3}}, 3, 3, 3, 194},
        {"knee at 600", {{0, 600}, {15, 500}}, {}, 3, 3, 3, 129},     // 556 counted
        {"knee at 1500", {{0, 1500}, {15, 500}}, {}, 3, 3, 3, 102},   // 887
        {"knee at 3000", {{0, 3000}, {15, 500}}, {}, 3, 3, 3, 88},    // 1143
        {"knee at 10000", {{0, 10000}, {15, 500}}, {}, 3, 3, 3, 71},  // 1649
        {"highlight compensation", {{0, 100}}, {}, 2, 3, 3, 39},
        {"backlight compensation", {{2, 100}}, {}, 3, 2, 3, 11},
        {"highlight wins", {{0, 100}}, {}, 2, 2, 3, 39},
        {"WDR ignores the weights", {{0, 100}, {15, 100}}, {{15, 0}}, 3, 3, 2, 134},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (auto &w : g_ucWeight) w = 1;
        for (auto [k, w] : c.weights) g_ucWeight[k] = w;
        std::memset(exposure.bins, 0, sizeof exposure.bins);
        for (auto [k, n] : c.bins) exposure.bins[k] = n;
        ae_attr.au32Word[AE_ATTR_HLC] = c.hlc;
        ae_result.blc = static_cast<uint8_t>(c.blc);
        ae_result.wdr_switch = c.wdr;
        EXPECT_EQ(GetWindowsLight(), c.brightness);
        EXPECT_EQ(ae_result.brightness, c.brightness);
    }
}

TEST_F(Ae, FrameBinsSumSixteenEntriesEach)
{
    std::array<uint32_t, 1024> hist{};
    for (int i = 0; i < 256; ++i) hist[i] = static_cast<uint32_t>(i);
    mpi_isp_ae_info_s info{};
    info.pu32Histogram = hist.data();
    info.u32HistEntries = 1024;
    hi_ae_run(0, &info, nullptr, 0);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(GetWindowHist(k), static_cast<uint32_t>(16 * 16 * k + 120)) << k;
    EXPECT_EQ(GetWindowHist(99), GetWindowHist(15));
}

// ---- target ----------------------------------------------------------------------------------------

TEST_F(Ae, FixedTargetIsNotFiltered)
{
    for (uint16_t t : {0, 1, 110, 255}) EXPECT_EQ(GetFinalTargetValue(t), t);
}

TEST_F(Ae, TargetFilterFollowsASteadyTargetAndSettlesAStepInsideTheRange)
{
    init(attr_with({{AE_ATTR_TARGET_MODE, 0}}));
    for (int i = 0; i < 50; ++i) ASSERT_EQ(GetFinalTargetValue(110), 110) << "no start-up swing, frame " << i;
    // A large step up and down: the filter never leaves 0..255 and settles within ten frames.
    for (uint16_t t : {250, 20, 128}) {
        std::vector<int> seq;
        for (int i = 0; i < 40; ++i) seq.push_back(GetFinalTargetValue(t));
        for (int v : seq) {
            EXPECT_GE(v, 0);
            EXPECT_LE(v, 255);
        }
        for (size_t i = 10; i < seq.size(); ++i) EXPECT_NEAR(seq[i], t, 2) << "target " << t << " frame " << i;
    }
}

TEST_F(Ae, TargetOffsetsLowerItWithGainAndRaiseItWithShutter)
{
    init(attr_with({{AE_ATTR_TARGET_MODE, 0}, {AE_ATTR_GAIN_OFFSET_LOW, 100}, {AE_ATTR_GAIN_OFFSET_HIGH, 300},
                    {AE_ATTR_GAIN_OFFSET_FACTOR, 40}, {AE_ATTR_SHUTTER_OFFSET_LOW, 500}, {AE_ATTR_SHUTTER_OFFSET_HIGH, 1000},
                    {AE_ATTR_SHUTTER_OFFSET_FACTOR, 20}}));
    auto settle = [] {
        int v = 0;
        for (int i = 0; i < 1000; ++i) v = GetFinalTargetValue(110);
        return v;
    };
    SetExposureGain(200);  // half-way: 20 down
    EXPECT_NEAR(settle(), 90, 1);
    SetExposureGain(480);  // past the span: the whole factor
    EXPECT_NEAR(settle(), 70, 1);
    SetExposureGain(0);
    SetExposureShutter(1000);
    EXPECT_NEAR(settle(), 130, 1);
    // Offsets beyond the range are held to it.
    init(attr_with({{AE_ATTR_TARGET_MODE, 0}, {AE_ATTR_GAIN_OFFSET_LOW, 0}, {AE_ATTR_GAIN_OFFSET_HIGH, 10}, {AE_ATTR_GAIN_OFFSET_FACTOR, 255}}));
    SetExposureGain(480);
    int v = 0;
    for (int i = 0; i < 1000; ++i) {
        v = GetFinalTargetValue(110);
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 255);
    }
    EXPECT_LE(v, 1);
}

// ---- error sum --------------------------------------------------------------------------------------

struct SumCase {
    int16_t last, e;
    uint32_t actuator;
    int16_t before, after, returned;
};

TEST_F(Ae, ErrorSum)
{
    const SumCase cases[] = {
        {10, 20, AE_ACT_GAIN, 100, 120, 30},    // same sign: added, /4 up to 32
        {10, 10, AE_ACT_GAIN, 100, 110, 13},    // /8 up to 16
        {10, 40, AE_ACT_GAIN, 100, 140, 140},   // whole beyond 32
        {-10, 20, AE_ACT_GAIN, 100, 0, 0},      // sign change
        {0, 20, AE_ACT_GAIN, 100, 0, 0},        // last 0
        {10, 1, AE_ACT_GAIN, 100, 0, 0},        // -1..1
        {-10, -1, AE_ACT_GAIN, 100, 0, 0},
        {10, 20, AE_ACT_NONE, 100, 0, 0},       // nothing to move
        {50, 100, AE_ACT_SHUTTER, 1000, 1024, 1024},    // held to +-1024
        {-50, -100, AE_ACT_SHUTTER, -1000, -1024, -1024},
        {-10, -20, AE_ACT_IRIS, -5, -25, -6},   // toward zero
    };
    for (const auto &c : cases) {
        exposure.last_bright_error = c.last;
        exposure.actuator = c.actuator;
        exposure.error_sum = c.before;
        EXPECT_EQ(GetErrSum(c.e), c.returned) << c.last << " " << c.e;
        EXPECT_EQ(exposure.error_sum, c.after) << c.last << " " << c.e;
    }
}

// ---- actuator choice -----------------------------------------------------------------------------------

struct ChoiceCase {
    const char *name;
    uint32_t mode;
    int16_t e;
    uint16_t gain, shutter, iris;
    bool iris_present;
    uint32_t iris_first;  // word 32
    uint32_t actuator;
};

TEST_F(Ae, ActuatorChoicePerMode)
{
    // Limits: gain 0..480 (limit step 200), shutter 0..1121 (limit step 1000), iris 0..900 (limit step 800).
    const ChoiceCase cases[] = {
        {"auto dark, short exposure: lengthen", 0, -20, 0, 500, 0, false, 0, AE_ACT_SHUTTER},
        {"auto dark, past the step, gain below its step", 0, -20, 100, 1050, 0, false, 0, AE_ACT_GAIN},
        {"auto dark, past the step, gain at its step", 0, -20, 200, 1050, 0, false, 0, AE_ACT_SHUTTER},
        {"auto dark, past the step, iris first", 0, -20, 100, 1050, 850, true, 1, AE_ACT_IRIS},
        {"auto dark, past the step, iris at its step", 0, -20, 100, 1050, 800, true, 1, AE_ACT_SHUTTER},
        {"auto dark, longest: iris", 0, -20, 100, 0, 300, true, 1, AE_ACT_IRIS},
        {"auto dark, longest, iris open: gain", 0, -20, 100, 0, 0, true, 1, AE_ACT_GAIN},
        {"auto dark, everything used", 0, -20, 480, 0, 0, true, 1, AE_ACT_NONE},
        {"auto bright: gain first", 0, 20, 100, 500, 300, true, 1, AE_ACT_GAIN},
        {"auto bright: then iris", 0, 20, 0, 500, 300, true, 1, AE_ACT_IRIS},
        {"auto bright: then shutter", 0, 20, 0, 500, 900, true, 1, AE_ACT_SHUTTER},
        {"auto bright: nothing left", 0, 20, 0, 1121, 900, true, 1, AE_ACT_NONE},
        {"auto bright, no iris: shutter", 0, 20, 0, 500, 0, false, 1, AE_ACT_SHUTTER},
        {"auto on target", 0, 0, 100, 500, 300, true, 1, AE_ACT_NONE},
        {"shutter priority dark: iris", 10, -20, 100, 500, 300, true, 1, AE_ACT_IRIS},
        {"shutter priority dark: gain", 10, -20, 100, 500, 0, true, 1, AE_ACT_GAIN},
        {"shutter priority bright: gain", 10, 20, 100, 500, 0, true, 1, AE_ACT_GAIN},
        {"shutter priority bright: iris", 10, 20, 0, 500, 0, true, 1, AE_ACT_IRIS},
        {"shutter priority bright, no iris", 10, 20, 0, 500, 0, false, 1, AE_ACT_NONE},
        {"iris priority dark: shutter", 11, -20, 100, 500, 300, true, 1, AE_ACT_SHUTTER},
        {"iris priority dark: gain", 11, -20, 100, 0, 300, true, 1, AE_ACT_GAIN},
        {"iris priority bright: shutter", 11, 20, 0, 500, 300, true, 1, AE_ACT_SHUTTER},
        {"gain priority dark: iris", 5, -20, 100, 500, 300, true, 1, AE_ACT_IRIS},
        {"gain priority dark: shutter", 5, -20, 100, 500, 0, true, 1, AE_ACT_SHUTTER},
        {"gain priority bright: shutter", 5, 20, 100, 500, 0, true, 1, AE_ACT_SHUTTER},
        {"gain priority bright: iris", 5, 20, 100, 1121, 0, true, 1, AE_ACT_IRIS},
        {"manual", 3, -20, 100, 500, 300, true, 1, AE_ACT_NONE},
        {"bright mode", 13, 20, 100, 500, 300, true, 1, AE_ACT_NONE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        init(attr_with({{AE_ATTR_IRIS_PRESENT, c.iris_present ? 2u : 3u}, {AE_ATTR_IRIS_BEFORE_GAIN, c.iris_first},
                        {AE_ATTR_GAIN_LIMIT_STEP, 200}, {AE_ATTR_SHUTTER_STEP_DISTANCE, 121}, {AE_ATTR_IRIS_STEP_DISTANCE, 100},
                        {AE_ATTR_MODE, c.mode}}));
        exposure.gain = c.gain;
        exposure.shutter = c.shutter;
        exposure.iris = c.iris;
        exposure.bright_error = c.e;
        AE_ModularGet();
        EXPECT_EQ(exposure.actuator, c.actuator);
    }
}

TEST_F(Ae, BackToFullAutoRestoresTheSavedExposure)
{
    SetExposureGain(150);
    SetExposureShutter(600);
    SetExposureMode(AE_MODE_MANUAL);
    SetExposureGain(300);
    SetExposureShutter(100);
    SetExposureMode(AE_MODE_AUTO);
    exposure.bright_error = 0;
    AE_ModularGet();
    EXPECT_EQ(exposure.gain, 150);
    EXPECT_EQ(exposure.shutter, 600);
    EXPECT_EQ(exposure.last_exposure_mode, AE_MODE_AUTO);
}

// Mode commands between two frames: full auto's first frame still takes back the positions it
// left, however often the mode was set and through whichever modes it went.
TEST_F(Ae, BackToFullAutoBetweenTwoFramesRestoresTheSavedExposure)
{
    struct Case {
        const char *name;
        std::vector<uint32_t> modes;  // after manual, before the next frame
    };
    const Case cases[] = {
        {"once", {AE_MODE_AUTO}},
        {"twice", {AE_MODE_AUTO, AE_MODE_AUTO}},
        {"through manual again", {AE_MODE_AUTO, AE_MODE_MANUAL, AE_MODE_AUTO}},
        {"through shutter priority", {AE_MODE_AUTO, AE_MODE_SHUTTER_PRI, AE_MODE_AUTO, AE_MODE_AUTO}},
        {"manual repeated first", {AE_MODE_MANUAL, AE_MODE_AUTO}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetExposureMode(AE_MODE_AUTO);
        exposure.bright_error = 0;
        AE_ModularGet();
        SetExposureGain(150);
        SetExposureShutter(600);
        SetExposureMode(AE_MODE_MANUAL);
        SetExposureGain(300);
        SetExposureShutter(100);
        for (uint32_t m : c.modes) SetExposureMode(m);
        AE_ModularGet();
        EXPECT_EQ(exposure.gain, 150);
        EXPECT_EQ(exposure.shutter, 600);
        EXPECT_EQ(exposure.last_exposure_mode, AE_MODE_AUTO);
    }
}

TEST_F(Ae, IrisMinimumRisesWithTheZoom)
{
    init(attr_with({{AE_ATTR_IRIS_PRESENT, 2}, {AE_ATTR_IRIS_MIN, 100}, {AE_ATTR_IRIS_MIN_TELE, 500}}));
    g_zoom = 0x2000;  // half-way
    exposure.bright_error = -10;
    AE_ModularGet();
    EXPECT_EQ(exposure.iris_min, 300);
    EXPECT_EQ(exposure.iris, 300) << "the iris moved inside the new limit";
    g_calls.clear();
    AE_ModularGet();
    EXPECT_EQ(count_calls("iris"), 0u) << "the drive is not asked again for the same value";
}

// The drive pulses the lens chip and waits on the module's clock: a second caller (another
// block's exposure query) never waits behind a drive under way; the driving thread takes the
// newer value on, so the drive ends on the last one asked for.
TEST_F(Ae, IrisCallerNeverWaitsForADriveUnderWay)
{
    static std::mutex mu;
    static std::condition_variable cv;
    static bool inside, release;
    static std::vector<uint32_t> driven;
    inside = release = false;
    driven.clear();
    auto slow_iris = [](uint32_t i) -> int {
        std::unique_lock lk(mu);
        driven.push_back(i);
        inside = true;
        cv.notify_all();
        if (driven.size() == 1) cv.wait(lk, [] { return release; });
        return 0;
    };
    ASSERT_NE(ae_sns_ctrl_func, nullptr);
    const auto saved = ae_sns_ctrl_func->pfn_iris_set;
    ae_sns_ctrl_func->pfn_iris_set = slow_iris;

    std::thread first([] { iris_set(701); });
    {
        std::unique_lock lk(mu);
        ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(10), [] { return inside; }));
    }
    auto second = std::async(std::launch::async, [] { iris_set(702); });
    const bool returned = second.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    {
        std::lock_guard lk(mu);
        release = true;
    }
    cv.notify_all();
    first.join();
    second.wait();
    ae_sns_ctrl_func->pfn_iris_set = saved;
    EXPECT_TRUE(returned) << "the second caller waited for the first one's drive";
    EXPECT_EQ(driven, (std::vector<uint32_t>{701, 702}));
}

// ---- the PID step ------------------------------------------------------------------------------------

TEST_F(Ae, PidStepPerActuator)
{
    exposure.gain_kp = 100, exposure.gain_ki = 400, exposure.gain_kd = 50;
    exposure.bright_error = 20;
    EXPECT_EQ(GetAePidValue(20, 40, 10, AE_ACT_GAIN), 20 + 1 + 20);

    // The shutter's coefficients grow past the knee (495): 12 + 4 x 405 / 12 = 147.
    exposure.shutter_kp = 12, exposure.shutter_ki = 0, exposure.shutter_kd = 0;
    exposure.shutter = 400;
    EXPECT_EQ(GetAePidValue(-36, 0, 0, AE_ACT_SHUTTER), -300);
    exposure.shutter = 900;
    EXPECT_EQ(GetAePidValue(-36, 0, 0, AE_ACT_SHUTTER), -3600 / 147);

    // The integral is held to one count near the shutter maximum.
    exposure.shutter_ki = 10;
    exposure.shutter = exposure.shutter_max - 10;
    const int16_t near_max = GetAePidValue(0 + 5, 1000, 0, AE_ACT_SHUTTER);
    const int16_t p_only = static_cast<int16_t>(500 / (12 + 4 * (exposure.shutter_max - 10 - 495) / 12));
    EXPECT_EQ(near_max, p_only + 1);

    init(attr_with({{AE_ATTR_IRIS_PRESENT, 2}}));
    exposure.iris_kp = 100, exposure.iris_ki = 0, exposure.iris_kd = 0;
    exposure.iris = 200;
    EXPECT_EQ(GetAePidValue(30, 0, 0, AE_ACT_IRIS), 30);
}

TEST_F(Ae, PidStepNeverTurnsAroundOnSmallCoefficients)
{
    exposure.gain_kp = 1, exposure.gain_ki = 1, exposure.gain_kd = 0;
    EXPECT_EQ(GetAePidValue(255, 1024, 0, AE_ACT_GAIN), 32767) << "25500 + 10240 saturates, it does not wrap negative";
    EXPECT_EQ(GetAePidValue(-255, -1024, 0, AE_ACT_GAIN), -32768);
    // A steep schedule saturates the coefficient instead of wrapping it to a tiny divisor.
    init(attr_with({{AE_ATTR_SHUTTER_SLOPE, 0xFFFFFFF}}));
    exposure.shutter_kp = 1;
    exposure.shutter = 1100;
    const int16_t step = GetAePidValue(100, 0, 0, AE_ACT_SHUTTER);
    EXPECT_GE(step, 0) << "divisor 65535: at most the dither's count";
    EXPECT_LE(step, 1);
}

// An error held at +3 with a dead band of 2, a tolerance of 0 and all coefficients 400: P, I and
// D are 0 and the actuator moves one count every second frame (until the error sum makes the
// integral count, after about a hundred frames).
TEST_F(Ae, DitherMovesOneCountEverySecondFrame)
{
    init(attr_with({{AE_ATTR_DEAD_BAND, 2}, {AE_ATTR_GAIN_KP, 400}, {AE_ATTR_GAIN_KI, 400}, {AE_ATTR_GAIN_KD, 400}}));
    SetExposureGain(300);
    std::vector<int> gains;
    for (int f = 0; f < 60; ++f) {
        exposure.bright_error = 3;
        AE_PidFunction();
        gains.push_back(exposure.gain);
    }
    for (size_t f = 2; f < gains.size(); ++f) {
        EXPECT_EQ(gains[f - 2] - gains[f], 1) << "frame " << f;
    }
}

TEST_F(Ae, ControlStepAppliesTheStepToTheChosenActuator)
{
    exposure.gain_kp = 10;
    SetExposureGain(100);
    exposure.bright_error = -30;  // too dark, at the longest exposure: gain up by 300 / 10 x 10
    exposure.last_bright_error = -30;
    AE_PidFunction();
    EXPECT_EQ(exposure.actuator, AE_ACT_GAIN);
    EXPECT_GT(exposure.gain, 100);
    EXPECT_EQ(exposure.auto_state, AE_STATE_ADJUSTING);

    // A step larger than the gain gives the minimum, never a wrapped value.
    exposure.bright_error = 200;
    exposure.last_bright_error = 200;
    exposure.gain_kp = 1;
    AE_PidFunction();
    EXPECT_EQ(exposure.gain, 0);

    // Inside the dead band nothing is attempted and the state is stable.
    exposure.bright_error = 3;
    const uint16_t g = exposure.gain, sh = exposure.shutter;
    AE_PidFunction();
    EXPECT_EQ(exposure.auto_state, AE_STATE_STABLE);
    EXPECT_EQ(exposure.gain, g);
    EXPECT_EQ(exposure.shutter, sh);
}

TEST_F(Ae, StableStateHoldsInsideTheToleranceEvenBeyondTheDeadBand)
{
    ae_result.ae_tolerance = 10;
    exposure.auto_state = AE_STATE_STABLE;
    SetExposureShutter(500);
    for (int16_t e : {9, -10, 10, 5}) {
        exposure.bright_error = e;
        AE_PidFunction();
        EXPECT_EQ(exposure.shutter, 500) << e;
        EXPECT_EQ(exposure.auto_state, AE_STATE_STABLE);
    }
    exposure.bright_error = 11;
    AE_PidFunction();
    EXPECT_NE(exposure.shutter, 500);
}

// ---- slow shutter ------------------------------------------------------------------------------------

TEST_F(Ae, AutomaticSlowShutterLadder)
{
    SetSlowShutterEnable(ONOFF_ON);
    exposure.auto_slow_shutter_level = 3;  // up to four frame lengths
    exposure.gain = exposure.gain_max;
    exposure.brightness = 20;
    std::vector<uint32_t> ext;
    for (int f = 1; f <= 120; ++f) {
        AutoSlowShutterFunction();
        ext.push_back(autoslowshutterdec);
    }
    EXPECT_EQ(ext[48], 0u);
    EXPECT_EQ(ext[49], 1125u) << "the 50th frame";
    EXPECT_EQ(ext[73], 1125u);
    EXPECT_EQ(ext[74], 2250u) << "25 frames later";
    EXPECT_EQ(ext[89], 2250u);
    EXPECT_EQ(ext[90], 3375u) << "16 frames later";
    EXPECT_EQ(ext.back(), 3375u) << "and it stays at the cap";
    EXPECT_EQ(g_sns.vmax_now, 4500u);
    EXPECT_EQ(g_calls.back(), "slow 3375");

    // The gain comes down by more than the margin: one length less per 50 / n frames.
    exposure.gain = static_cast<uint16_t>(exposure.gain_max - exposure.slow_shutter_gain_margin - 1);
    ext.clear();
    for (int f = 1; f <= 120; ++f) {
        AutoSlowShutterFunction();
        ext.push_back(autoslowshutterdec);
    }
    EXPECT_EQ(ext[11], 2250u) << "after 50 / 4 frames";
    EXPECT_EQ(ext[11 + 16], 1125u);
    EXPECT_EQ(ext[11 + 16 + 25], 0u);
    EXPECT_EQ(ext.back(), 0u);

    // Within the margin it holds.
    exposure.gain = exposure.gain_max;
    for (int f = 0; f < 50; ++f) AutoSlowShutterFunction();
    exposure.gain = static_cast<uint16_t>(exposure.gain_max - 1);
    for (int f = 0; f < 200; ++f) AutoSlowShutterFunction();
    EXPECT_EQ(autoslowshutterdec, 1125u);
}

TEST_F(Ae, SlowShutterOffKeepsTheFrameLengthAndManualModesLeaveIt)
{
    SetSlowShutterEnable(ONOFF_OFF);
    exposure.gain = 300;
    exposure.shutter = exposure.shutter_min;
    for (int f = 0; f < 100; ++f) AutoSlowShutterFunction();
    EXPECT_EQ(autoslowshutterdec, 0u) << "off: no extension, whatever the gain";
    EXPECT_EQ(g_calls.back(), "slow 0");

    for (uint32_t m : {AE_MODE_MANUAL, AE_MODE_SHUTTER_PRI}) {
        SetExposureMode(m);
        g_calls.clear();
        AutoSlowShutterFunction();
        EXPECT_TRUE(g_calls.empty()) << m;
    }
    // In WDR the sensor is never asked for a longer frame.
    SetExposureMode(AE_MODE_AUTO);
    SetSlowShutterEnable(ONOFF_ON);
    ae_result.wdr_switch = 2;
    exposure.gain = exposure.gain_max;
    exposure.brightness = 0;
    for (int f = 0; f < 60; ++f) AutoSlowShutterFunction();
    EXPECT_EQ(autoslowshutterdec, 1125u);
    EXPECT_EQ(g_calls.back(), "slow 0");
}

TEST_F(Ae, SlowShutterMarginLargerThanTheGainMaximum)
{
    SetSlowShutterEnable(ONOFF_ON);
    SetGainMax(20);
    exposure.slow_shutter_gain_margin = 96;
    exposure.gain = 10;
    exposure.brightness = 200;
    autoslowshutterdec = 1125;
    for (int f = 0; f < 100; ++f) AutoSlowShutterFunction();
    EXPECT_EQ(autoslowshutterdec, 1125u) << "the margin reaches below zero: held, not shortened";
}

// ---- levels ---------------------------------------------------------------------------------------------

struct ShutterLevelCase {
    uint32_t rate;   // configured and current frame rate
    uint32_t level;
    uint32_t shutter;
    uint32_t extension;
};

TEST_F(Ae, ShutterLevels)
{
    const ShutterLevelCase cases[] = {
        {25, 10, 1125 - 1125 * 25 / 150, 0}, {25, 6, 563, 0},   {25, 21, 1123, 0},  {25, 5, 0, 0},
        {25, 4, 0, 1125},                    {25, 3, 0, 3375},  {25, 0, 0, 7875},   {30, 6, 563, 0},
        {30, 9, 1125 - 1125 * 30 / 125, 0},  {60, 6, 0, 0},     {60, 7, 375, 0},    {60, 3, 0, 7875},
        {60, 0, 0, 16875},                   {50, 8, 1125 - 1125 * 50 / 100, 0},
    };
    SetExposureMode(AE_MODE_MANUAL);
    for (const auto &c : cases) {
        g_sns = sensor_25p();
        g_sns.frame_rate = g_sns.frame_rate_now = c.rate;
        SetViscaShutterLevel(c.level);
        EXPECT_EQ(exposure.shutter, c.shutter) << c.rate << " fps level " << c.level;
        EXPECT_EQ(autoslowshutterdec, c.extension) << c.rate << " fps level " << c.level;
        EXPECT_EQ(g_sns.vmax_now, 1125 + c.extension);
    }
}

TEST_F(Ae, FastShutterLevelAfterASlowOneIsWorkedOutOnTheShortFrame)
{
    SetExposureMode(AE_MODE_MANUAL);
    SetViscaShutterLevel(0);
    EXPECT_EQ(g_sns.vmax_now, 9000u);
    SetViscaShutterLevel(10);
    EXPECT_EQ(g_sns.vmax_now, 1125u);
    EXPECT_EQ(exposure.shutter, 938) << "never a shutter past the frame";
}

TEST_F(Ae, ShutterLevelsOnlyInManualAndShutterPriority)
{
    SetExposureShutter(700);
    SetViscaShutterLevel(10);
    EXPECT_EQ(exposure.shutter, 700);
    SetExposureMode(AE_MODE_SHUTTER_PRI);
    SetViscaShutterLevel(10);
    EXPECT_EQ(exposure.shutter, 938);
}

TEST_F(Ae, ShutterLevelReportedFromTheExposure)
{
    struct {
        uint32_t shutter, level;
    } cases[] = {{938, 10}, {0, 5}, {563, 6}, {1123, 21}, {1122, 21}, {1000, 11}};
    for (auto c : cases) {
        exposure.shutter = static_cast<uint16_t>(c.shutter);
        EXPECT_EQ(GetViscaShutterLevel(), c.level) << c.shutter;
    }
    // No exposed line (the frame shortened under the exposure): the last level stays.
    g_sns.shutter_max = 900;
    exposure.shutter = 1000;
    EXPECT_EQ(GetViscaShutterLevel(), 11);
}

TEST_F(Ae, IrisGainBrightAndCompensationLevels)
{
    // Gain: levels of 1/15 of the sensor's range, in gain priority and manual only.
    SetViscaGainLevel(5);
    EXPECT_EQ(exposure.gain, 0);
    SetExposureMode(AE_MODE_GAIN_PRI);
    SetViscaGainLevel(5);
    EXPECT_EQ(exposure.gain, 160);
    EXPECT_EQ(GetViscaGainLevel(), 5);
    SetExposureMode(AE_MODE_AUTO);
    exposure.gain = 320;
    EXPECT_EQ(GetViscaGainLevel(), 10);
    SetViscaGainLimitLevel(8);
    EXPECT_EQ(exposure.gain_max, 256);

    // Iris levels: 17 open .. 5, below that closed.
    init(attr_with({{AE_ATTR_IRIS_PRESENT, 2}}));
    SetExposureMode(AE_MODE_IRIS_PRI);
    SetViscaIrisLevel(17);
    EXPECT_EQ(exposure.iris, 0);
    SetViscaIrisLevel(10);
    EXPECT_EQ(exposure.iris, 539);
    SetViscaIrisLevel(0);
    EXPECT_EQ(exposure.iris, 1000);
    EXPECT_EQ(g_iris_driven, 1000);
    SetExposureMode(AE_MODE_AUTO);
    for (auto [iris, level] : std::initializer_list<std::pair<uint16_t, uint32_t>>{{0, 17}, {539, 10}, {560, 10}, {580, 9}, {924, 5}, {990, 0}, {1000, 0}}) {
        exposure.iris = iris;
        EXPECT_EQ(GetViscaIrisLevel(), level) << iris;
    }

    // Bright: gain in 31 steps without an iris; with one the iris first, then the gain.
    init(test_attr());
    SetExposureMode(AE_MODE_BRIGHT);
    SetViscaBrightLevel(31);
    EXPECT_EQ(exposure.gain, 480);
    SetViscaBrightLevel(0);
    EXPECT_EQ(exposure.gain, 0);
    init(attr_with({{AE_ATTR_IRIS_PRESENT, 2}}));
    SetExposureMode(AE_MODE_BRIGHT);
    SetViscaBrightLevel(20);
    EXPECT_EQ(exposure.gain, 128);
    EXPECT_EQ(exposure.iris, 0);
    SetViscaBrightLevel(10);
    EXPECT_EQ(exposure.gain, 32);
    EXPECT_EQ(exposure.iris, 539);
    SetExposureMode(AE_MODE_AUTO);
    exposure.gain = exposure.gain_min;
    exposure.iris = 1000;  // beyond word 18: the level holds at 0
    EXPECT_EQ(GetViscaBrightLevel(), 0);

    // Compensation: 8 target steps of 1/128 per level on the mode's base, never past 255.
    init(test_attr());
    ae_result.ae_target = 128;
    SetViscaExcompMode(ONOFF_ON);
    SetViscaExcompLevel(10);
    EXPECT_EQ(exposure.target, (152 * 110) >> 7) << "WDR off: base word 0";
    ae_result.wdr_switch = 2;
    SetViscaExcompLevel(14);
    EXPECT_EQ(exposure.target, (184 * 100) >> 7) << "WDR on: base word 88";
    ae_result.wdr_switch = 3;
    ae_result.ae_target = 255;
    SetViscaExcompLevel(14);
    EXPECT_EQ(exposure.target, 255) << "held, not wrapped";
    SetViscaExcompLevel(0xFFFF);
    EXPECT_EQ(exposure.target, 255);
    ae_result.ae_target = 0;
    SetViscaExcompLevel(0);
    EXPECT_EQ(exposure.target, 0) << "held at 0";
    SetViscaExcompMode(ONOFF_OFF);
    EXPECT_EQ(GetViscaExcompLevel(), 7);
}

TEST_F(Ae, SpeedScalesTheCoefficientsAndWeightsArePublished)
{
    SetViscaExposureSpeed(7);
    EXPECT_EQ(exposure.gain_kp, 6 * 100 / 9);
    EXPECT_EQ(exposure.shutter_kp, 6 * 12 / 9);
    EXPECT_EQ(ae_result.ae_speed, 7u);
    SetViscaExposureSpeed(0);
    EXPECT_EQ(ae_result.ae_speed, 1u);
    EXPECT_EQ(exposure.gain_kp, 12 * 100 / 9);
    SetViscaExposureSpeed(4);
    EXPECT_EQ(exposure.gain_kp, 100);

    const uint8_t b[8] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    testing::internal::CaptureStdout();
    SetViscaExposureWeights(b);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("hello visca"), std::string::npos);
    EXPECT_EQ(g_ucWeight[0], 1u);
    EXPECT_EQ(g_ucWeight[1], 2u);
    EXPECT_EQ(g_ucWeight[15], 0u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(ae_result.metering_weights[i], b[i]);

    TestWigthValue(0, 5, 10, 10, 10, 4);
    const uint32_t want[16] = {0, 2, 4, 6, 8, 10, 10, 10, 10, 10, 10, 9, 8, 7, 6, 4};
    for (int k = 0; k < 16; ++k) EXPECT_EQ(g_ucWeight[k], want[k]) << k;
}

// ---- init -------------------------------------------------------------------------------------------------

TEST_F(Ae, InitFromTheAttribute)
{
    EXPECT_EQ(exposure.gain_max, 480);
    EXPECT_EQ(exposure.gain, 0);
    EXPECT_EQ(exposure.shutter_min, 0);
    EXPECT_EQ(exposure.shutter_max, 1121) << "1/10000 s, held four lines inside the frame";
    EXPECT_EQ(exposure.shutter, 0) << "starts at the longest exposure";
    EXPECT_EQ(exposure.shutter_limit_step, 1121);
    EXPECT_EQ(ae_result.ae_target, 128u);
    EXPECT_EQ(exposure.target, 110) << "WDR off: word 0";
    EXPECT_EQ(ae_result.ae_speed, 4u);
    EXPECT_EQ(ae_result.wdr_switch, 3u);
    EXPECT_EQ(ae_attr.au32Word[AE_ATTR_SHUTTER_KNEE], 495u);
    EXPECT_EQ(exposure.slow_shutter_gain_margin, 96u);
    EXPECT_EQ(ae_result.zone_weights[7 * 17 + 8], 2);
    EXPECT_EQ(ae_result.zone_weights[0], 1);

    // Exposure limits as times: 1/100 s longest at 25 fps.
    init(attr_with({{AE_ATTR_EXPOSURE_LONGEST, 100}, {AE_ATTR_EXPOSURE_SHORTEST, 1000}}));
    EXPECT_EQ(exposure.shutter_min, 1125 - 1125 * 25 / 100);
    EXPECT_EQ(exposure.shutter_max, 1125 - 1125 * 25 / 1000);
    // Limits that come the wrong way round keep minimum <= maximum.
    init(attr_with({{AE_ATTR_GAIN_MAX, 100}, {AE_ATTR_GAIN_MIN, 300}}));
    EXPECT_EQ(exposure.gain_min, 100);
    EXPECT_EQ(exposure.gain_max, 100);
}

TEST_F(Ae, SpotMeteringKeepsItsPositionWhateverTheMode)
{
    SetSpotWeight(3, 10);
    SetSpotExpoureMode(2);
    int weighted = 0;
    for (uint8_t w : ae_result.zone_weights) weighted += w != 0;
    EXPECT_EQ(weighted, 1);
    EXPECT_EQ(ae_result.zone_weights[10 * 17 + 3], 1);
    SetSpotExpoureMode(3);
    EXPECT_EQ(ae_result.zone_weights[0], 1);
    EXPECT_EQ(ae_result.zone_weights[7 * 17 + 8], 2);
    // A default spot mode meters the attribute's zone from the first init on.
    init(attr_with({{AE_ATTR_SPOT_MODE, 2}, {AE_ATTR_SPOT_COLUMN, 16}, {AE_ATTR_SPOT_ROW, 99}}));
    EXPECT_EQ(ae_result.zone_weights[14 * 17 + 16], 1);
}

// ---- commands ------------------------------------------------------------------------------------------

int visca(std::initializer_list<uint8_t> bytes)
{
    std::vector<uint8_t> v(bytes);
    return qf_ae_visca_ctrl(v.data(), static_cast<uint32_t>(v.size()), &sys_result.ae);
}

// A WDR switch runs AE init again: what the host set stays, and the AE area reports what is in
// effect.
TEST_F(Ae, AWdrReinitKeepsWhatTheHostSet)
{
    ASSERT_EQ(visca({0x81, 1, 4, 0x40, 0x05, 0x0C, 0x00, 0x01, 0x00, 0xFF}), 0);  // gain 0..192 codes
    ASSERT_EQ(visca({0x81, 1, 4, 0x39, 0x03, 0xFF}), 0);                          // manual
    ASSERT_EQ(visca({0x81, 1, 4, 0x4C, 0, 0, 0, 0x0A, 0xFF}), 0);                 // gain level 10
    ASSERT_EQ(visca({0x81, 1, 4, 0x4A, 0, 0, 0, 0x0A, 0xFF}), 0);                 // 1/150 s
    ASSERT_EQ(visca({0x81, 1, 4, 0x29, 0x00, 0x05, 0x00, 0x05, 0xFF}), 0);        // spot at (5, 5)
    ASSERT_EQ(visca({0x81, 1, 4, 0x59, 0x02, 0xFF}), 0);
    ASSERT_EQ(visca({0x81, 1, 4, 0x40, 0x04, 0x0A, 0x00, 0xFF}), 0);              // target level 160
    ASSERT_EQ(visca({0x81, 1, 4, 0x3E, 0x02, 0xFF}), 0);                          // compensation on
    ASSERT_EQ(visca({0x81, 1, 4, 0x4E, 0, 0, 0, 0x09, 0xFF}), 0);                 // level 9
    ASSERT_EQ(visca({0x81, 1, 4, 0x40, 0x63, 0x06, 0xFF}), 0);                    // speed 6
    ASSERT_EQ(visca({0x81, 1, 4, 0x40, 0x64, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF1, 0xFF}), 0);
    const exposure_s before = exposure;
    const ae_result_s area = ae_result;

    isp_ae_info_slice_s info{&g_sns, &g_zoom};
    ASSERT_EQ(qf_ae_init(&info, nullptr, &sys_result.ae), 0);
    EXPECT_EQ(exposure.exposure_mode, AE_MODE_MANUAL);
    EXPECT_EQ(exposure.gain, 320);
    EXPECT_EQ(exposure.shutter, 938);
    EXPECT_EQ(exposure.target, before.target);
    EXPECT_EQ(ae_result.ae_target, area.ae_target);
    EXPECT_EQ(ae_result.ae_speed, 6u);
    EXPECT_EQ(exposure.gain_kp, before.gain_kp);
    EXPECT_EQ(g_ucWeight[15], 1u);
    EXPECT_EQ(ae_result.zone_weights[5 * 17 + 5], 1);
    EXPECT_EQ(ae_result.zone_weights[7 * 17 + 8], 0);
    EXPECT_EQ(exposure.gain_max, before.gain_max);
    EXPECT_EQ(exposure.gain_min, before.gain_min);
    EXPECT_EQ(std::memcmp(&sys_result.ae, &ae_result, sizeof ae_result), 0);

    // Into WDR: the WDR mode's own limits, the host's other settings.
    g_sns.wdr_switch = 2;
    g_sns.shutter_max = 2248;
    g_sns.shutter_min = 56;
    g_sns.dol_timing[1] = 3, g_sns.dol_timing[4] = 53, g_sns.dol_timing[6] = 2250;
    ASSERT_EQ(qf_ae_init(&info, nullptr, nullptr), 0);
    EXPECT_EQ(exposure.gain_max, 32);
    EXPECT_EQ(exposure.shutter_max, 1000);
    EXPECT_EQ(ae_result.ae_speed, 6u);
    EXPECT_EQ(ae_result.zone_weights[5 * 17 + 5], 1);
    // And out again: the host's gain limits come back.
    g_sns = sensor_25p();
    ASSERT_EQ(qf_ae_init(&info, nullptr, nullptr), 0);
    EXPECT_EQ(exposure.gain_max, before.gain_max);
}

TEST_F(Ae, LevelCommandsStepAndBound)
{
    ASSERT_EQ(visca({0x81, 0x01, 0x04, 0x39, 0x03, 0xFF}), 0);  // manual
    EXPECT_EQ(ae_attr.au32Word[AE_ATTR_MODE], 3u);
    struct Step {
        std::vector<uint8_t> cmd;
        uint32_t ae_result_s::*field;
        uint32_t want;
    } steps[] = {
        {{0x81, 1, 4, 0x0B, 0x00, 0xFF}, &ae_result_s::iris_level, 17},
        {{0x81, 1, 4, 0x4B, 0, 0, 0, 5, 0xFF}, &ae_result_s::iris_level, 5},
        {{0x81, 1, 4, 0x0B, 0x03, 0xFF}, &ae_result_s::iris_level, 0},
        {{0x81, 1, 4, 0x0B, 0x02, 0xFF}, &ae_result_s::iris_level, 5},
        {{0x81, 1, 4, 0x4B, 0, 0, 9, 9, 0xFF}, &ae_result_s::iris_level, 17},
        {{0x81, 1, 4, 0x0A, 0x00, 0xFF}, &ae_result_s::shutter_level, 0},
        {{0x81, 1, 4, 0x0A, 0x03, 0xFF}, &ae_result_s::shutter_level, 0},
        {{0x81, 1, 4, 0x4A, 0, 0, 1, 5, 0xFF}, &ae_result_s::shutter_level, 21},
        {{0x81, 1, 4, 0x0A, 0x02, 0xFF}, &ae_result_s::shutter_level, 21},
        {{0x81, 1, 4, 0x0C, 0x02, 0xFF}, &ae_result_s::gain_level, 1},
        {{0x81, 1, 4, 0x4C, 0, 0, 0xF, 0xF, 0xFF}, &ae_result_s::gain_level, 15},
        {{0x81, 1, 4, 0x0C, 0x00, 0xFF}, &ae_result_s::gain_level, 0},
        {{0x81, 1, 4, 0x0D, 0x00, 0xFF}, &ae_result_s::bright_level, 14},
        {{0x81, 1, 4, 0x4D, 0, 0, 0, 4, 0xFF}, &ae_result_s::bright_level, 4},
        {{0x81, 1, 4, 0x0D, 0x03, 0xFF}, &ae_result_s::bright_level, 0},
        {{0x81, 1, 4, 0x0D, 0x02, 0xFF}, &ae_result_s::bright_level, 5},
        {{0x81, 1, 4, 0x4D, 0, 0, 7, 0xF, 0xFF}, &ae_result_s::bright_level, 31},
        {{0x81, 1, 4, 0x3E, 0x02, 0xFF}, &ae_result_s::expcomp_mode, 2},
        {{0x81, 1, 4, 0x0E, 0x00, 0xFF}, &ae_result_s::expcomp_level, 7},
        {{0x81, 1, 4, 0x0E, 0x02, 0xFF}, &ae_result_s::expcomp_level, 8},
        {{0x81, 1, 4, 0x4E, 0, 0, 0, 0xC, 0xFF}, &ae_result_s::expcomp_level, 12},
        // Compensation off holds the neutral level, whatever a level command gives.
        {{0x81, 1, 4, 0x3E, 0x03, 0xFF}, &ae_result_s::expcomp_level, 7},
        {{0x81, 1, 4, 0x0E, 0x02, 0xFF}, &ae_result_s::expcomp_level, 7},
        {{0x81, 1, 4, 0x4E, 0, 0, 0, 0xC, 0xFF}, &ae_result_s::expcomp_level, 7},
        {{0x81, 1, 4, 0x2C, 0x01, 0xFF}, &ae_result_s::gain_limit_level, 4},
        {{0x81, 1, 4, 0x2C, 0x20, 0xFF}, &ae_result_s::gain_limit_level, 15},
    };
    for (auto &s : steps) {
        ASSERT_EQ(qf_ae_visca_ctrl(s.cmd.data(), static_cast<uint32_t>(s.cmd.size()), &sys_result.ae), 0);
        EXPECT_EQ(ae_result.*(s.field), s.want) << std::hex << int(s.cmd[3]) << " " << int(s.cmd[4]);
        EXPECT_EQ(sys_result.ae.*(s.field), s.want) << "published";
    }
    // Manual shutter level 10 at 25 fps is 1/150 s.
    ASSERT_EQ(visca({0x81, 1, 4, 0x4A, 0, 0, 0, 0xA, 0xFF}), 0);
    EXPECT_EQ(exposure.shutter, 938);
    EXPECT_EQ(g_calls.back(), "shutter 938");
}

TEST_F(Ae, ShutterCommandInFullAutoOnlyRecordsTheLevel)
{
    SetExposureShutter(500);
    g_calls.clear();
    ASSERT_EQ(visca({0x81, 1, 4, 0x0A, 0x02, 0xFF}), 0);
    EXPECT_EQ(ae_result.shutter_level, 1u);
    EXPECT_EQ(count_calls("shutter"), 0u);
    qf_ae_run(nullptr, &sys_result.ae);
    EXPECT_EQ(sys_result.ae.shutter_level, GetViscaShutterLevel()) << "the next frame reports the exposure's level";
}

TEST_F(Ae, SwitchesSpotAndSlowShutterCommands)
{
    ASSERT_EQ(visca({0x81, 1, 4, 0x33, 0x02, 0xFF}), 0);
    EXPECT_EQ(ae_result.blc, 2);
    ASSERT_EQ(visca({0x81, 1, 4, 0x29, 0x00, 0x05, 0x01, 0x02, 0xFF}), 0);
    EXPECT_EQ(ae_result.spot_x, 5u);
    EXPECT_EQ(ae_result.spot_y, 14u) << "row 18 held to 14";
    ASSERT_EQ(visca({0x81, 1, 4, 0x59, 0x02, 0xFF}), 0);
    EXPECT_EQ(ae_result.zone_weights[14 * 17 + 5], 1);
    EXPECT_EQ(sys_result.ae.zone_weights[14 * 17 + 5], 1);
    ASSERT_EQ(visca({0x81, 1, 4, 0x5A, 0x02, 0xFF}), 0);
    EXPECT_EQ(ae_result.slow_shutter, 2u);
    EXPECT_EQ(exposure.slow_shutter_enable, 2u);
    EXPECT_EQ(ae_attr.au32Word[AE_ATTR_SLOW_SHUTTER], 2u);
    ASSERT_EQ(visca({0x81, 1, 4, 0x5D, 0x07, 0xFF}), 0);
    EXPECT_EQ(ae_result.ae_5d_value, 7u);
    ASSERT_EQ(visca({0x81, 1, 4, 0x3E, 0x02, 0xFF}), 0);
    EXPECT_EQ(ae_result.expcomp_mode, 2u);
}

TEST_F(Ae, ExtensionCommands)
{
    // Gain limits on a sensor whose maximum is 720: codes scaled to the range.
    g_sns.gain_max = 720;
    ASSERT_EQ(visca({0x81, 1, 4, 0x40, 0x05, 0xF, 0xF, 0x0, 0x0, 0xFF}), 0);
    EXPECT_EQ(ae_result.gain_limit_max, 255u);
    EXPECT_EQ(ae_result.gain_limit_min, 0u);
    EXPECT_EQ(exposure.gain_max, 720);
    EXPECT_EQ(exposure.gain_min, 0);
    // Minimum above maximum: the limits stay in order.
    ASSERT_EQ(visca({0x81, 1, 4, 0x40, 0x05, 0x4, 0x0, 0xF, 0x0, 0xFF}), 0);
    EXPECT_LE(exposure.gain_min, exposure.gain_max);
    // A sensor with a range below 256 takes the values as gains.
    g_sns.gain_max = 160;
    ASSERT_EQ(visca({0x81, 1, 4, 0x40, 0x05, 0xF, 0xF, 0x1, 0x0, 0xFF}), 0);
    EXPECT_EQ(ae_result.gain_limit_max, 160u);
    EXPECT_EQ(exposure.gain_max, 160);
    EXPECT_EQ(exposure.gain_min, 16);
    EXPECT_EQ(exposure.gain, 16) << "a changed limit starts the exposure again from its minimum gain";

    g_sns = sensor_25p();
    ASSERT_EQ(visca({0x81, 1, 4, 0x40, 0x06, 0x3, 0xE, 0x8, 0x0, 0x6, 0x4, 0xFF}), 0);
    EXPECT_EQ(exposure.shutter_max, 0x3E8);
    EXPECT_EQ(exposure.shutter_min, 0x64);
    EXPECT_EQ(exposure.shutter, 0x64) << "a changed limit starts from the longest exposure";

    ASSERT_EQ(visca({0x81, 1, 4, 0x40, 0x04, 0x6, 0x0, 0xFF}), 0);
    EXPECT_EQ(ae_result.ae_target, 96u);
    EXPECT_EQ(exposure.target, (96 * 110) >> 7) << "the target base with WDR off";
    ASSERT_EQ(visca({0x81, 1, 4, 0x40, 0x51, 0x3, 0x0, 0xFF}), 0);
    EXPECT_EQ(ae_result.ae_tolerance, 31u);
    ASSERT_EQ(visca({0x81, 1, 4, 0x40, 0x0C, 0x09, 0xFF}), 0);
    EXPECT_EQ(ae_result.slow_shutter_limit, 3u);
    EXPECT_EQ(exposure.slow_shutter_threshold, 56);
    ASSERT_EQ(visca({0x81, 1, 4, 0x40, 0x0B, 0x00, 0xFF}), 0);
    EXPECT_EQ(exposure.auto_slow_shutter_level, 1);
    ASSERT_EQ(visca({0x81, 1, 4, 0x40, 0x4E, 0x1, 0x2, 0x3, 0x4, 0xFF}), 0);
    EXPECT_EQ(ae_result.ae_4e_value, 0x1234u);
    ASSERT_EQ(visca({0x81, 1, 4, 0x40, 0x02, 0x02, 0xFF}), 0);
    EXPECT_EQ(ae_attr.au32Word[AE_ATTR_HLC], 2u);
    ASSERT_EQ(visca({0x81, 1, 4, 0x40, 0x63, 0x07, 0xFF}), 0);
    EXPECT_EQ(ae_result.ae_speed, 7u);
    ASSERT_EQ(visca({0x81, 1, 4, 0x40, 0x64, 0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0x22, 0x22, 0xFF}), 0);
    EXPECT_EQ(g_ucWeight[15], 2u);
    for (uint8_t b : {0x08, 0x11, 0x1F, 0x20, 0x21, 0x22, 0x33, 0x54})
        EXPECT_EQ(visca({0x81, 1, 4, 0x40, b, 0x00, 0xFF}), 0) << int(b);
}

TEST_F(Ae, UnknownAndShortCommandsAreRefusedAndStillPublished)
{
    sys_result.ae.ae_mode = 77;
    EXPECT_EQ(visca({0x81, 1, 4, 0x07, 0x02, 0xFF}), -1);
    EXPECT_EQ(sys_result.ae.ae_mode, ae_result.ae_mode) << "the area is published whatever the command";
    EXPECT_EQ(visca({0x81, 1, 4, 0x40, 0x99, 0x00, 0xFF}), -1);
    // Packets cut short are refused, never read past their end.
    const uint8_t cuts[][4] = {{0x81, 1, 4, 0x4A}, {0x81, 1, 4, 0x0A}, {0x81, 1, 4, 0x40}};
    for (auto &c : cuts) EXPECT_EQ(qf_ae_visca_ctrl(c, 4, nullptr), -1) << int(c[3]);
    std::vector<uint8_t> gl = {0x81, 1, 4, 0x40, 0x05, 0xF, 0xF};
    EXPECT_EQ(qf_ae_visca_ctrl(gl.data(), static_cast<uint32_t>(gl.size()), nullptr), -1);
    EXPECT_EQ(qf_ae_visca_ctrl(nullptr, 6, nullptr), -1);
    // A register write other than the video format is nobody's business here.
    EXPECT_EQ(visca({0x81, 1, 4, 0x24, 0x40, 0x00, 0x01, 0xFF}), 0);
}

TEST_F(Ae, VideoFormatRederivesTheLimitsFromTheNewFrame)
{
    init(attr_with({{AE_ATTR_EXPOSURE_LONGEST, 100}}));
    SetExposureShutter(1100);
    g_sns.format_count = 2;
    g_sns.format_list[0] = 8;
    g_sns.format_list[1] = 6;
    // A format the sensor does not offer changed nothing.
    g_calls.clear();
    EXPECT_EQ(visca({0x81, 1, 4, 0x24, 0x72, 0x01, 0x03, 0xFF}), -1);
    EXPECT_TRUE(g_calls.empty());
    // The IMX265's shorter frame at 30 fps.
    g_sns.frame_rate = g_sns.frame_rate_now = 30;
    g_sns.vmax_base = g_sns.vmax_now = g_sns.shutter_max = 1000;
    EXPECT_EQ(visca({0x81, 1, 4, 0x24, 0x72, 0x00, 0x06, 0xFF}), 0);
    EXPECT_EQ(exposure.shutter_max, 1000 - 4) << "1/10000 s, held four lines inside the frame";
    EXPECT_EQ(exposure.shutter_min, 1000 - 1000 * 30 / 100);
    EXPECT_LE(exposure.shutter, exposure.shutter_max) << "the exposure stays inside the new frame";
    EXPECT_EQ(g_calls.back().rfind("gain", 0), 0u);
}

// ---- WDR ------------------------------------------------------------------------------------------------

TEST_F(Ae, WdrInitProgramsTheFusionRegistersAndTheLongShutter)
{
    for (uint32_t a : {0x113A02A0u, 0x113A02C0u, 0x113A02C4u, 0x113A02C8u, 0x113A02CCu, 0x113A02D0u, 0x113A02E0u, 0x113A02E4u})
        sim::reg_write(a, 0xF000000F);  // bits outside the fields are kept
    g_sns = sensor_25p();
    g_sns.wdr_switch = 2;
    g_sns.shutter_max = 2248;
    g_sns.shutter_min = 56;
    const uint32_t dol[7] = {51, 3, 0, 0, 53, 1148, 2250};
    std::memcpy(g_sns.dol_timing, dol, sizeof dol);
    init(test_attr());
    EXPECT_EQ(exposure.shutter_min, 1000);
    EXPECT_EQ(exposure.shutter_max, 1000);
    EXPECT_EQ(exposure.gain_max, 32);
    EXPECT_EQ(exposure.target, 100);
    EXPECT_EQ(ae_attr.au32Word[AE_ATTR_SHUTTER_KNEE], 1980u);
    EXPECT_EQ(sim::reg_read(0x113A02A0) & 0xC0, 0x40u);
    EXPECT_EQ(sim::reg_read(0x113A02A0) & 0xF000000F, 0xF000000Fu);
    EXPECT_EQ((sim::reg_read(0x113A02C0) >> 16) & 0xFFF, 3840u);
    EXPECT_EQ(sim::reg_read(0x113A02C4) & 0xFFF, 3072u);
    EXPECT_EQ((sim::reg_read(0x113A02C4) >> 16) & 0xFFF, 2048u);
    EXPECT_EQ((sim::reg_read(0x113A02C8) >> 16) & 0xFF, 160u);
    EXPECT_EQ(sim::reg_read(0x113A02C8) & 0xFF, 64u);
    EXPECT_EQ(sim::reg_read(0x113A02CC) & 0xFFFFF, 8192u);
    EXPECT_EQ(sim::reg_read(0x113A02D0) & 0xFFF, 240u);
    EXPECT_EQ(sim::reg_read(0x113A02E0) & 0xFFFFF, 61440u);
    EXPECT_EQ(sim::reg_read(0x113A02E4) & 0x3, 1u);
    EXPECT_EQ(g_usShortShutter, 3);

    // A frame: the long frame metered, the ratio and strength follow the exposures.
    mpi_isp_ae_result_s r{};
    std::array<uint32_t, 1024> hist{};
    hist[256 + 100] = 50000;
    mpi_isp_ae_info_s info{};
    info.pu32Histogram = hist.data();
    info.u32HistEntries = 1024;
    hi_ae_run(0, &info, &r, 0);
    EXPECT_EQ(midexposureTime, 49u);
    EXPECT_EQ(wdr_attr.au16Word[0], 1249 * 64 / 49 > 2048 ? 2048 : 1249 * 64 / 49);
    EXPECT_EQ(r.au32IntTime[0], (1000000 / (25 * 2250)) * 49u) << "short frame";
    EXPECT_EQ(r.au32IntTime[1], (1000000 / (25 * 2250)) * 1249u) << "long frame";
    EXPECT_EQ(exposure.brightness, 111);

    // Off again: the gain maximum comes back as a gain, not as zero.
    g_sns = sensor_25p();
    init(test_attr());
    EXPECT_EQ(exposure.gain_max, 480);
    EXPECT_EQ(sim::reg_read(0x113A02A0) & 0xC0, 0u);
}

struct RatioCase {
    uint32_t long_lines, short_lines, reg, stored, strength;
};

TEST_F(Ae, WdrExposureRatio)
{
    const RatioCase cases[] = {
        {1000, 50, 1280, 1280, 142}, {1000, 10, 4095, 2048, 128}, {100, 50, 128, 256, 160}, {2047, 1, 4095, 2048, 128},
    };
    for (const auto &c : cases) {
        g_sns.dol_timing[4] = c.short_lines + 1;  // short = dol[4] - short shutter (0) - 1
        g_sns.dol_timing[6] = c.long_lines + 1;
        g_usShortShutter = 0;
        wdr_exposure_ratio_calc(0);
        EXPECT_EQ((sim::reg_read(0x113A02C4) >> 16) & 0xFFF, c.reg) << c.long_lines << "/" << c.short_lines;
        EXPECT_EQ(wdr_attr.au16Word[0], c.stored);
        EXPECT_EQ((sim::reg_read(0x113A02C8) >> 16) & 0xFF, c.strength);
        EXPECT_EQ(midexposureTime, c.short_lines);
    }
    // A short shutter past the short frame's budget keeps one line; nothing wraps.
    g_sns.dol_timing[4] = 11;
    g_usShortShutter = 200;
    wdr_exposure_ratio_calc(0);
    EXPECT_EQ(midexposureTime, 1u);
    // The short frame's threshold follows the gain from 3840 to 4095.
    SetGainMax(100);
    exposure.gain = 50;
    wdr_exposure_ratio_calc(0);
    EXPECT_EQ((sim::reg_read(0x113A02C0) >> 16) & 0xFFF, 3967u);
}

TEST_F(Ae, FusionRegisterThatCannotBeReadIsNotWritten)
{
    sim::reg_write(0x113A02A0, 0x12345678);
    sim::fault_set("HI_MPI_SYS_GetReg", 0, 2);
    wdr_ctrl_function(0, 1);
    sim::fault_clear();
    EXPECT_EQ(sim::reg_read(0x113A02A0), 0x12345678u);
}

// ---- bad input ------------------------------------------------------------------------------------------

TEST_F(Ae, HistogramsOfNothingOrAllWhiteDriveTheExposureToItsEnds)
{
    std::array<uint32_t, 1024> hist{};
    mpi_isp_ae_info_s info{};
    info.pu32Histogram = hist.data();
    info.u32HistEntries = 1024;
    for (int f = 0; f < 200; ++f) hi_ae_run(0, &info, nullptr, 0);
    EXPECT_EQ(exposure.brightness, 0);
    EXPECT_EQ(exposure.gain, exposure.gain_max) << "nothing seen: the longest exposure and all the gain";
    EXPECT_EQ(exposure.shutter, exposure.shutter_min);
    hist[255] = 1u << 31;  // counts beyond what a frame holds
    hist[250] = 1u << 31;
    for (int f = 0; f < 300; ++f) hi_ae_run(0, &info, nullptr, 0);
    EXPECT_EQ(exposure.brightness, 254);
    EXPECT_EQ(exposure.gain, exposure.gain_min);
    EXPECT_EQ(exposure.shutter, exposure.shutter_max);
    // And back: the loop is not stuck at either end.
    hist.fill(0);
    hist[10] = 60000;
    for (int f = 0; f < 20; ++f) hi_ae_run(0, &info, nullptr, 0);
    EXPECT_LT(exposure.shutter, exposure.shutter_max);
}

TEST_F(Ae, FrameWithoutItsHistogramIsNotMetered)
{
    SetExposureShutter(600);
    mpi_isp_ae_info_s info{};
    mpi_isp_ae_result_s r{};
    EXPECT_EQ(hi_ae_run(0, &info, &r, 0), 0);
    EXPECT_EQ(hi_ae_run(0, nullptr, &r, 0), 0);
    std::array<uint32_t, 100> short_hist{};
    info.pu32Histogram = short_hist.data();
    info.u32HistEntries = short_hist.size();
    EXPECT_EQ(hi_ae_run(0, &info, &r, 0), 0);
    EXPECT_EQ(exposure.shutter, 600);
    EXPECT_EQ(r.u32IspDgain, 256u) << "the result is still filled";
}

TEST_F(Ae, LevelsOutOfRangeAreBounded)
{
    SetExposureMode(AE_MODE_MANUAL);
    SetViscaShutterLevel(1000);
    EXPECT_EQ(exposure.visca_shutter_level, 21);
    SetViscaIrisLevel(99);
    EXPECT_EQ(exposure.visca_iris_level, 17);
    SetViscaGainLevel(99);
    EXPECT_EQ(exposure.gain, 480);
    SetExposureMode(AE_MODE_BRIGHT);
    SetViscaBrightLevel(200);
    EXPECT_EQ(exposure.visca_bright_level, 31);
    SetExposureGain(100000);
    EXPECT_EQ(exposure.gain, exposure.gain_max);
    SetExposureShutter(0xFFFFFFFF);
    EXPECT_EQ(exposure.shutter, exposure.shutter_max);
    SetShutterLimitStep(-5);
    EXPECT_EQ(exposure.shutter_limit_step, exposure.shutter_min);
    // A sensor area with no range at all gives limits of zero, never a wrapped one.
    g_sns = sns_result_s{};
    init(test_attr());
    EXPECT_EQ(exposure.shutter_max, 0);
    EXPECT_EQ(exposure.gain_max, 0);
    frame_at(10);
    EXPECT_EQ(GetViscaShutterLevel(), exposure.visca_shutter_level);
    EXPECT_EQ(GetViscaGainLevel(), 0);
}

// ---- debug command and entries -----------------------------------------------------------------------------

TEST_F(Ae, DebugCommand)
{
    auto send = [](std::initializer_list<uint8_t> b) {
        std::vector<uint8_t> v(b);
        testing::internal::CaptureStdout();
        qf_ae_private_ctrl(v.data(), static_cast<uint32_t>(v.size()));
        return testing::internal::GetCapturedStdout();
    };
    send({0xFE, 48, 2, 1, 1, 0x01, 0x2C});  // gain value 300
    EXPECT_EQ(exposure.gain, 300);
    EXPECT_NE(send({0xFE, 48, 2, 2, 1}).find("The gain is :300 \n"), std::string::npos);
    send({0xFE, 48, 3, 1, 2, 0x03, 0xE8});  // shutter maximum 1000
    EXPECT_EQ(exposure.shutter_max, 1000);
    EXPECT_NE(send({0xFE, 48, 5, 2}).find("The ExposureMode is :0 \n"), std::string::npos);
    send({0xFE, 48, 5, 1, 5});
    EXPECT_EQ(exposure.exposure_mode, AE_MODE_GAIN_PRI);
    send({0xFE, 48, 6, 1, 50});
    EXPECT_EQ(exposure.target, 50);
    EXPECT_EQ(ae_result.ae_target, (50u << 7) / 110);
    std::string coeffs = send({0xFE, 48, 9, 3, 0x00, 0x64, 0x01, 0x90, 0x00, 0x00, 0, 0});
    EXPECT_EQ(exposure.gain_kp, 100);
    EXPECT_EQ(exposure.gain_ki, 400);
    EXPECT_NE(coeffs.find("Gain Kp is:100\t"), std::string::npos) << coeffs;
    send({0xFE, 48, 9, 3, 0x00, 0x01, 0, 0, 0, 0, 0, 0xFF});  // byte 11 = 255: print only
    EXPECT_EQ(exposure.gain_kp, 100);
    EXPECT_NE(send({0xFE, 48, 22}).find("The Shutter Max Is:1000 \n"), std::string::npos);
    send({0xFE, 48, 24, 2, 4, 6});
    EXPECT_EQ(ae_result.zone_weights[6 * 17 + 4], 1);
    send({0xFE, 48, 7, 1});
    EXPECT_EQ(exposure.debug_display, 1);
    EXPECT_NE(send({0xFE, 48, 2, 1, 1, 0x00, 0x10}).find("GainValue:16 \n"), std::string::npos);
    send({0xFE, 48, 7, 0});
    // A frame shorter than its item reads zeros, never past its end.
    send({0xFE, 48, 2});
    send({0xFE, 48, 99, 1, 1});
}

TEST_F(Ae, RegisteredAsTheIspsExposureLibrary)
{
    ASSERT_EQ(qf_ae_isp_register(), 0);
    EXPECT_EQ(isp_ae_exp.pfn_init, qf_ae_init);
    const mpi_alg_lib_s lib = {0, "hisi_ae_lib"};
    ASSERT_EQ(HI_MPI_AE_Register(0, &lib), 0);
    // (the simulated ISP runs the registered library on its frames; see the loop tests)
    EXPECT_EQ(qf_ae_attr_get(nullptr), -1);
    EXPECT_EQ(qf_ae_attr_set(nullptr), 0) << "a null slice is ignored";
    ae_attr_s out{};
    EXPECT_EQ(qf_ae_attr_get(&out), 0);
    EXPECT_EQ(out.au32Word[AE_ATTR_TARGET], 110u);
    EXPECT_EQ(qf_ae_fac_ctrl(nullptr, 0, 0, nullptr), 0);
    // A failed registration is printed and returned.
    sim::fault_set("HI_MPI_ISP_AELibRegCallBack", 0, 1);
    testing::internal::CaptureStdout();
    EXPECT_NE(HI_MPI_AE_Register(0, &lib), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("ae register failed ! \r"), std::string::npos);
}

}  // namespace
