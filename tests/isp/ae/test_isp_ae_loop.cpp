// The exposure control closed over the simulated module on its stepped clock: the ISP block with
// the sample tuning, the sensor's latch delays, the scene's light. Light steps converge within a
// pinned frame budget and then hold still; each mode answers with its own actuators; the slow
// shutter lengthens the frame in the dark and gives it back; no frame ever exposes past its
// length; the conversion-gain step shows no flash; spot metering works through the ISP's zone
// weights; the ISO the other blocks read follows the exposure.
#include "../ae_rig.h"

#include "isp/ae/ae.h"
#include "vpss/vpss_block.h"

namespace {

using namespace ae_rig;

// Frames a light step of x4 or x1/4 may take to settle at 25 and 60 frames per second with the
// sample tuning and the sensor's two-frame latch, on the chart (measured: at most 22, the x4
// step at 60 fps from a full-frame integration, about 370 ms; see bench_ae).
constexpr size_t kStepBudget = 26;
constexpr int kQuiet = 100;  // frames that must then pass without a move

std::vector<uint8_t> cam(std::initializer_list<uint8_t> b) { return std::vector<uint8_t>(b); }
std::vector<uint8_t> ae_mode(uint8_t m) { return cam({0x81, 0x01, 0x04, 0x39, m, 0xFF}); }
std::vector<uint8_t> format(uint8_t code) { return cam({0x81, 0x01, 0x04, 0x24, 0x72, uint8_t(code >> 4), uint8_t(code & 0x0F), 0xFF}); }

// The first frames of a run, one line each, for a failure's message.
std::string trajectory(const std::vector<Frame> &v, size_t n)
{
    std::string s;
    for (size_t i = 0; i < v.size() && i < n; ++i)
        s += "\n" + std::to_string(i) + ": gain " + std::to_string(v[i].gain) + " shutter " + std::to_string(v[i].shutter) + " iris " +
             std::to_string(v[i].iris) + " error " + std::to_string(v[i].error) + " mean " + std::to_string(v[i].mean);
    return s;
}

class AeLoop : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        bring_up([](isp_attr_s &) {});
        // The product's stable band (the settings restore gives it at start-up).
        ASSERT_EQ(visca(cam({0x81, 0x01, 0x04, 0x40, 0x51, 0x00, 0x0A, 0xFF})), 0);
    }

    void SetUp() override
    {
        sim::fault_clear();
        scene(sim::SceneLayout::chart);
        ASSERT_EQ(visca(ae_mode(0x00)), 0);
        ASSERT_EQ(visca(cam({0x81, 0x01, 0x04, 0x5A, 0x03, 0xFF})), 0);  // slow shutter off
        ASSERT_EQ(visca(cam({0x81, 0x01, 0x04, 0x59, 0x03, 0xFF})), 0);  // spot off
        light(100);
        run(150);
    }

    static void light(double lux) { sim::scene_lux_ramp(lux, 0); }

    // Steps the light by `factor` from a settled exposure and checks the response.
    static std::vector<Frame> step_and_check(double factor, const char *what)
    {
        const Frame before = sample();
        light(sim::scene_lux_at(sim::last_frame().time_ns) * factor);
        auto v = run(static_cast<int>(kStepBudget) + kQuiet);
        const size_t settled = settle_index(v);
        EXPECT_LE(settled, kStepBudget) << what << trajectory(v, settled + 2);
        EXPECT_EQ(v.back().state, 3u) << what << ": stable";
        EXPECT_LE(std::abs(v.back().error), 10) << what;
        EXPECT_NEAR(v.back().mean, before.mean, 16) << what << ": the picture is back where it was";
        for (const Frame &f : v) EXPECT_FALSE(f.shutter_error) << what << " frame " << f.frame;
        return v;
    }
};

