// The four sensor drivers and the SNS sub-block against the simulated sensor: the mode each
// format and WDR setting programs, the limits published, gain and shutter registers, the
// conversion-gain deferral, slow shutter, the video-format and CAM_WD commands, the private
// register commands, and bus set-up failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "isp/isp_block.h"
#include "isp/isp_mipi.h"
#include "isp/sensor_bus.h"
#include "isp/sns.h"
#include "base/qf_gpio.h"
#include "clock.h"
#include "qf_seam.h"
#include "qf_test.h"
#include "sensor_model.h"
#include "sim.h"
#include "sys_result.h"
#include "value_sets.h"

namespace {

using sim::SensorKind;

constexpr uint32_t kOff = 3, kOn = 2;

class Sensors : public ::testing::Test {
protected:
    void SetUp() override
    {
        qft::unit_root();
        if (s32Gpiofd < 0) {
            ASSERT_EQ(qf_gpio_init(), 0);
        }
        sim::fault_clear();
        sim::sensor_reset();  // also out of any reset a failed receiver set-up left
        sim::clock_set(sim::ClockMode::stepped);
        for (int g = 0; g < sim::kLatchGroups; ++g) sim::sensor_latency_set(static_cast<sim::LatchGroup>(g), g == 0 || g == 2 ? 2 : 1);
        sys_result.sns = {};
    }

    // The sensor on the board and the attribute that names it; then the SNS init.
    int bring_up(SensorKind kind, uint32_t fps, uint32_t wdr_switch = kOff, uint32_t wdr_type = 1)
    {
        sim::sensor_select(kind);
        const auto type = static_cast<uint32_t>(kind);
        sns_attr = {};
        sns_attr.frame_rate = fps;
        sns_attr.resolution_mode = kind == SensorKind::imx265 ? SNS_RESOLUTION_3MP : SNS_RESOLUTION_1080P;
        sns_attr.sensor_type = type;
        sns_attr.bus_type = kind == SensorKind::imx327 ? 0 : SNS_BUS_SPI;
        sns_attr.i2c_address = kind == SensorKind::imx327 ? 0x34 : 0;
        sns_attr.wdr_switch = wdr_switch;
        sns_attr.wdr_type = wdr_type;
        sns_result = {};
        return qf_sns_init(nullptr, nullptr, &sys_result.sns);
    }

    // The writes since `from` to one register, in order.
    static std::vector<uint8_t> writes_to(uint16_t reg, size_t from = 0)
    {
        std::vector<uint8_t> v;
        auto w = sim::sensor_writes();
        for (size_t i = from; i < w.size(); ++i)
            if (w[i].addr == reg) v.push_back(w[i].value);
        return v;
    }
};

struct ModeCase {
    const char *name;
    SensorKind kind;
    uint32_t fps, wdr_switch, wdr_type;
    // The sensor's decoded mode.
    uint32_t frames, frsel, vmax, hmax;
    double sensor_fps;
    // The SNS area.
    uint32_t gain_max, gain_unit, shutter_max, shutter_min, black_level;
    std::vector<uint32_t> formats;
};

const ModeCase kModes[] = {
    {"imx385_1080p25", SensorKind::imx385, 25, kOff, 1, 1, 2, 1125, 5280, 25, 480, 1, 1125, 0, 240, {8, 6, 19, 20}},
    {"imx385_1080p30", SensorKind::imx385, 30, kOff, 1, 1, 2, 1125, 4400, 30, 480, 1, 1125, 0, 240, {8, 6, 19, 20}},
    {"imx385_1080p50", SensorKind::imx385, 50, kOff, 1, 1, 1, 1125, 2640, 50, 480, 1, 1125, 0, 240, {8, 6, 19, 20}},
    {"imx385_1080p60", SensorKind::imx385, 60, kOff, 1, 1, 1, 1125, 2200, 60, 480, 1, 1125, 0, 240, {8, 6, 19, 20}},
    {"imx385_2dol25", SensorKind::imx385, 25, kOn, 1, 2, 1, 1125, 2640, 25, 480, 1, 2248, 56, 240, {8, 6}},
    {"imx385_2dol30", SensorKind::imx385, 30, kOn, 1, 2, 1, 1125, 2200, 30, 480, 1, 2248, 56, 240, {8, 6}},
    {"imx385_3dol25", SensorKind::imx385, 25, kOn, 2, 3, 0, 1125, 1320, 25, 480, 1, 4498, 1152, 240, {8, 6}},
    {"imx385_3dol30", SensorKind::imx385, 30, kOn, 2, 3, 0, 1125, 1100, 30, 480, 1, 4498, 1152, 240, {8, 6}},
    {"imx290_on_without_wdr_type", SensorKind::imx290, 25, kOn, 3, 1, 2, 1125, 5280, 25, 160, 3, 1125, 0, 0, {8, 6, 19, 20}},
    {"imx290_1080p25", SensorKind::imx290, 25, kOff, 1, 1, 2, 1125, 5280, 25, 160, 3, 1125, 0, 0, {8, 6, 19, 20}},
    {"imx290_1080p30", SensorKind::imx290, 30, kOff, 1, 1, 2, 1125, 4400, 30, 160, 3, 1125, 0, 0, {8, 6, 19, 20}},
    {"imx290_1080p50", SensorKind::imx290, 50, kOff, 1, 1, 1, 1125, 2640, 50, 160, 3, 1125, 0, 0, {8, 6, 19, 20}},
    {"imx290_1080p60", SensorKind::imx290, 60, kOff, 1, 1, 1, 1125, 2200, 60, 160, 3, 1125, 0, 0, {8, 6, 19, 20}},
    {"imx290_2dol25", SensorKind::imx290, 25, kOn, 1, 2, 1, 1125, 2640, 25, 160, 3, 2248, 13, 240, {8, 6}},
    {"imx290_2dol30", SensorKind::imx290, 30, kOn, 1, 2, 1, 1125, 2200, 30, 160, 3, 2248, 13, 240, {8, 6}},
    {"imx327_1080p25", SensorKind::imx327, 25, kOff, 1, 1, 2, 1125, 5280, 25, 160, 3, 1125, 0, 0, {8, 6, 19, 20}},
    {"imx327_1080p30", SensorKind::imx327, 30, kOff, 1, 1, 2, 1125, 4400, 30, 160, 3, 1125, 0, 0, {8, 6, 19, 20}},
    {"imx327_1080p50", SensorKind::imx327, 50, kOff, 1, 1, 1, 1125, 2640, 50, 160, 3, 1125, 0, 0, {8, 6, 19, 20}},
    {"imx327_1080p60", SensorKind::imx327, 60, kOff, 1, 1, 1, 1125, 2200, 60, 160, 3, 1125, 0, 0, {8, 6, 19, 20}},
    {"imx327_2dol25", SensorKind::imx327, 25, kOn, 1, 2, 1, 1125, 2640, 25, 160, 3, 2248, 56, 240, {8, 6}},
    {"imx327_2dol30", SensorKind::imx327, 30, kOn, 1, 2, 1, 1125, 2200, 30, 160, 3, 2248, 56, 240, {8, 6}},
    {"imx265_3mp25", SensorKind::imx265, 25, kOff, 3, 1, 0, 1753, 2256, 25, 480, 1, 1753, 10, 240, {33, 34}},
    {"imx265_3mp30", SensorKind::imx265, 30, kOff, 3, 1, 0, 1576, 2256, 30, 480, 1, 1576, 10, 240, {33, 34}},
};

class SensorModes : public Sensors, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(SensorModes, ProgramsTheModeAndPublishesItsLimits)
{
    const ModeCase &c = GetParam();
    ASSERT_EQ(bring_up(c.kind, c.fps, c.wdr_switch, c.wdr_type), 0);
    sim::frames_step(3);  // rows written while streaming latch over the next frames

