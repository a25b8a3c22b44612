// ICR's day/night logic on the stepped clock: the gain thresholds on both setting scales, the
// automatic decision over a run of AE gains (delays, hysteresis, no chatter), the commands and
// what the area shows. The sub-block runs here without a mechanism (a driver type the library
// does not know): the filter's side is tested with the drivers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "clock.h"
#include "qf_test.h"
#include "sensor_model.h"
#include "value_sets.h"
#include "vpss/icr/icr.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kTickMs = 40;

Bytes threshold(uint8_t t) { return {0x81, 0x01, 0x04, 0x21, 0x00, 0x00, static_cast<uint8_t>(t >> 4), static_cast<uint8_t>(t & 0x0F), 0xFF}; }
Bytes alt(uint8_t which, uint8_t v) { return {0x81, 0x01, 0x04, 0x1F, 0x21, which, 0x00, static_cast<uint8_t>(v >> 4), static_cast<uint8_t>(v & 0x0F), 0xFF}; }
Bytes gap(uint8_t g) { return {0x81, 0x01, 0x04, 0x40, 0x25, g, 0xFF}; }
Bytes delay(uint8_t s) { return {0x81, 0x01, 0x04, 0x40, 0x26, static_cast<uint8_t>(s >> 4), static_cast<uint8_t>(s & 0x0F), 0xFF}; }
Bytes state(uint8_t s) { return {0x81, 0x01, 0x04, 0x01, s, 0xFF}; }
Bytes mode(uint8_t m) { return {0x81, 0x01, 0x04, 0x51, m, 0xFF}; }

// The thresholds of these settings: 300 / 180 at setting 14, 10 gain units per step.
icr_attr_s test_attr()
{
    icr_attr_s a{};
    a.driver_type = 99;  // no mechanism
    a.gain_high_base = 300;
    a.gain_hysteresis = 120;
    a.threshold_ref = 14;
    a.threshold_slope = 10;
    a.delay_default = 2;
    a.pulse_ms = 80;
    a.sub_position = 1;
    return a;
}

class Icr : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        qft::unit_root();
        sim::clock_set(sim::ClockMode::stepped);
    }

    void init(const icr_attr_s &a = test_attr())
    {
        ipc_icr_reset();
        ASSERT_EQ(ipc_icr_attr_set(&a), 0);
        testing::internal::CaptureStdout();
        ASSERT_EQ(ipc_icr_init(nullptr, nullptr, nullptr), 0);
        printed = testing::internal::GetCapturedStdout();
        area = {};
        asked.clear();
    }
    int cmd(const Bytes &b) { return ipc_icr_visca_ctrl(b.data(), static_cast<uint32_t>(b.size()), nullptr); }
    // One VPSS tick with this gain, then the tick period on the module's clock. The switch the
    // run asks for is made as the VPSS block makes it, through the IR-cut command (no mechanism
    // here: it is always taken).
    void tick(uint32_t gain)
    {
        if (const int next = ipc_icr_run(&gain, &area)) {
            asked.push_back(static_cast<uint32_t>(next));
            EXPECT_EQ(cmd(state(static_cast<uint8_t>(next))), 0);
        }
        sim::time_advance_ms(kTickMs);
    }
    // The state in force (the area shows it from the next tick on).
    static uint32_t state_now() { return ipc_icr_status().result.icr_state; }
    // Eight ticks at one gain: the ring holds it alone (the state may change meanwhile).
    void fill(uint32_t gain)
    {
        for (int i = 0; i < 8; ++i) tick(gain);
    }

    icr_result_s area{};
    std::vector<uint32_t> asked;  // the switches the runs asked for
    std::string printed;
};

TEST_F(Icr, InitStartsInDayWithTheReferenceSetting)
{
    init();
    EXPECT_NE(printed.find("ICR driver type 99 unknown"), std::string::npos) << printed;
    tick(0);
    EXPECT_EQ(area.icr_state, ICR_DAY);
    EXPECT_EQ(area.icr_auto_mode, ICR_AUTO_OFF);
    EXPECT_EQ(area.threshold, 14u);
    EXPECT_EQ(area.alt_threshold, 14u);
    EXPECT_EQ(area.delay, 2u);
    EXPECT_EQ(area.delay_copy, 2u);
    EXPECT_EQ(area.defog_filter, 3u);
    EXPECT_EQ(area.gap, 0u);
    // The reference thresholds hold before any threshold command, so switching the automatic
    // mode on at a low gain keeps the day.
    EXPECT_EQ(area.high_threshold, 300u);
    EXPECT_EQ(area.low_threshold, 180u);
    ASSERT_EQ(cmd(mode(0x02)), 0);
    for (int i = 0; i < 100; ++i) tick(50);
    EXPECT_EQ(area.icr_state, ICR_DAY);
    EXPECT_EQ(area.mean_gain, 50u);
}