TEST_F(AeLoop, LightStepsConvergeAndHoldStill)
{
    for (uint8_t fmt : {8, 19}) {  // 25 and 60 frames per second
        SCOPED_TRACE(fmt == 8 ? "25 fps" : "60 fps");
        ASSERT_EQ(visca(format(fmt)), 0);
        light(100);
        run(150);
        step_and_check(4, "x4 brighter (shutter)");
        step_and_check(0.25, "x1/4 darker (shutter)");
        light(8);
        run(150);
        step_and_check(0.25, "x1/4 darker (gain)");
        step_and_check(4, "x4 brighter (gain)");
    }
    ASSERT_EQ(visca(format(8)), 0);
}

TEST_F(AeLoop, BrightStepOfThirtyIsTakenUp)
{
    light(10);
    run(150);
    auto v = step_and_check(30, "x30 brighter");
    EXPECT_EQ(v.back().gain, 0u) << "the gain given back first";
    EXPECT_GT(v.back().shutter, 500u) << "then the exposure shortened";
}

TEST_F(AeLoop, ShutterPriorityAnswersOnlyWithGain)
{
    ASSERT_EQ(visca(ae_mode(0x0A)), 0);
    ASSERT_EQ(visca(cam({0x81, 0x01, 0x04, 0x4A, 0x00, 0x00, 0x00, 0x0A, 0xFF})), 0);  // 1/150 s
    run(20);
    const Frame before = sample();
    light(5);
    auto v = run(80);
    for (const Frame &f : v) EXPECT_EQ(f.shutter, before.shutter) << "frame " << f.frame;
    EXPECT_GT(v.back().gain, before.gain) << "the gain answered the darker scene";
    EXPECT_NEAR(v.back().mean, before.mean, 16);
}

// The sensor's bus refuses its writes for a while (I2C or SPI, whichever the sensor is on): the
// frames go on, and once the bus answers the loop writes what it holds and settles again. (While
// the bus fails, a register pair may be left half written; the sensor's latch shows it for at
// most the two frames it takes to write the pair again.)
TEST_F(AeLoop, FailingSensorWritesLeaveTheLoopAlive)
{
    const Frame before = sample();
    for (const char *bus : {"i2c:/dev/i2c-0.write", "spi:/dev/spidev0.0:xfer"}) sim::fault_set(bus, 5, 60);
    light(400);
    auto v = run(40);
    ASSERT_EQ(v.size(), 40u) << "frames go on while the bus fails";
    sim::fault_clear();
    v = run(static_cast<int>(kStepBudget) + kQuiet);
    ASSERT_EQ(v.size(), kStepBudget + kQuiet);
    EXPECT_LE(settle_index(v), kStepBudget + 10) << trajectory(v, 40);
    EXPECT_EQ(v.back().state, 3u) << "stable";
    EXPECT_NEAR(v.back().mean, before.mean, 16) << "the picture is back where it was" << trajectory(v, 5);
    for (size_t i = 3; i < v.size(); ++i) EXPECT_FALSE(v[i].shutter_error) << "frame " << v[i].frame;
}

TEST_F(AeLoop, ManualModesAnswerWithNothing)
{
    for (uint8_t m : {0x03, 0x0D}) {
        ASSERT_EQ(visca(ae_mode(m)), 0);
        run(5);
        const Frame before = sample();
        light(25);
        auto v = run(60);
        for (const Frame &f : v) {
            EXPECT_EQ(f.gain, before.gain) << int(m);
            EXPECT_EQ(f.shutter, before.shutter) << int(m);
        }
        EXPECT_LT(v.back().mean, before.mean - 20) << "the darker room shows";
        light(100);
        run(5);
    }
}