    sim::SensorState st = sim::sensor_state();
    EXPECT_TRUE(st.streaming) << st.why;
    EXPECT_TRUE(st.valid_mode) << st.why;
    EXPECT_EQ(st.wdr_frames, c.frames);
    if (c.kind != SensorKind::imx265) {
        EXPECT_EQ(st.frsel & 0x03, c.frsel);
    }
    EXPECT_EQ(st.vmax, c.vmax);
    EXPECT_EQ(st.hmax, c.hmax);
    EXPECT_NEAR(st.fps, c.sensor_fps, 1e-6);
    EXPECT_EQ(sim::sensor_bad_transfers(), 0u);

    const sns_result_s &a = sys_result.sns;
    EXPECT_EQ(a.sensor_type, static_cast<uint32_t>(c.kind));
    EXPECT_EQ(a.vmax_base, c.vmax);
    EXPECT_EQ(a.vmax_now, c.vmax);
    EXPECT_EQ(a.frame_rate_now, c.fps);
    EXPECT_EQ(a.frame_rate, 0u) << "the configured rate is published by the commands only";
    EXPECT_EQ(a.gain_max, c.gain_max);
    EXPECT_EQ(a.gain_min, 0u);
    EXPECT_EQ(a.gain_unit, c.gain_unit);
    EXPECT_EQ(a.shutter_max, c.shutter_max);
    EXPECT_EQ(a.shutter_min, c.shutter_min);
    EXPECT_EQ(a.black_level, c.black_level);
    EXPECT_EQ(a.wdr_switch, c.wdr_switch);
    EXPECT_EQ(a.wdr_type, c.wdr_type);
    ASSERT_EQ(a.format_count, c.formats.size());
    for (size_t i = 0; i < c.formats.size(); ++i) EXPECT_EQ(a.format_list[i], c.formats[i]) << i;
    if (c.kind == SensorKind::imx265) {
        EXPECT_EQ(a.hmax, 2256u);
    } else {
        EXPECT_EQ(a.dol_timing[6], c.frames == 3 ? 4 * c.vmax : c.frames == 2 ? 2 * c.vmax : c.vmax);
    }
}

INSTANTIATE_TEST_SUITE_P(Imx, SensorModes, ::testing::ValuesIn(kModes), [](const auto &info) { return std::string(info.param.name); });

TEST_F(Sensors, Imx385StartsStreamingWithStandbyReleasedLast)
{
    ASSERT_EQ(bring_up(SensorKind::imx385, 25), 0);
    auto w = sim::sensor_writes();
    ASSERT_GE(w.size(), 4u);
    EXPECT_EQ(w.front().addr, 0x0200);  // standby while the mode is written
    EXPECT_EQ(w.front().value, 1);
    const size_t n = w.size();
    EXPECT_EQ(w[n - 3].addr, 0x0202);
    EXPECT_EQ(w[n - 3].value, 0);
    EXPECT_EQ(w[n - 2].addr, 0x0249);
    EXPECT_EQ(w[n - 2].value, 10);
    EXPECT_EQ(w[n - 1].addr, 0x0200);
    EXPECT_EQ(w[n - 1].value, 0);
}

// The IMX385 and IMX327 take their linear mode with the switch off only: a switch that is on
// with no WDR type leaves the sensor and its published mode as they were (the IMX290 takes its
// linear mode for it, above).
TEST_F(Sensors, Imx385AndImx327TakeTheLinearModeOnlyWithTheSwitchOff)
{
    for (SensorKind kind : {SensorKind::imx385, SensorKind::imx327}) {
        SCOPED_TRACE(sim::sensor_name(kind));
        ASSERT_EQ(bring_up(kind, 25), 0);
        sim::frames_step(3);
        const uint64_t writes = sim::sensor_write_count();
        const sns_result_s before = sys_result.sns;
        sns_attr.wdr_switch = kOn;
        sns_attr.wdr_type = 3;
        sns_attr.frame_rate = 30;
        EXPECT_EQ(qf_sns_init(nullptr, nullptr, &sys_result.sns), 0);
        EXPECT_EQ(sim::sensor_write_count(), writes) << "no table is programmed";
        sim::frames_step(2);
        EXPECT_NEAR(sim::sensor_state().fps, 25.0, 1e-6);
        EXPECT_EQ(sys_result.sns.vmax_base, before.vmax_base);
        EXPECT_EQ(sys_result.sns.gain_max, before.gain_max);
        EXPECT_EQ(sys_result.sns.format_count, before.format_count);
        EXPECT_EQ(sys_result.sns.wdr_switch, kOn) << "the attribute's words are published";

        // From power-on such an attribute leaves the sensor in standby.
        const uint64_t mark = sim::sensor_write_count();
        ASSERT_EQ(bring_up(kind, 25, kOn, 3), 0);
        EXPECT_EQ(sim::sensor_write_count(), mark);
        EXPECT_FALSE(sim::sensor_state().streaming);
    }
}

TEST_F(Sensors, Imx290LinearKeepsTheShutterMinimumItHad)
{
    ASSERT_EQ(bring_up(SensorKind::imx290, 25, kOn, 1), 0);
    EXPECT_EQ(sys_result.sns.shutter_min, 13u);
    auto off = std::vector<uint8_t>{0x81, 0x01, 0x04, 0x3D, 0x03, 0xFF};
    ASSERT_EQ(qf_sns_visca_ctrl(off.data(), off.size(), &sys_result.sns), 0);
    EXPECT_EQ(sys_result.sns.shutter_max, 1125u);
    EXPECT_EQ(sys_result.sns.shutter_min, 13u);
}

TEST_F(Sensors, WdrWithoutAModeOrRateProgramsNothing)
{
    // Two-frame at 50 frames per second has no table column: the limits of the branch are
    // published but the sensor is not touched.
    ASSERT_EQ(bring_up(SensorKind::imx385, 50, kOn, 1), 0);
    EXPECT_EQ(sim::sensor_write_count(), 0u);
    EXPECT_EQ(sys_result.sns.format_count, 2u);
    EXPECT_FALSE(sim::sensor_state().streaming);
}

TEST_F(Sensors, Imx327ThreeFrameIsRefusedNotFaked)
{
    ASSERT_EQ(bring_up(SensorKind::imx327, 25), 0);
    const uint64_t writes = sim::sensor_write_count();
    const sns_result_s before = sys_result.sns;
    sns_attr.wdr_switch = kOn;
    sns_attr.wdr_type = 2;
    testing::internal::CaptureStdout();
    EXPECT_EQ(qf_sns_init(nullptr, nullptr, &sys_result.sns), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("sensor init error! \r"), std::string::npos) << out;
    EXPECT_EQ(sim::sensor_write_count(), writes);
    EXPECT_EQ(sys_result.sns.vmax_base, before.vmax_base);  // no WDR limits for a linear sensor
    EXPECT_EQ(sys_result.sns.wdr_switch, kOff);
    EXPECT_TRUE(sim::sensor_state().valid_mode);
}

TEST_F(Sensors, TypesWithoutDriverAreRefusedBeforeAnyWrite)
{
    ASSERT_EQ(bring_up(SensorKind::imx385, 25), 0);
    const sns_result_s before = sys_result.sns;
    for (uint32_t type : {3u, 4u, 6u, 7u, 255u}) {
        const uint64_t writes = sim::sensor_write_count();
        sns_attr.sensor_type = type;
        testing::internal::CaptureStdout();
        EXPECT_EQ(qf_sns_init(nullptr, nullptr, &sys_result.sns), -1) << type;
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("sensor init error! \r"), std::string::npos) << type;
        EXPECT_EQ(sim::sensor_write_count(), writes) << type;
        EXPECT_EQ(std::memcmp(&sys_result.sns, &before, sizeof before), 0) << "the area keeps its content";
        EXPECT_EQ(qf_exposure_gain_set(10), -1);
        EXPECT_EQ(qf_exposure_shutter_set(10), -1);
        EXPECT_EQ(qf_exposure_middle_shutter_set(10), -1);
        EXPECT_EQ(qf_exposure_short_shutter_set(10), -1);
        EXPECT_EQ(qf_exposure_slowshutter_set(10, nullptr), -1);
        EXPECT_EQ(qf_exposure_hlg_refresh(), -1);
    }
}