TEST_F(Icr, ThresholdsFollowTheSettingOnBothScales)
{
    struct Case {
        const char *name;
        uint32_t slope, hysteresis;
        std::vector<Bytes> commands;
        uint32_t high, low;
    };
    const Case cases[] = {
        {"reference setting", 10, 120, {threshold(14)}, 300, 180},
        {"lowest setting", 10, 120, {threshold(0)}, 160, 40},
        {"above the reference raises both", 10, 120, {threshold(28)}, 440, 320},
        {"a product at the base gives zero", 30, 120, {threshold(0)}, 0, 0},
        {"hysteresis above the base", 10, 400, {threshold(14)}, 300, 0},
        {"gap comes off the low threshold", 10, 120, {gap(2)}, 300, 156},
        {"a repeated gap takes it once", 10, 120, {gap(2), gap(2), gap(2)}, 300, 156},
        {"gap kept through a new setting", 10, 120, {gap(3), threshold(0)}, 160, 4},
        {"gap larger than the low threshold", 10, 120, {threshold(0), gap(4)}, 160, 0},
        {"gap back to 0 restores", 10, 120, {gap(4), gap(0)}, 300, 180},
        {"second scale with its factor", 10, 120, {alt(0x00, 128), alt(0x01, 14)}, 300, 90},
        {"second scale, factor after the setting", 10, 120, {alt(0x01, 14), alt(0x00, 128)}, 300, 90},
        {"second scale caps at 28", 10, 120, {alt(0x01, 40)}, 440, 320},
        {"gap on the second scale keeps the factor", 10, 120, {alt(0x00, 51), alt(0x01, 14), gap(1)}, 300, 135},
        {"first scale again drops the factor", 10, 120, {alt(0x00, 128), alt(0x01, 14), threshold(14)}, 300, 180},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        icr_attr_s a = test_attr();
        a.threshold_slope = c.slope;
        a.gain_hysteresis = c.hysteresis;
        init(a);
        for (const Bytes &b : c.commands) ASSERT_EQ(cmd(b), 0);
        tick(0);
        EXPECT_EQ(area.high_threshold, c.high);
        EXPECT_EQ(area.low_threshold, c.low);
    }
    // The stored settings as the inquiries read them.
    init();
    cmd(alt(0x01, 40));
    cmd(alt(0x00, 0x7F));
    cmd(threshold(9));
    tick(0);
    EXPECT_EQ(area.alt_threshold, 28u);
    EXPECT_EQ(area.low_threshold_factor, 0x7Fu);
    EXPECT_EQ(area.threshold, 9u);
}