TEST_F(AeLoop, DarkSceneWalksTheSlowShutterLadderAndABrightOneWalksBack)
{
    ASSERT_EQ(visca(cam({0x81, 0x01, 0x04, 0x5A, 0x02, 0xFF})), 0);        // slow shutter on
    ASSERT_EQ(visca(cam({0x81, 0x01, 0x04, 0x40, 0x0B, 0x03, 0xFF})), 0);  // up to four frame lengths
    ASSERT_EQ(visca(cam({0x81, 0x01, 0x04, 0x40, 0x0C, 0x00, 0xFF})), 0);  // lengthen below brightness 92
    light(0.02);
    auto v = run(250);
    std::vector<double> rates;
    for (const Frame &f : v)
        if (rates.empty() || std::fabs(f.fps - rates.back()) > 0.01) rates.push_back(f.fps);
    ASSERT_GE(rates.size(), 4u);
    EXPECT_NEAR(rates[0], 25.0, 0.01);
    EXPECT_NEAR(rates[1], 12.5, 0.01);
    EXPECT_NEAR(rates[2], 25.0 / 3, 0.01);
    EXPECT_NEAR(rates[3], 6.25, 0.01);
    EXPECT_NEAR(v.back().fps, 6.25, 0.01) << "at the cap it stays";
    EXPECT_EQ(sys_result.sns.vmax_now, 4500u);
    EXPECT_EQ(sys_result.sns.frame_rate_now, 6u);
    // The module's clock follows the frame: one frame period is now 160 ms.
    const uint64_t t0 = sim::last_frame().time_ns;
    run(1);
    EXPECT_EQ(sim::last_frame().time_ns - t0, 160'000'000u);

    light(50);
    v = run(200);
    EXPECT_NEAR(v.back().fps, 25.0, 0.01) << "a bright scene gives the frame back";
    EXPECT_EQ(sys_result.sns.vmax_now, 1125u);
    for (const Frame &f : v) EXPECT_FALSE(f.shutter_error);
}

TEST_F(AeLoop, SlowShutterOffKeepsTheFrameRateInTheDark)
{
    light(0.02);
    auto v = run(200);
    for (const Frame &f : v) EXPECT_NEAR(f.fps, 25.0, 0.01);
    EXPECT_EQ(v.back().gain, 480u);
}

// Crossing the high-conversion-gain step (38.4 dB) the sensor's gain value and select register
// land in the same frame: no frame drops by the step's 8.4 dB.
TEST_F(AeLoop, ConversionGainStepShowsNoFlash)
{
    light(3);
    run(150);
    sim::scene_lux_ramp(0.3, 6);
    auto v = run(200);
    bool crossed_up = false;
    for (size_t i = 1; i < v.size(); ++i) {
        crossed_up = crossed_up || (v[i - 1].gain < 384 && v[i].gain >= 384);
        EXPECT_GT(v[i].gain_db, v[i - 1].gain_db - 3.0) << "frame " << v[i].frame;
        EXPECT_GT(v[i].mean, v[i - 1].mean - 20) << "frame " << v[i].frame;
    }
    EXPECT_TRUE(crossed_up);
    sim::scene_lux_ramp(3, 6);
    v = run(200);
    bool crossed_down = false;
    for (size_t i = 1; i < v.size(); ++i) {
        crossed_down = crossed_down || (v[i - 1].gain >= 384 && v[i].gain < 384);
        EXPECT_LT(v[i].gain_db, v[i - 1].gain_db + 3.0) << "frame " << v[i].frame;
        EXPECT_LT(v[i].mean, v[i - 1].mean + 20) << "frame " << v[i].frame;
    }
    EXPECT_TRUE(crossed_down);

    // The check sees a flash where there is one: with the select register as slow as the gain
    // value the step lands a frame apart.
    sim::sensor_latency_set(sim::LatchGroup::hcg, 2);
    sim::scene_lux_ramp(0.3, 6);
    v = run(200);
    bool dipped = false;
    for (size_t i = 1; i + 1 < v.size(); ++i)
        dipped = dipped || (v[i].gain_db < v[i - 1].gain_db - 5 && v[i].gain_db < v[i + 1].gain_db - 5);
    EXPECT_TRUE(dipped);
    sim::sensor_latency_set(sim::LatchGroup::hcg, 1);
}