// One driver row per sensor type that has a driver, named after its sensor; the 1080p sensors
// carry the margins around the window the video input takes, which the blocks look up by type.
TEST(SensorDrivers, OneRowPerSensorType)
{
    struct Row {
        uint32_t type;
        const char *name;  // null: no driver
        uint16_t margin_x, margin_y;
    };
    const Row rows[] = {{SENSOR_IMX265, "IMX265", 0, 0}, {SENSOR_IMX385, "IMX385", 12, 8}, {SENSOR_IMX290, "IMX290", 12, 8},
                        {SENSOR_IMX327, "IMX327", 12, 8}, {3, nullptr, 0, 0},               {4, nullptr, 0, 0},
                        {6, nullptr, 0, 0},               {255, nullptr, 0, 0}};
    for (const Row &r : rows) {
        const sns_driver_s *d = sns_driver_find(r.type);
        const sensor_margins_s m = qf_sensor_half_margins(r.type);
        EXPECT_EQ(m.x, r.margin_x) << r.type;
        EXPECT_EQ(m.y, r.margin_y) << r.type;
        if (!r.name) {
            EXPECT_EQ(d, nullptr) << r.type;
            continue;
        }
        ASSERT_NE(d, nullptr) << r.type;
        EXPECT_STREQ(d->name, r.name);
        EXPECT_EQ(d->sensor_type, r.type);
        EXPECT_NE(d->init, nullptr) << r.name;
        EXPECT_NE(d->gain_set, nullptr) << r.name;
        EXPECT_NE(d->shutter_set, nullptr) << r.name;
    }
}

// ---- gain ------------------------------------------------------------------------------------

TEST_F(Sensors, Imx385GainLowByteFirstAndConversionGainOneRefreshLater)
{
    ASSERT_EQ(bring_up(SensorKind::imx385, 25), 0);
    size_t mark = sim::sensor_writes().size();
    EXPECT_EQ(qf_exposure_gain_set(383), 0);
    EXPECT_EQ(sim::sensor_writes().size(), mark) << "the setter writes nothing";
    EXPECT_EQ(qf_exposure_hlg_refresh(), 0);
    auto w = sim::sensor_writes();
    ASSERT_EQ(w.size() - mark, 3u);
    EXPECT_EQ(w[mark].addr, 0x0214);
    EXPECT_EQ(w[mark].value, 383 & 0xFF);
    EXPECT_EQ(w[mark + 1].addr, 0x0215);
    EXPECT_EQ(w[mark + 1].value, 383 >> 8);
    EXPECT_EQ(w[mark + 2].addr, 0x0209);
    EXPECT_EQ(w[mark + 2].value, 0x02);

    // 384 and above: 84 units less and high conversion gain, whose select value follows the
    // gain value by one refresh.
    qf_exposure_gain_set(384);
    mark = sim::sensor_writes().size();
    qf_exposure_hlg_refresh();
    EXPECT_EQ(sim::sensor_reg_le(0x0214, 2), 300u);
    EXPECT_TRUE(writes_to(0x0209, mark).empty());
    mark = sim::sensor_writes().size();
    qf_exposure_hlg_refresh();
    EXPECT_EQ(writes_to(0x0209, mark), std::vector<uint8_t>{0x12});
    // Steady state: the select register is rewritten on every refresh.
    mark = sim::sensor_writes().size();
    qf_exposure_hlg_refresh();
    EXPECT_EQ(writes_to(0x0209, mark), std::vector<uint8_t>{0x12});
    // And back below: plain gain value, conversion gain off one refresh later.
    qf_exposure_gain_set(200);
    mark = sim::sensor_writes().size();
    qf_exposure_hlg_refresh();
    EXPECT_EQ(sim::sensor_reg_le(0x0214, 2), 200u);
    EXPECT_TRUE(writes_to(0x0209, mark).empty());
    qf_exposure_hlg_refresh();
    EXPECT_EQ(sim::sensor_reg(0x0209), 0x02);
}

TEST_F(Sensors, Imx290AndImx327GainInThirdDecibels)
{
    ASSERT_EQ(bring_up(SensorKind::imx290, 25), 0);
    size_t mark = sim::sensor_writes().size();
    qf_exposure_gain_set(127);
    qf_exposure_hlg_refresh();
    EXPECT_EQ(writes_to(0x0214, mark), std::vector<uint8_t>{127});
    EXPECT_EQ(writes_to(0x02F2, mark), std::vector<uint8_t>{127});
    qf_exposure_gain_set(160);
    qf_exposure_hlg_refresh();
    qf_exposure_hlg_refresh();
    EXPECT_EQ(sim::sensor_reg(0x0214), 132);
    EXPECT_EQ(sim::sensor_reg(0x02F2), 132);
    EXPECT_EQ(sim::sensor_reg(0x0209), 0x12);
    sim::frames_step(3);
    EXPECT_NEAR(sim::sensor_state().gain_db, 48.0, 1e-9);  // 132 x 0.3 + 8.4

    ASSERT_EQ(bring_up(SensorKind::imx327, 30), 0);
    qf_exposure_gain_set(130);
    qf_exposure_hlg_refresh();
    EXPECT_EQ(sim::sensor_reg(0x3014), 102);
    EXPECT_EQ(sim::sensor_reg(0x3009), 0x02);
    qf_exposure_hlg_refresh();
    EXPECT_EQ(sim::sensor_reg(0x3009), 0x12);
}