// The automatic decision over runs of gains: segments of {gain, milliseconds}, the state it ends
// in, how many changes it made and when the first one came (ms from the start, a window: the
// delay counts whole seconds).
TEST_F(Icr, AutomaticSwitchFollowsTheMeanGain)
{
    struct Seg {
        uint32_t gain, ms;
    };
    struct Case {
        const char *name;
        uint8_t mode, start;
        uint8_t delay_s;
        std::vector<Seg> segs;
        uint32_t end_state;
        int changes;
        uint32_t first_lo, first_hi;
    };
    const Case cases[] = {
        {"darkening switches to night after the delay", 0x02, 0x03, 2, {{100, 2000}, {400, 6000}}, ICR_NIGHT, 1, 3100, 5300},
        {"brightening returns to day after the delay", 0x02, 0x02, 2, {{400, 2000}, {100, 6000}}, ICR_DAY, 1, 3100, 5300},
        {"night without delay on the first mean above", 0x02, 0x03, 0, {{100, 1000}, {400, 1000}}, ICR_NIGHT, 1, 1160, 1280},
        {"day without delay on the first mean below", 0x02, 0x02, 0, {{400, 1000}, {100, 1000}}, ICR_DAY, 1, 1200, 1320},
        {"keeping colour: day 4 to night 5", 0x04, 0x04, 1, {{100, 1000}, {400, 4000}}, ICR_AUTO_COLOR_NIGHT, 1, 1200, 3400},
        {"keeping colour: night 5 to day 4", 0x04, 0x05, 1, {{400, 1000}, {100, 4000}}, ICR_AUTO_COLOR_DAY, 1, 1200, 3400},
        {"day 3 in the colour mode turns to night 5", 0x04, 0x03, 0, {{100, 1000}, {400, 1000}}, ICR_AUTO_COLOR_NIGHT, 1, 1160, 1280},
        {"between the thresholds the day stays", 0x02, 0x03, 0, {{240, 20000}}, ICR_DAY, 0, 0, 0},
        {"between the thresholds the night stays", 0x02, 0x02, 0, {{240, 20000}}, ICR_NIGHT, 0, 0, 0},
        {"a short dark spell keeps the day", 0x02, 0x03, 2, {{100, 2000}, {400, 600}, {100, 10000}}, ICR_DAY, 0, 0, 0},
        {"a short bright spell keeps the night", 0x02, 0x02, 2, {{400, 2000}, {100, 600}, {400, 10000}}, ICR_NIGHT, 0, 0, 0},
        {"automatic off freezes the state", 0x03, 0x02, 0, {{100, 10000}}, ICR_NIGHT, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        init();
        ASSERT_EQ(cmd(delay(c.delay_s)), 0);
        ASSERT_EQ(cmd(mode(c.mode)), 0);
        fill(c.segs.front().gain);
        ASSERT_EQ(cmd(state(c.start)), 0);
        tick(c.segs.front().gain);
        asked.clear();
        uint32_t last = state_now(), t = 0;
        int changes = 0;
        uint32_t first = 0;
        for (const Seg &s : c.segs)
            for (uint32_t ms = 0; ms < s.ms; ms += kTickMs, t += kTickMs) {
                tick(s.gain);
                if (state_now() != last) {
                    if (changes++ == 0) first = t;
                    last = state_now();
                }
            }
        EXPECT_EQ(area.icr_state, c.end_state);
        EXPECT_EQ(changes, c.changes);
        EXPECT_EQ(asked.size(), static_cast<size_t>(c.changes)) << "each switch asked for once";
        if (c.changes) {
            EXPECT_GE(first, c.first_lo);
            EXPECT_LE(first, c.first_hi);
        }
    }
}

// The run asks for a switch; the state changes only once it has been made. A switch that is not
// made leaves the area in the state in force, and is asked for again after another delay.
TEST_F(Icr, AreaShowsTheStateInForceAndAnUnmadeSwitchIsAskedAgainAfterTheDelay)
{
    init();
    cmd(mode(0x02));
    std::vector<uint32_t> asks_ms;
    uint32_t next = 0;
    for (uint32_t ms = 0; ms < 10000; ms += kTickMs) {
        uint32_t gain = 400;
        next = static_cast<uint32_t>(ipc_icr_run(&gain, &area));
        if (next) {
            EXPECT_EQ(next, ICR_NIGHT);
            asks_ms.push_back(ms);
        }
        EXPECT_EQ(area.icr_state, ICR_DAY) << ms;
        EXPECT_EQ(state_now(), ICR_DAY) << ms;
        sim::time_advance_ms(kTickMs);
    }
    // The library's 2 s delay, counted in whole seconds: 2 to 3 s between the asks.
    ASSERT_GE(asks_ms.size(), 3u);
    for (size_t i = 1; i < asks_ms.size(); ++i) {
        EXPECT_GE(asks_ms[i] - asks_ms[i - 1], 2000u);
        EXPECT_LE(asks_ms[i] - asks_ms[i - 1], 3100u);
    }
    // Made, it is the state; the area shows it from the next run, and nothing more is asked.
    asked.clear();
    for (int i = 0; i < 200 && asked.empty(); ++i) tick(400);
    ASSERT_EQ(asked, std::vector<uint32_t>{ICR_NIGHT});
    EXPECT_EQ(state_now(), ICR_NIGHT);
    for (int i = 0; i < 100; ++i) tick(400);
    EXPECT_EQ(area.icr_state, ICR_NIGHT);
    EXPECT_EQ(asked.size(), 1u);
}

// A gain wandering around one threshold switches once and stays: the other threshold and the
// delay stand between it and a switch back.
TEST_F(Icr, NoChatterAroundAThreshold)
{
    struct Case {
        const char *name;
        uint8_t delay_s, start;
        uint32_t centre, swing;
        uint32_t end_state;
        int changes;
    };
    const Case cases[] = {
        {"around the night threshold from day", 2, 0x03, 300, 40, ICR_DAY, 0},
        {"around the night threshold from day, no delay", 0, 0x03, 300, 40, ICR_NIGHT, 1},
        {"around the night threshold from night", 0, 0x02, 300, 40, ICR_NIGHT, 0},
        {"around the day threshold from night", 2, 0x02, 180, 60, ICR_NIGHT, 0},
        {"around the day threshold from night, no delay", 0, 0x02, 180, 60, ICR_DAY, 1},
        {"around the day threshold from day", 0, 0x03, 180, 60, ICR_DAY, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        init();
        cmd(delay(c.delay_s));
        cmd(mode(0x02));
        fill(c.centre - c.swing);
        cmd(state(c.start));
        uint32_t last = c.start;
        int changes = 0;
        // Eight ticks above, eight below: the mean crosses the threshold every 320 ms, for a minute.
        for (int i = 0; i < 1500; ++i) {
            tick((i / 8) % 2 ? c.centre + c.swing : c.centre - c.swing);
            if (state_now() != last) ++changes, last = state_now();
        }
        EXPECT_EQ(area.icr_state, c.end_state);
        EXPECT_EQ(changes, c.changes);
    }
}

// Thresholds a library or host can set that make no sensible pair: both zero, a low threshold
// squeezed to zero, both at the top of the scale. The state changes at most once and settles.
TEST_F(Icr, OddThresholdsSettleWithoutChatter)
{
    struct Case {
        const char *name;
        uint32_t slope, hysteresis;
        Bytes setting;
        uint32_t gain_lo, gain_hi;
        uint32_t high, low;
        uint32_t end_state;
        int changes;
    };
    const Bytes top{0x81, 0x01, 0x04, 0x21, 0x0F, 0x0F, 0x0F, 0x0F, 0xFF};  // setting FFFF, far above the scale
    const Case cases[] = {
        {"both zero: night once, and it stays", 30, 120, threshold(0), 0, 400, 0, 0, ICR_NIGHT, 1},
        {"hysteresis above the base: day only at no gain", 10, 400, threshold(14), 100, 400, 300, 0, ICR_NIGHT, 1},
        {"a setting far above the scale: never night", 10, 120, top, 0, 2000, 0xFFFF, 0xFFFF, ICR_DAY, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        icr_attr_s a = test_attr();
        a.threshold_slope = c.slope;
        a.gain_hysteresis = c.hysteresis;
        init(a);
        cmd(c.setting);
        cmd(delay(1));
        cmd(mode(0x02));
        fill(c.gain_lo);
        cmd(state(0x03));
        uint32_t last = ICR_DAY;
        int changes = 0;
        // Eight ticks at each end in turn for a minute: the mean swings across the range.
        for (int i = 0; i < 1500; ++i) {
            tick((i / 8) % 2 ? c.gain_hi : c.gain_lo);
            if (state_now() != last) ++changes, last = state_now();
        }
        EXPECT_EQ(area.high_threshold, c.high);
        EXPECT_EQ(area.low_threshold, c.low);
        EXPECT_EQ(area.icr_state, c.end_state);
        EXPECT_EQ(changes, c.changes);
    }
}

TEST_F(Icr, MeanIsOfTheLastEightGains)
{
    init();
    tick(800);
    EXPECT_EQ(area.mean_gain, 0u) << "automatic off: no mean";
    cmd(mode(0x02));
    const uint32_t gains[] = {80, 80, 80, 80, 80, 80, 80, 80, 160, 0x100A0};
    const uint32_t means[] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 90 + 10};  // only the gain's low 16 bits count
    for (size_t i = 0; i < std::size(gains); ++i) {
        tick(gains[i]);
        EXPECT_EQ(area.mean_gain, means[i]) << i;
    }
    cmd(mode(0x03));
    tick(0);
    EXPECT_EQ(area.mean_gain, 0u);
    cmd(mode(0x02));
    tick(80);
    EXPECT_EQ(area.mean_gain, 100u) << "the ring keeps its samples while the automatic mode is off";
}

TEST_F(Icr, BrightnessClassByTheMean)
{
    init();
    const auto klass = [](uint8_t which, uint32_t v) {
        return Bytes{0x81, 0x01, 0x04, 0x40, which, static_cast<uint8_t>(v >> 12), static_cast<uint8_t>((v >> 8) & 0x0F),
                     static_cast<uint8_t>((v >> 4) & 0x0F), static_cast<uint8_t>(v & 0x0F), 0xFF};
    };
    ASSERT_EQ(cmd(klass(0x59, 100)), 0);
    ASSERT_EQ(cmd(klass(0x5A, 150)), 0);
    ASSERT_EQ(cmd(klass(0x5B, 250)), 0);
    cmd(mode(0x02));
    // Runs of ticks at one gain: the mean they end on and its class. On the way between two
    // means the ring passes the ones between; a mean between the first and second bounds keeps the
    // class it had.
    struct Step {
        uint32_t gain;
        int ticks;
        uint32_t mean, klass;
    };
    const Step steps[] = {{100, 8, 100, 0}, {120, 8, 120, 0}, {200, 8, 200, 1}, {120, 8, 120, 1}, {1000, 8, 1000, 2},
                          {0, 7, 125, 2},   {0, 1, 0, 0},     {249, 8, 249, 1}, {250, 8, 250, 2}};
    for (const Step &s : steps) {
        for (int i = 0; i < s.ticks; ++i) tick(s.gain);
        EXPECT_EQ(area.mean_gain, s.mean);
        EXPECT_EQ(area.brightness_class, s.klass) << s.mean;
    }
    // Bounds given the wrong way round: no mean falls in the middle class; the others still hold.
    cmd(klass(0x5A, 250));
    cmd(klass(0x5B, 150));
    for (uint32_t m : {200u, 120u}) {
        for (int i = 0; i < 8; ++i) tick(m);
        EXPECT_EQ(area.brightness_class, 2u) << m;
    }
    for (int i = 0; i < 8; ++i) tick(50);
    EXPECT_EQ(area.brightness_class, 0u);
}

TEST_F(Icr, CommandsAndTheirWords)
{
    init();
    struct Case {
        const char *name;
        Bytes packet;
        int result;
        size_t word;  // area word that shows it
        uint32_t value;
    };
    const Case cases[] = {
        {"class threshold 1", {0x81, 0x01, 0x04, 0x40, 0x59, 0x01, 0x02, 0x03, 0x04, 0xFF}, 0, 6, 0x1234},
        {"class threshold 2, high nibbles dropped", {0x81, 0x01, 0x04, 0x40, 0x5A, 0x0F, 0x1F, 0x3F, 0x2F, 0xFF}, 0, 7, 0xFFFF},
        {"class threshold 3 from a short packet", {0x81, 0x01, 0x04, 0x40, 0x5B, 0x07}, 0, 8, 0x7000},
        {"delay", {0x81, 0x01, 0x04, 0x40, 0x26, 0x01, 0x0E, 0xFF}, 0, 5, 30},
        {"gap keeps its low nibble", {0x81, 0x01, 0x04, 0x40, 0x25, 0x13, 0xFF}, 0, 4, 3},
        {"alarm reply on", {0x81, 0x01, 0x04, 0x31, 0x02, 0xFF}, 0, 3, 2},
        {"IR-cut state", {0x81, 0x01, 0x04, 0x01, 0x02, 0xFF}, 0, 0, 2},
        {"automatic keeping colour", {0x81, 0x01, 0x04, 0x51, 0x04, 0xFF}, 0, 1, 4},
        {"threshold from four nibbles, 16 bits", {0x81, 0x01, 0x04, 0x21, 0x01, 0x02, 0x03, 0x04, 0xFF}, 0, 2, 0x1234},
        {"second scale needs 21", {0x81, 0x01, 0x04, 0x1F, 0x20, 0x01, 0x00, 0x01, 0x00, 0xFF}, 0, 11, 14},
        {"defog filter without a mechanism", {0x81, 0x01, 0x04, 0x40, 0x68, 0x02, 0xFF}, 0, 12, 3},
        {"unknown command", {0x81, 0x01, 0x04, 0x77, 0x02, 0xFF}, -1, 0, 2},
        {"unknown extension", {0x81, 0x01, 0x04, 0x40, 0x99, 0x02, 0xFF}, -1, 0, 2},
        {"too short for anything", {0x81, 0x01}, -1, 0, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cmd(c.packet), c.result);
        tick(0);
        uint32_t w;
        std::memcpy(&w, reinterpret_cast<const uint8_t *>(&area) + 4 * c.word, 4);
        EXPECT_EQ(w, c.value);
    }
    EXPECT_EQ(ipc_icr_visca_ctrl(nullptr, 6, nullptr), -1);
    // A run without inputs changes nothing and writes no area.
    icr_result_s before = area;
    EXPECT_EQ(ipc_icr_run(nullptr, nullptr), 0);
    EXPECT_EQ(std::memcmp(&before, &area, sizeof area), 0);
}

}  // namespace