TEST_F(AeLoop, SpotMeteringWorksThroughTheIspZoneWeights)
{
    scene(sim::SceneLayout::backlit);
    run(150);
    const Frame average = sample();
    // Spot on the dark subject (column 8, row 10).
    ASSERT_EQ(visca(cam({0x81, 0x01, 0x04, 0x29, 0x00, 0x08, 0x00, 0x0A, 0xFF})), 0);
    ASSERT_EQ(visca(cam({0x81, 0x01, 0x04, 0x59, 0x02, 0xFF})), 0);
    run(2);
    sim::AeLibView lib = sim::ae_lib_view();
    int zones = 0;
    for (auto &row : lib.weights)
        for (uint8_t w : row) zones += w != 0;
    EXPECT_EQ(zones, 1);
    EXPECT_EQ(lib.weights[10][8], 1);
    run(150);
    const Frame spot = sample();
    EXPECT_LT(spot.shutter + 50, average.shutter + 0u) << "the dark subject gets the longer exposure";
    EXPECT_GT(spot.mean, average.mean + 20) << "the picture as a whole is brighter";
    ASSERT_EQ(visca(cam({0x81, 0x01, 0x04, 0x59, 0x03, 0xFF})), 0);
    run(150);
    // Within the stable band, from the other side: the same picture, about the same shutter.
    EXPECT_NEAR(sample().mean, average.mean, 16) << "spot off: back to the average";
    EXPECT_NEAR(sample().shutter, average.shutter, 60) << "spot off: back to the average";
}

TEST_F(AeLoop, BacklightCompensationBrightensTheSubject)
{
    ASSERT_EQ(visca(cam({0x81, 0x01, 0x04, 0x40, 0x51, 0x00, 0x00, 0xFF})), 0);  // no stable band: each settles close
    scene(sim::SceneLayout::backlit);
    run(150);
    const Frame plain = sample();
    ASSERT_EQ(visca(cam({0x81, 0x01, 0x04, 0x33, 0x02, 0xFF})), 0);
    run(150);
    EXPECT_LT(sample().shutter + 30, plain.shutter + 0u) << "a longer exposure";
    EXPECT_GT(sample().mean, plain.mean + 10);
    ASSERT_EQ(visca(cam({0x81, 0x01, 0x04, 0x33, 0x03, 0xFF})), 0);
    ASSERT_EQ(visca(cam({0x81, 0x01, 0x04, 0x40, 0x51, 0x00, 0x0A, 0xFF})), 0);
    run(150);
}

TEST_F(AeLoop, IsoTheOtherBlocksReadFollowsTheExposure)
{
    static const uint32_t knots[16] = {100, 100, 141, 200, 283, 400, 566, 800, 1131, 1600, 2263, 3200, 4525, 6400, 9051, 12800};
    std::memcpy(vpss_attr.gamma.iso_knots, knots, sizeof knots);
    light(400);
    run(150);
    mpi_isp_exp_info_s q{};
    ASSERT_EQ(HI_MPI_ISP_QueryExposureInfo(0, &q), 0);
    EXPECT_EQ(q.u32ISO, ae_iso(sys_result.ae.gain)) << "bright: the gain at its least";
    EXPECT_EQ(q.u32ISO, 100u);
    EXPECT_EQ(qf_vpss_ISO_get(), 1);
    light(0.5);
    run(150);
    ASSERT_EQ(HI_MPI_ISP_QueryExposureInfo(0, &q), 0);
    EXPECT_EQ(q.u32ISO, ae_iso(sys_result.ae.gain));
    EXPECT_GT(q.u32ISO, 3000u);
    EXPECT_GE(qf_vpss_ISO_get(), 12);
    EXPECT_EQ(sim::ae_lib_view().iso, q.u32ISO) << "the ISP was handed the same ISO";
}