TEST_F(Sensors, Imx265GainWrittenAtOnce)
{
    ASSERT_EQ(bring_up(SensorKind::imx265, 25), 0);
    size_t mark = sim::sensor_writes().size();
    EXPECT_EQ(qf_exposure_gain_set(0x1A5), 0);
    auto w = sim::sensor_writes();
    ASSERT_EQ(w.size() - mark, 2u);
    EXPECT_EQ(w[mark].addr, 0x0404);
    EXPECT_EQ(w[mark].value, 0xA5);
    EXPECT_EQ(w[mark + 1].addr, 0x0405);
    EXPECT_EQ(w[mark + 1].value, 0x01);
    EXPECT_EQ(qf_exposure_hlg_refresh(), -1);
}

// The exposure control's per-frame order: gain, refresh, then the frame. Crossing the
// conversion-gain threshold must not flash the picture for a frame when the sensor latches the
// gain value one frame later than the select register (the default); with equal delays the
// deferral leaves one frame 8.4 dB dark.
std::vector<double> gain_trace(int gain_latency, int hcg_latency)
{
    sim::sensor_latency_set(sim::LatchGroup::gain, gain_latency);
    sim::sensor_latency_set(sim::LatchGroup::hcg, hcg_latency);
    std::vector<double> db;
    for (int f = 0; f < 12; ++f) {
        qf_exposure_gain_set(f < 4 ? 380 : 390);
        qf_exposure_hlg_refresh();
        sim::frames_step(1);
        db.push_back(sim::sensor_state().gain_db);
    }
    return db;
}

TEST_F(Sensors, ConversionGainSwitchIsSeamlessWithTheSensorsLatchDelays)
{
    ASSERT_EQ(bring_up(SensorKind::imx385, 25), 0);
    auto db = gain_trace(2, 1);
    for (size_t i = 3; i < db.size(); ++i) EXPECT_GE(db[i], 38.0 - 1e-9) << "frame " << i << " dips";
    EXPECT_NEAR(db.back(), 39.0, 1e-9);

    ASSERT_EQ(bring_up(SensorKind::imx385, 25), 0);
    db = gain_trace(2, 2);
    bool dipped = std::any_of(db.begin() + 3, db.end(), [](double d) { return d < 35.0; });
    EXPECT_TRUE(dipped) << "equal delays show the one-frame dip";
}

// ---- shutter -----------------------------------------------------------------------------------

struct ShutterCase {
    const char *name;
    SensorKind kind;
    uint32_t wdr_switch, wdr_type;
    int slot;  // 0 shutter, 1 middle, 2 short
    int result;
    uint16_t reg;  // 0: nothing written
};

const ShutterCase kShutters[] = {
    {"imx385_linear", SensorKind::imx385, kOff, 1, 0, 0, 0x0220},
    {"imx385_linear_middle", SensorKind::imx385, kOff, 3, 1, 0, 0},
    {"imx385_2dol_long", SensorKind::imx385, kOn, 1, 0, 0, 0x0223},
    {"imx385_2dol_middle", SensorKind::imx385, kOn, 1, 1, 0, 0x0220},
    {"imx385_2dol_short", SensorKind::imx385, kOn, 1, 2, 0, 0},
    {"imx385_3dol_long", SensorKind::imx385, kOn, 2, 0, 0, 0x0226},
    {"imx385_3dol_middle", SensorKind::imx385, kOn, 2, 1, 0, 0x0223},
    {"imx385_3dol_short", SensorKind::imx385, kOn, 2, 2, 0, 0x0220},
    {"imx290_linear", SensorKind::imx290, kOff, 1, 0, 0, 0x0220},
    {"imx290_2dol", SensorKind::imx290, kOn, 1, 0, 0, 0x0224},
    {"imx290_middle_not_dispatched", SensorKind::imx290, kOn, 1, 1, 0, 0},
    {"imx290_short_not_dispatched", SensorKind::imx290, kOn, 1, 2, 0, 0},
    {"imx327_linear", SensorKind::imx327, kOff, 1, 0, 0, 0x3020},
    {"imx327_2dol_long", SensorKind::imx327, kOn, 1, 0, 0, 0x3024},
    {"imx327_2dol_middle", SensorKind::imx327, kOn, 1, 1, 0, 0x3020},
    {"imx327_2dol_short", SensorKind::imx327, kOn, 1, 2, 0, 0},
    {"imx265", SensorKind::imx265, kOff, 3, 0, 0, 0x028D},
    {"imx265_middle_refused", SensorKind::imx265, kOff, 3, 1, -1, 0},
    {"imx265_short_refused", SensorKind::imx265, kOff, 3, 2, -1, 0},
};

class ShutterSetters : public Sensors, public ::testing::WithParamInterface<ShutterCase> {};

TEST_P(ShutterSetters, LandLowByteFirstInTheModesRegister)
{
    const ShutterCase &c = GetParam();
    ASSERT_EQ(bring_up(c.kind, 25, c.wdr_switch, c.wdr_type), 0);
    const size_t mark = sim::sensor_writes().size();
    const uint16_t value = 0x0123;
    int r = c.slot == 0 ? qf_exposure_shutter_set(value | 0x10000)  // reduced to 16 bits
          : c.slot == 1 ? qf_exposure_middle_shutter_set(value)
                        : qf_exposure_short_shutter_set(value);
    EXPECT_EQ(r, c.result);
    auto w = sim::sensor_writes();
    if (!c.reg) {
        EXPECT_EQ(w.size(), mark) << "nothing written";
        return;
    }
    ASSERT_GE(w.size() - mark, 2u);
    EXPECT_EQ(w[mark].addr, c.reg);
    EXPECT_EQ(w[mark].value, 0x23);
    EXPECT_EQ(w[mark + 1].addr, c.reg + 1);
    EXPECT_EQ(w[mark + 1].value, 0x01);
}

INSTANTIATE_TEST_SUITE_P(Imx, ShutterSetters, ::testing::ValuesIn(kShutters), [](const auto &info) { return std::string(info.param.name); });

TEST_F(Sensors, ShutterTakesEffectAfterItsLatchDelay)
{
    ASSERT_EQ(bring_up(SensorKind::imx385, 25), 0);
    sim::frames_step(3);
    qf_exposure_shutter_set(125);
    sim::frames_step(1);
    EXPECT_NE(sim::sensor_state().lines_long, 1000u);
    sim::frames_step(1);
    EXPECT_EQ(sim::sensor_state().lines_long, 1000u);  // 1125 - 125
}

TEST_F(Sensors, Imx265ShutterAndTriggerRows)
{
    ASSERT_EQ(bring_up(SensorKind::imx265, 30), 0);
    EXPECT_EQ(sys_result.sns.shutter_max, 1576u);
    qf_exposure_shutter_set(100);
    EXPECT_EQ(sim::sensor_reg_le(0x028D, 2), 100u);
    EXPECT_EQ(sim::sensor_reg_le(0x0270, 2), 100u);
    EXPECT_EQ(sim::sensor_reg_le(0x027C, 2), 100u + 1576);
    EXPECT_EQ(sim::sensor_reg_le(0x0274, 2), 100u + 1476);
    EXPECT_EQ(sim::sensor_reg_le(0x0280, 2), 100u + 1476 + 1576);
    // A shutter beyond the frame: the trigger is held at the limit and the rest does not wrap.
    qf_exposure_shutter_set(2000);
    EXPECT_EQ(sim::sensor_reg_le(0x028D, 2), 2000u);
    EXPECT_EQ(sim::sensor_reg_le(0x0270, 2), 1576u);
    EXPECT_EQ(sim::sensor_reg_le(0x0274, 2), 1576u);
    EXPECT_EQ(sim::sensor_reg_le(0x0280, 2), 3152u);
}

TEST_F(Sensors, SlowShutterLengthensTheFrame)
{
    ASSERT_EQ(bring_up(SensorKind::imx385, 30), 0);
    sns_result_s area{};
    EXPECT_EQ(qf_exposure_slowshutter_set(1125, &area), 0);
    EXPECT_EQ(sim::sensor_reg_le(0x0218, 2), 2250u);
    EXPECT_EQ(sns_result.vmax_now, 2250u);
    EXPECT_EQ(sns_result.shutter_max, 2250u);
    EXPECT_EQ(sns_result.frame_rate_now, 15u);
    EXPECT_EQ(area.vmax_now, 2250u) << "the given area is published";
    sim::frames_step(3);
    EXPECT_NEAR(sim::sensor_state().fps, 15.0, 1e-6);
    const uint64_t writes = sim::sensor_write_count();
    qf_exposure_slowshutter_set(1125, nullptr);
    EXPECT_EQ(sim::sensor_write_count(), writes) << "the same length writes nothing";
    // Back to the base length.
    qf_exposure_slowshutter_set(0, nullptr);
    sim::frames_step(3);
    EXPECT_NEAR(sim::sensor_state().fps, 30.0, 1e-6);
    // A length that wraps to 0 gives a rate of 0, not a division by zero.
    qf_exposure_slowshutter_set(65536 - 1125, nullptr);
    EXPECT_EQ(sns_result.vmax_now, 0u);
    EXPECT_EQ(sns_result.frame_rate_now, 0u);
    sim::frames_step(2);
    EXPECT_FALSE(sim::sensor_state().valid_mode);
    EXPECT_FALSE(sim::frames_flowing());
}

// A refused write is reported, and a frame length the sensor did not take is not published (the
// exposure would place its shutter past the real frame); the next call writes it.
TEST_F(Sensors, RefusedExposureWritesAreReportedAndNotPublished)
{
    ASSERT_EQ(bring_up(SensorKind::imx385, 30), 0);
    const std::string bus = "spi:/dev/spidev0.0:xfer";
    sim::fault_set(bus, 5, 2);
    EXPECT_NE(qf_exposure_slowshutter_set(1125, nullptr), 0);
    EXPECT_EQ(sns_result.vmax_now, 1125u);
    EXPECT_EQ(sns_result.frame_rate_now, 30u);
    EXPECT_EQ(qf_exposure_slowshutter_set(1125, nullptr), 0);
    EXPECT_EQ(sim::sensor_reg_le(0x0218, 2), 2250u);
    EXPECT_EQ(sns_result.vmax_now, 2250u);
    qf_exposure_slowshutter_set(0, nullptr);

    sim::fault_set(bus, 5, 1);
    EXPECT_NE(qf_exposure_shutter_set(125), 0);
    EXPECT_EQ(qf_exposure_shutter_set(125), 0);
    EXPECT_EQ(sim::sensor_reg_le(0x0220, 2), 125u);
    sim::fault_clear();
}

TEST_F(Sensors, SlowShutterOnlyInLinearOperation)
{
    ASSERT_EQ(bring_up(SensorKind::imx385, 25, kOn, 1), 0);
    const uint64_t writes = sim::sensor_write_count();
    sns_result_s area{};
    EXPECT_EQ(qf_exposure_slowshutter_set(500, &area), 0);
    EXPECT_EQ(sim::sensor_write_count(), writes);
    EXPECT_EQ(area.vmax_now, 1125u);  // published all the same

    ASSERT_EQ(bring_up(SensorKind::imx265, 25), 0);
    area = {};
    EXPECT_EQ(qf_exposure_slowshutter_set(500, &area), -1);
    EXPECT_EQ(area.vmax_base, 1753u);
}

// ---- commands ----------------------------------------------------------------------------------

std::vector<uint8_t> format_cmd(uint32_t code) { return {0x81, 0x01, 0x04, 0x24, 0x72, uint8_t(code >> 4), uint8_t(code & 0x0F), 0xFF}; }
std::vector<uint8_t> wd_cmd(uint8_t p) { return {0x81, 0x01, 0x04, 0x3D, p, 0xFF}; }

TEST_F(Sensors, VideoFormatReprogramsTheSensor)
{
    ASSERT_EQ(bring_up(SensorKind::imx385, 25), 0);
    auto cmd = format_cmd(20);
    EXPECT_EQ(qf_sns_visca_ctrl(cmd.data(), cmd.size(), &sys_result.sns), 0);
    EXPECT_EQ(sns_attr.frame_rate, 50u);
    EXPECT_EQ(sys_result.sns.frame_rate, 50u);
    EXPECT_EQ(sys_result.sns.frame_rate_now, 50u);
    sim::frames_step(3);
    EXPECT_NEAR(sim::sensor_state().fps, 50.0, 1e-6);

    // Not in the list: refused, nothing re-programmed, the area republished unchanged.
    const uint64_t writes = sim::sensor_write_count();
    const sns_result_s before = sys_result.sns;
    cmd = format_cmd(33);
    EXPECT_EQ(qf_sns_visca_ctrl(cmd.data(), cmd.size(), &sys_result.sns), -1);
    EXPECT_EQ(sim::sensor_write_count(), writes);
    EXPECT_EQ(std::memcmp(&sys_result.sns, &before, sizeof before), 0);
    EXPECT_EQ(sns_attr.frame_rate, 50u);

    // A short packet or another register only republishes.
    std::vector<uint8_t> shortp = {0x81, 0x01, 0x04, 0x24};
    EXPECT_EQ(qf_sns_visca_ctrl(shortp.data(), shortp.size(), &sys_result.sns), 0);
    std::vector<uint8_t> other = {0x81, 0x01, 0x04, 0x24, 0x71, 0x00, 0x08, 0xFF};
    EXPECT_EQ(qf_sns_visca_ctrl(other.data(), other.size(), &sys_result.sns), 0);
    EXPECT_EQ(sim::sensor_write_count(), writes);
}