// Every exposure mode: the ISO level the picture tuning works by is the level of the gain the
// sensor applies, however short the exposure.
TEST_F(AeLoop, IsoLevelIsTheRealGainsInEveryMode)
{
    static const uint32_t knots[16] = {100, 100, 141, 200, 283, 400, 566, 800, 1131, 1600, 2263, 3200, 4525, 6400, 9051, 12800};
    std::memcpy(vpss_attr.gamma.iso_knots, knots, sizeof knots);
    struct Row {
        const char *name;
        std::vector<std::vector<uint8_t>> commands;
        double lux;
    };
    const Row rows[] = {
        {"full auto, dim", {ae_mode(0x00)}, 1},
        {"manual, 25.6 dB, 1/4000 s", {ae_mode(0x03), cam({0x81, 0x01, 0x04, 0x4C, 0, 0, 0, 8, 0xFF}), cam({0x81, 0x01, 0x04, 0x4A, 0, 0, 1, 3, 0xFF})}, 100},
        {"shutter priority, 1/4000 s", {ae_mode(0x0A), cam({0x81, 0x01, 0x04, 0x4A, 0, 0, 1, 3, 0xFF})}, 700},
        {"iris priority", {ae_mode(0x0B)}, 20},
        {"bright, level 20", {ae_mode(0x0D), cam({0x81, 0x01, 0x04, 0x4D, 0, 0, 1, 4, 0xFF})}, 100},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        for (const auto &c : r.commands) ASSERT_EQ(visca(c), 0);
        light(r.lux);
        run(150);
        const Frame f = sample();
        const double iso = 100 * std::pow(10.0, f.gain_db / 20);
        ASSERT_GT(f.gain_db, 15) << "the row gains the picture up";
        mpi_isp_exp_info_s q{};
        ASSERT_EQ(HI_MPI_ISP_QueryExposureInfo(0, &q), 0);
        EXPECT_NEAR(q.u32ISO, iso, 0.03 * iso) << f.gain_db << " dB";
        EXPECT_EQ(qf_vpss_ISO_get(), qf_vpss_iso_level(static_cast<uint32_t>(std::lround(iso)), knots)) << f.gain_db << " dB";
        ASSERT_EQ(visca(ae_mode(0x00)), 0);
    }
}

TEST_F(AeLoop, WdrRunsTheLongFrameAndComesBack)
{
    ASSERT_EQ(visca(cam({0x81, 0x01, 0x04, 0x3D, 0x02, 0xFF})), 0);
    std::string why;
    run(5);
    ASSERT_TRUE(sim::frames_flowing(&why)) << why;
    auto v = run(60);
    ASSERT_EQ(v.size(), 60u);
    EXPECT_EQ(sys_result.ae.wdr_switch, 2u);
    EXPECT_EQ(v.back().shutter, 1000u) << "the long shutter is fixed";
    EXPECT_EQ(sim::sensor_state().wdr_frames, 2u);
    EXPECT_EQ((sim::reg_read(0x113A02A0) >> 6) & 3, 1u);
    const uint32_t ratio = (sim::reg_read(0x113A02C4) >> 16) & 0xFFF;
    EXPECT_EQ(ratio, (2250u - 1000 - 1) * 64 / (53 - 3 - 1));
    EXPECT_GT(sim::ae_lib_view().int_time_us[1], sim::ae_lib_view().int_time_us[0]) << "long frame, then short";

    ASSERT_EQ(visca(cam({0x81, 0x01, 0x04, 0x3D, 0x03, 0xFF})), 0);
    run(5);
    ASSERT_TRUE(sim::frames_flowing(&why)) << why;
    EXPECT_EQ(sys_result.ae.wdr_switch, 3u);
    EXPECT_EQ(sys_result.ae.gain_max, 480u) << "the gain range is whole again";
    light(100);
    run(150);
    EXPECT_EQ(sample().state, 3u);
}

TEST_F(AeLoop, VideoFormatKeepsTheExposureInsideTheNewFrame)
{
    for (uint8_t fmt : {19, 20, 6, 8}) {
        ASSERT_EQ(visca(format(fmt)), 0);
        auto v = run(100);
        ASSERT_EQ(v.size(), 100u) << int(fmt);
        for (const Frame &f : v) EXPECT_FALSE(f.shutter_error) << int(fmt);
        EXPECT_EQ(v.back().state, 3u) << int(fmt);
    }
}

}  // namespace