// The format already running (the boot restore sends the saved one, usually the same) leaves
// the sensor streaming: no mode table, no standby; the area still tells the configured rate.
// Another format still restarts it.
TEST_F(Sensors, VideoFormatAlreadyRunningLeavesTheSensorStreaming)
{
    ASSERT_EQ(bring_up(SensorKind::imx385, 25), 0);
    sys_result.sns.frame_rate = 0;  // as at start-up, before the restore
    const uint64_t starts = sim::sensor_start_count(), writes = sim::sensor_write_count();
    auto cmd = format_cmd(8);
    EXPECT_EQ(qf_sns_visca_ctrl(cmd.data(), cmd.size(), &sys_result.sns), 0);
    EXPECT_EQ(sim::sensor_start_count(), starts);
    EXPECT_EQ(sim::sensor_write_count(), writes);
    EXPECT_EQ(sys_result.sns.frame_rate, 25u);
    sim::frames_step(2);
    EXPECT_TRUE(sim::sensor_state().streaming);

    cmd = format_cmd(20);
    EXPECT_EQ(qf_sns_visca_ctrl(cmd.data(), cmd.size(), &sys_result.sns), 0);
    EXPECT_EQ(sim::sensor_start_count(), starts + 1);
    sim::frames_step(3);
    EXPECT_NEAR(sim::sensor_state().fps, 50.0, 1e-6);
}

TEST_F(Sensors, VideoFormatOnImx265)
{
    ASSERT_EQ(bring_up(SensorKind::imx265, 30), 0);
    auto cmd = format_cmd(33);
    EXPECT_EQ(qf_sns_visca_ctrl(cmd.data(), cmd.size(), &sys_result.sns), 0);
    EXPECT_EQ(sns_attr.frame_rate, 25u);
    EXPECT_EQ(sns_attr.resolution_mode, SNS_RESOLUTION_3MP);
    sim::frames_step(2);
    EXPECT_NEAR(sim::sensor_state().fps, 25.0, 1e-6);
    cmd = format_cmd(20);
    EXPECT_EQ(qf_sns_visca_ctrl(cmd.data(), cmd.size(), &sys_result.sns), -1);
}

TEST_F(Sensors, VideoFormatKeepsTheExposureAndTheConversionGain)
{
    ASSERT_EQ(bring_up(SensorKind::imx385, 25), 0);
    qf_exposure_gain_set(400);  // high conversion gain
    qf_exposure_hlg_refresh();
    qf_exposure_hlg_refresh();
    qf_exposure_shutter_set(500);
    auto cmd = format_cmd(19);
    ASSERT_EQ(qf_sns_visca_ctrl(cmd.data(), cmd.size(), &sys_result.sns), 0);
    EXPECT_EQ(sim::sensor_reg_le(0x0220, 2), 500u) << "the shutter survives the mode's table";
    // The gain handed again after the table takes the new mode's select value with the
    // conversion gain kept; as any change of the select value it is written one refresh after
    // the gain value, never the old mode's.
    qf_exposure_hlg_refresh();
    EXPECT_EQ(sim::sensor_reg(0x0209), 0x01) << "the table's value";
    qf_exposure_hlg_refresh();
    EXPECT_EQ(sim::sensor_reg(0x0209), 0x11);
    sim::frames_step(3);
    sim::SensorState st = sim::sensor_state();
    EXPECT_TRUE(st.valid_mode) << st.why;
    EXPECT_NEAR(st.fps, 60.0, 1e-6);
    EXPECT_TRUE(st.hcg);
}

TEST_F(Sensors, CamWdSwitchesTheSensorMode)
{
    ASSERT_EQ(bring_up(SensorKind::imx385, 25, kOff, 1), 0);
    auto on = wd_cmd(2), off = wd_cmd(3);
    EXPECT_EQ(qf_sns_visca_ctrl(on.data(), on.size(), &sys_result.sns), 0);
    EXPECT_EQ(sns_attr.wdr_switch, kOn);
    sim::frames_step(2);
    EXPECT_EQ(sim::sensor_state().wdr_frames, 2u);
    EXPECT_EQ(sys_result.sns.wdr_switch, kOn);
    EXPECT_EQ(sys_result.sns.frame_rate, 25u);
    // Already on: nothing changes.
    uint64_t writes = sim::sensor_write_count();
    EXPECT_EQ(qf_sns_visca_ctrl(on.data(), on.size(), &sys_result.sns), 0);
    EXPECT_EQ(sim::sensor_write_count(), writes);
    EXPECT_EQ(qf_sns_visca_ctrl(off.data(), off.size(), &sys_result.sns), 0);
    sim::frames_step(2);
    EXPECT_EQ(sim::sensor_state().wdr_frames, 1u);
    EXPECT_TRUE(sim::sensor_state().valid_mode);

    // A sensor without a WDR type never switches.
    ASSERT_EQ(bring_up(SensorKind::imx385, 25, kOff, 3), 0);
    writes = sim::sensor_write_count();
    EXPECT_EQ(qf_sns_visca_ctrl(on.data(), on.size(), &sys_result.sns), 0);
    EXPECT_EQ(sns_attr.wdr_switch, kOff);
    EXPECT_EQ(sim::sensor_write_count(), writes);
}

// The exposure control hands the gain and refreshes it on the ISP thread every frame, whatever a
// command programs meanwhile. A refresh that wrote the old mode's frame-rate select into the new
// mode left the sensor in no mode it runs: no frame came, so no refresh came to put it right, and
// the picture stopped for good. Each command here changes the frame-rate select (2 at 1080p25, 1
// in two-frame WDR and at 1080p50).
struct ModeChangeCase {
    const char *name;
    SensorKind kind;
    uint16_t select_reg, start_reg;  // the frame-rate select, and a register only the start writes
    std::vector<uint8_t> cmd;
    uint32_t frames;  // sub-frames of the new mode
    double fps;
    bool inside;  // the refresh lands between the table and the start; else after the command
};

class ExposureAroundAModeChange : public Sensors, public ::testing::WithParamInterface<ModeChangeCase> {};

// Runs the command on a thread of the module's clock, as a command's thread does.
struct CommandThread {
    std::vector<uint8_t> cmd;
    std::atomic<bool> done{false};
    static void *run(void *self)
    {
        auto *c = static_cast<CommandThread *>(self);
        qf_sns_visca_ctrl(c->cmd.data(), c->cmd.size(), &sys_result.sns);
        c->done = true;
        return nullptr;
    }
};

TEST_P(ExposureAroundAModeChange, LeavesTheSensorInTheNewMode)
{
    const ModeChangeCase &c = GetParam();
    ASSERT_EQ(bring_up(c.kind, 25, kOff, 1), 0);
    constexpr uint16_t kGain = 100;  // below high conversion gain on both sensors
    ASSERT_EQ(qf_exposure_gain_set(kGain), 0);
    ASSERT_EQ(qf_exposure_hlg_refresh(), 0);
    ASSERT_EQ(sim::sensor_reg(c.select_reg), 0x02);
    // The gain of a frame before the command; its refresh comes during the command or after it.
    ASSERT_EQ(qf_exposure_gain_set(kGain), 0);
    if (c.inside) {
        const size_t mark = sim::sensor_writes().size();
        CommandThread t{c.cmd};
        ASSERT_EQ(qf_thread_start("sns_command", CommandThread::run, &t), 0);
        // The new mode's table is written, the start not yet: the command waits there for the
        // clock, which only this thread moves.
        ASSERT_TRUE(qft::wait_until([&] {
            bool table = false;
            const auto w = sim::sensor_writes();
            for (size_t i = mark; i < w.size(); ++i) {
                if (w[i].addr == c.select_reg) table = true;
                if (w[i].addr == c.start_reg) return false;  // started: the window was missed
            }
            if (table) return true;
            sim::time_advance_ms(1);
            return false;
        }));
        qf_exposure_hlg_refresh();
        ASSERT_TRUE(qft::wait_until([&] {
            sim::time_advance_ms(10);
            return t.done.load();
        }));
    } else {
        ASSERT_EQ(qf_sns_visca_ctrl(c.cmd.data(), c.cmd.size(), &sys_result.sns), 0);
        qf_exposure_hlg_refresh();
    }
    // Each frame the sensor gives brings the control's calls; a sensor in no mode gives none.
    for (int i = 0; i < 3; ++i) {
        sim::frames_step(1);
        const sim::SensorState st = sim::sensor_state();
        ASSERT_TRUE(st.streaming && st.valid_mode) << "frame " << i << ": " << st.why;
        qf_exposure_gain_set(kGain);
        qf_exposure_hlg_refresh();
    }
    const sim::SensorState st = sim::sensor_state();
    EXPECT_EQ(st.wdr_frames, c.frames);
    EXPECT_NEAR(st.fps, c.fps, 1e-6);
}

const ModeChangeCase kModeChanges[] = {
    {"Imx385WdrOnInside", SensorKind::imx385, 0x0209, 0x0249, wd_cmd(2), 2, 25.0, true},
    {"Imx385WdrOnAfter", SensorKind::imx385, 0x0209, 0x0249, wd_cmd(2), 2, 25.0, false},
    {"Imx385Format50Inside", SensorKind::imx385, 0x0209, 0x0249, format_cmd(20), 1, 50.0, true},
    {"Imx385Format50After", SensorKind::imx385, 0x0209, 0x0249, format_cmd(20), 1, 50.0, false},
    {"Imx327WdrOnInside", SensorKind::imx327, 0x3009, 0x304B, wd_cmd(2), 2, 25.0, true},
    {"Imx327WdrOnAfter", SensorKind::imx327, 0x3009, 0x304B, wd_cmd(2), 2, 25.0, false},
};
INSTANTIATE_TEST_SUITE_P(Imx, ExposureAroundAModeChange, ::testing::ValuesIn(kModeChanges),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Sensors, PrivateRegisterWriteAndRead)
{
    ASSERT_EQ(bring_up(SensorKind::imx385, 25), 0);
    const uint8_t wr[16] = {0xFE, 0x07, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
    testing::internal::CaptureStdout();
    EXPECT_EQ(qf_sns_private_ctrl(wr, 16), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Sensor write 0x200 = 0x1"), std::string::npos);
    EXPECT_EQ(sim::sensor_reg(0x0200), 1);
    EXPECT_FALSE(sim::sensor_state().streaming);  // standby

    sim::journal_clear();
    const uint8_t rd[16] = {0xFE, 0x08, 0x00, 0x00, 0x02, 0x09};
    testing::internal::CaptureStdout();
    EXPECT_EQ(qf_sns_private_ctrl(rd, 16), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Sensor read 0x209 = 0x2"), std::string::npos);
    auto xfers = sim::journal_entries("spi:/dev/spidev0.0.xfer");
    ASSERT_EQ(xfers.size(), 1u);
    EXPECT_EQ(xfers[0].args, "82 9 0");  // read bit with the chip id

    // A frame too short for its register and value does nothing.
    const uint64_t writes = sim::sensor_write_count();
    EXPECT_EQ(qf_sns_private_ctrl(wr, 6), 0);
    EXPECT_EQ(sim::sensor_write_count(), writes);
}

TEST_F(Sensors, I2cSensorReadsAreNotSupported)
{
    ASSERT_EQ(bring_up(SensorKind::imx327, 25), 0);
    EXPECT_EQ(qf_sensor_read(0x3009), 0);
}

// ---- buses -----------------------------------------------------------------------------------

TEST_F(Sensors, SpiSetupFailureLeavesNoHalfOpenBus)
{
    sim::sensor_select(SensorKind::imx385);
    sensor_spi_exit();
    sim::fault_set("spi:/dev/spidev0.0", 0, 1);  // the first set-up request fails
    testing::internal::CaptureStdout();
    EXPECT_EQ(bring_up(SensorKind::imx385, 25), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("ioctl SPI_IOC_WR_MODE err"), std::string::npos) << out;
    EXPECT_NE(out.find("sensor spi error! \r"), std::string::npos) << out;
    EXPECT_FALSE(sim::sensor_state().streaming);

    // The next init opens and sets the bus up again instead of finding it open.
    ASSERT_EQ(bring_up(SensorKind::imx385, 25), 0);
    sim::SpiSetup setup = sim::spi_setup("/dev/spidev0.0");
    EXPECT_EQ(setup.mode, 0x0B);
    EXPECT_EQ(setup.bits, 8);
    EXPECT_EQ(setup.speed_hz, 2000000u);
    EXPECT_TRUE(sim::sensor_state().streaming);

    sensor_spi_exit();
    sim::fault_set("open:/dev/spidev0.0", 0, 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(bring_up(SensorKind::imx385, 25), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Open /dev/spidev0.0 error!"), std::string::npos);
    EXPECT_EQ(bring_up(SensorKind::imx385, 25), 0);
    EXPECT_EQ(sensor_spi_exit(), 0);
    EXPECT_EQ(sensor_spi_exit(), -1);  // already closed
    EXPECT_EQ(sensor_spi_write(0x0200, 1), -1);
}

TEST_F(Sensors, I2cSetupFailureLeavesNoHalfOpenBus)
{
    sensor_i2c_exit();
    sim::fault_set("i2c:/dev/i2c-0", 0, 1);  // selecting the slave fails
    testing::internal::CaptureStdout();
    EXPECT_EQ(bring_up(SensorKind::imx327, 25), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("CMD_SET_DEV error!"), std::string::npos) << out;
    EXPECT_NE(out.find("sensor spi error! \r"), std::string::npos) << out;
    EXPECT_EQ(sensor_i2c_write(0x3000, 0), -1) << "no bus: the write did not happen";

    ASSERT_EQ(bring_up(SensorKind::imx327, 25), 0);
    EXPECT_TRUE(sim::sensor_state().streaming);
    EXPECT_EQ(sim::gpio_mux(99), 2u);
    EXPECT_EQ(sim::gpio_mux(101), 0u);
}

TEST_F(Sensors, SpiTrafficNeedsTheBusPins)
{
    ASSERT_EQ(bring_up(SensorKind::imx385, 25), 0);
    // The I2C set-up takes the shared pins away from SPI: the sensor no longer hears it.
    sensor_driver_init(0, 0x34);
    const uint64_t bad = sim::sensor_bad_transfers();
    EXPECT_EQ(sensor_spi_write(0x0220, 5), 0);
    EXPECT_EQ(sim::sensor_bad_transfers(), bad + 1);
    EXPECT_NE(sim::sensor_reg(0x0220), 5);
}

TEST_F(Sensors, NoBusMeansNoAccess)
{
    ASSERT_EQ(bring_up(SensorKind::imx385, 25), 0);
    // Over the bus the attribute names, a write reaches the sensor and reads back.
    ASSERT_EQ(sensor_driver_init(SNS_BUS_SPI, 0), 0);
    EXPECT_EQ(qf_sensor_write(0x0220, 5), 0);
    EXPECT_EQ(sim::sensor_reg(0x0220), 5);
    EXPECT_EQ(qf_sensor_read(0x0220), 5);
    // With no bus named, nothing goes out: the sensor keeps its register, sees no transfer.
    ASSERT_EQ(sensor_driver_init(0, 0), 0);
    const uint64_t writes = sim::sensor_write_count(), bad = sim::sensor_bad_transfers();
    EXPECT_EQ(qf_sensor_write(0x0220, 9), 0);
    EXPECT_EQ(qf_sensor_read(0x0220), 0);
    EXPECT_EQ(sim::sensor_reg(0x0220), 5);
    EXPECT_EQ(sim::sensor_write_count(), writes);
    EXPECT_EQ(sim::sensor_bad_transfers(), bad);
}

TEST_F(Sensors, ProgTablesWriteUntilTheEnd)
{
    ASSERT_EQ(bring_up(SensorKind::imx385, 25), 0);
    const uint32_t table[] = {0x02200005, 0x02210000, SENSOR_PROG_DELAY << 16 | 1, 0x02220003, SENSOR_PROG_END << 16, 0x02200099};
    EXPECT_EQ(sensor_spi_prog(table), 0);
    EXPECT_EQ(sim::sensor_reg(0x0220), 5);
    EXPECT_EQ(sim::sensor_reg(0x0222), 3);
    EXPECT_EQ(sensor_spi_prog(nullptr), -1);
}

// ---- receiver ----------------------------------------------------------------------------------

class Receiver : public Sensors {
protected:
    void SetUp() override
    {
        Sensors::SetUp();
        mipi_attr = {};
        for (auto *r : {&mipi_attr.linear_dev_attr, &mipi_attr.wdr_dev_attr}) {
            r->input_mode = INPUT_MODE_MIPI;
            r->raw_data_type = RAW_DATA_12BIT;
            r->img_width = 1920;
            r->img_height = 1080;
        }
        mipi_attr.wdr_dev_attr.wdr_mode = MIPI_WDR_MODE_DOL_2F;
        mipi_attr.wdr_switch = kOff;
    }
};

TEST_F(Receiver, ProgramsTheRecordOfTheSwitchInOrder)
{
    sim::journal_clear();
    const uint64_t before = sim::mipi_view().programmed;
    ASSERT_EQ(isp_mipi_init(nullptr, nullptr, nullptr), 0);
    std::vector<std::string> calls;
    for (const auto &e : sim::journal_entries("mipi.")) calls.push_back(e.call);
    const std::vector<std::string> want = {"mipi.reset_mipi", "mipi.reset_sensor", "mipi.set_dev_attr", "mipi.unreset_mipi",
                                           "mipi.unreset_sensor"};
    EXPECT_EQ(calls, want);
    sim::MipiView v = sim::mipi_view();
    EXPECT_TRUE(v.configured);
    EXPECT_EQ(v.programmed, before + 1);
    EXPECT_EQ(v.wdr_mode, MIPI_WDR_MODE_NONE);

    mipi_attr.wdr_switch = kOn;
    ASSERT_EQ(isp_mipi_init(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(sim::mipi_view().wdr_mode, MIPI_WDR_MODE_DOL_2F);
}

TEST_F(Receiver, SetupFailuresAreReportedAndARetryWorks)
{
    sim::fault_set("open:/dev/hi_mipi", 0, 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(isp_mipi_init(nullptr, nullptr, nullptr), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("warning: open hi_mipi dev failed"), std::string::npos);

    sim::fault_set("mipi:set_dev_attr", 0, 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(isp_mipi_init(nullptr, nullptr, nullptr), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("set mipi attr failed"), std::string::npos);
    EXPECT_FALSE(sim::mipi_view().configured);

    // A record the receiver cannot take (no picture) is refused the same way.
    mipi_attr.linear_dev_attr.img_width = 0;
    EXPECT_EQ(isp_mipi_init(nullptr, nullptr, nullptr), -1);
    EXPECT_FALSE(sim::mipi_view().configured);

    mipi_attr.linear_dev_attr.img_width = 1920;
    EXPECT_EQ(isp_mipi_init(nullptr, nullptr, nullptr), 0);
    EXPECT_TRUE(sim::mipi_view().configured);
}

TEST_F(Receiver, CamWdSwitchesOnlyWhenTheSensorHasAWdrType)
{
    sns_result_s area{};
    area.wdr_type = 1;
    isp_info_s info{};
    info.sns_area = &area;
    ASSERT_EQ(isp_mipi_init(&info, nullptr, nullptr), 0);
    auto on = wd_cmd(2);
    const uint64_t n = sim::mipi_view().programmed;
    uint8_t dest[4] = {1, 1, 1, 1};
    EXPECT_EQ(isp_mipi_visca_strl(on.data(), on.size(), dest), 0);
    EXPECT_EQ(sim::mipi_view().programmed, n + 1);
    EXPECT_EQ(sim::mipi_view().wdr_mode, MIPI_WDR_MODE_DOL_2F);
    EXPECT_EQ(dest[0] | dest[1] | dest[2] | dest[3], 0);
    EXPECT_EQ(isp_mipi_visca_strl(on.data(), on.size(), nullptr), 0);  // already on
    EXPECT_EQ(sim::mipi_view().programmed, n + 1);
    area.wdr_type = 3;
    auto off = wd_cmd(3);
    EXPECT_EQ(isp_mipi_visca_strl(off.data(), off.size(), nullptr), 0);
    EXPECT_EQ(sim::mipi_view().programmed, n + 1);
    EXPECT_EQ(mipi_attr.wdr_switch, kOn);
}

}  // namespace
