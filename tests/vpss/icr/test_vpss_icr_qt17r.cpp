// The QT17R driver against the simulated filter changer (its own AN41908 on "/dev/spidev2.0") on
// the stepped clock: homing on the photo-interrupter from anywhere, the slots reached in runs of at
// most 240 steps in either direction, a target beyond the travel, a stuck carrier or busy line
// reported within bounded waits with the driver's position left unusable rather than wrong, and
// the slot in the light path shaping the picture's light.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "icr_rig.h"
#include "ircut/ircut.h"
#include "base/qf_gpio.h"
#include "qf_seam.h"
#include "qf_test.h"
#include "sensor_model.h"
#include "sim.h"
#include "value_sets.h"
#include "vpss/icr/icr.h"
#include "vpss/icr/icr_qt17r.h"

namespace {

icr_attr_s qt17r_attr()
{
    icr_attr_s a{};
    a.driver_type = 3;
    a.travel_min = 0;
    a.travel_max = 5800;
    a.home_position = 2900;
    a.dir_down = 0;
    a.dir_up = 1;
    a.pi_level_a = 1;
    a.pi_level_b = 0;
    a.gain_high_base = 300;
    a.gain_hysteresis = 120;
    a.threshold_ref = 14;
    a.delay_default = 2;
    return a;
}

double carrier() { return std::round(sim::qt17r_position()); }

// Rising edges of the vertical drive (GPIO2_4) after `since_us`: the runs the chip latched.
size_t runs_since(uint64_t since_us)
{
    size_t n = 0;
    int last = 0;
    for (const sim::GpioEdge &e : sim::gpio_edges()) {
        if (e.group != 2 || e.bit != 4) continue;
        if (e.t_us >= since_us && e.level == 1 && last == 0) ++n;
        last = e.level;
    }
    return n;
}

uint64_t now_us() { return qf_clock_ns() / 1000u; }

class IcrQt17r : public icrt::IcrRig {
protected:
    void SetUp() override
    {
        IcrRig::SetUp();
        fit(sim::IrcutFit::qt17r);
    }
    void TearDown() override
    {
        sim::ircut_reset();
        sim::ircut_fit(sim::IrcutFit::coil);
        pictest::PictureTest::TearDown();
    }
    int move(uint32_t position)
    {
        testing::internal::CaptureStdout();
        const int r = ipc_icr_defog_cut(position);
        printed = testing::internal::GetCapturedStdout();
        return r;
    }
};

TEST_F(IcrQt17r, InitSetsTheChipUpAndHomesOnTheInterrupterFromAnywhere)
{
    const double starts[] = {-40, 0, 180, 1500, 2896, 2899, 2900, 2901, 4000, 5620, 5840};
    for (double start : starts) {
        SCOPED_TRACE(start);
        sim::qt17r_position_set(start);
        bring_up(qt17r_attr());
        EXPECT_EQ(printed.find("****"), std::string::npos) << printed;
        const qt17r_status_s st = icr_QT17R_status();
        EXPECT_TRUE(st.homed);
        EXPECT_EQ(st.wicrnow, 2900);
        EXPECT_EQ(st.wicrgoal, 2900);
        EXPECT_EQ(st.wicrmin, 0);
        EXPECT_EQ(st.wicrmax, 5800);
        // The carrier stands just below the interrupter's edge, in the day slot, the LED off.
        EXPECT_GE(carrier(), sim::kQt17rDaySlot - 4);
        EXPECT_LT(carrier(), sim::kQt17rDaySlot);
        EXPECT_EQ(sim::qt17r_reg(0x24) & 0x0800, 0);
        EXPECT_EQ(sim::ircut_path().slot, "ircut");
    }
    // The chip's set-up as the driver wrote it, through a chip select the board honours.
    const std::pair<uint32_t, uint16_t> regs[] = {{0x20, 0x5C01}, {0x22, 0x0001}, {0x23, 0xFFFF}, {0x25, 0x01D4}, {0x0B, 0x0480}, {0x21, 0x0087}};
    for (auto [reg, value] : regs) EXPECT_EQ(sim::qt17r_reg(reg), value) << std::hex << reg;
    EXPECT_EQ(sim::spi_setup("/dev/spidev2.0").mode, 0x0F);
    EXPECT_EQ(sim::spi_setup("/dev/spidev2.0").speed_hz, 4000000u);
    EXPECT_EQ(sim::gpio_level(1, 5), 0) << "chip select low between frames";
    EXPECT_EQ(sim::gpio_level(3, 1), 1) << "out of reset";
}

// Each move goes the signed distance in runs of at most 240 steps, one vertical-drive pulse each.
TEST_F(IcrQt17r, SlotsAreReachedInRunsOfAtMost240StepsEitherWay)
{
    struct Case {
        const char *name;
        uint32_t home_position;
        uint32_t position;
        int32_t target;
        const char *slot;
    };
    const Case cases[] = {
        {"day to night: down 2720", 2900, ICR_POS_NIGHT, QT17R_NIGHT_STEPS, "clear"},
        {"day to defog: up 2720", 2900, ICR_POS_DEFOG, QT17R_DEFOG_STEPS, "defog"},
        {"day to day: no run", 2900, ICR_POS_DAY, QT17R_DAY_STEPS, "ircut"},
        // A home below the night position: the short way up, not 240 steps past it and back.
        {"from 100 up to night: one run of 80", 100, ICR_POS_NIGHT, QT17R_NIGHT_STEPS, "ircut"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sim::qt17r_position_set(1000);
        icr_attr_s a = qt17r_attr();
        a.home_position = c.home_position;
        bring_up(a);
        const double home = carrier();
        const int32_t from = icr_QT17R_status().wicrnow;
        const uint64_t mark = now_us();
        EXPECT_EQ(move(c.position), 0) << printed;
        const int32_t dist = c.target - from;
        EXPECT_EQ(icr_QT17R_status().wicrnow, c.target);
        EXPECT_EQ(carrier(), home + dist) << "the carrier went where the driver counted";
        EXPECT_EQ(runs_since(mark), static_cast<size_t>((std::abs(dist) + 239) / 240));
        if (dist != 0) {
            EXPECT_EQ((sim::qt17r_reg(0x24) >> 8) & 1, dist > 0 ? 1 : 0) << "direction bit of the last run";
        }
        EXPECT_EQ(sim::ircut_path().slot, c.slot);
    }
    // And back: night, defog, day, each reached from the last.
    sim::qt17r_position_set(2000);
    bring_up(qt17r_attr());
    const double offset = carrier() - 2900;
    for (auto [position, target] : {std::pair{ICR_POS_NIGHT, 180}, {ICR_POS_DEFOG, 5620}, {ICR_POS_DAY, 2900}, {ICR_POS_NIGHT, 180}}) {
        ASSERT_EQ(move(position), 0) << printed;
        EXPECT_EQ(carrier(), target + offset);
    }
}

TEST_F(IcrQt17r, ATargetBeyondTheTravelEndsAtItsEnd)
{
    icr_attr_s a = qt17r_attr();
    a.travel_max = 4000;
    bring_up(a);
    const double home = carrier();
    EXPECT_EQ(move(ICR_POS_DEFOG), -1);
    EXPECT_NE(printed.find("out of reach"), std::string::npos) << printed;
    EXPECT_EQ(icr_QT17R_status().wicrnow, 4000);
    EXPECT_EQ(carrier(), home + 1100) << "stopped at the travel's end, where the driver says";
    EXPECT_EQ(move(ICR_POS_NIGHT), 0) << "the next move starts from there";
    EXPECT_EQ(carrier(), home - 2720);
}

// A mechanism that cannot move or report is told once per move, within a bounded wait, and the
// driver never claims a position it does not know: it refuses moves until homed again.
TEST_F(IcrQt17r, StuckMechanismIsReportedAndLeavesNoFalsePosition)
{
    struct Case {
        const char *name;
        bool at_init;   // the fault is there before homing
        bool busy;      // busy line held low (else the carrier jammed)
        const char *message;
    };
    const Case cases[] = {
        {"busy line stuck in a move", false, true, "busy line stuck"},
        {"busy line stuck at start-up", true, true, "homing failed"},
        {"carrier jammed at start-up", true, false, "homing failed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sim::ircut_reset();
        sim::qt17r_position_set(1000);
        const auto stick = [&](bool on) { c.busy ? sim::qt17r_busy_stick(on) : sim::ircut_coil_stick(on); };
        if (c.at_init) stick(true);
        bring_up(qt17r_attr());
        std::string said = printed;
        if (!c.at_init) {
            ASSERT_TRUE(icr_QT17R_status().homed);
            stick(true);
            EXPECT_EQ(move(ICR_POS_NIGHT), -1);
            said += printed;
        }
        EXPECT_NE(said.find(c.message), std::string::npos) << said;
        const qt17r_status_s st = icr_QT17R_status();
        EXPECT_FALSE(st.homed);
        EXPECT_EQ(st.wicrnow, 0);
        EXPECT_EQ(st.wicrmin, 0);
        EXPECT_EQ(st.wicrmax, 0);
        EXPECT_EQ(sim::qt17r_reg(0x24) & 0x0800, 0) << "interrupter LED off again";
        // Further moves while the fault lasts are refused: with the busy line low no run goes to
        // the chip; a jammed carrier is looked for once more, within the travel.
        const uint64_t mark = now_us();
        EXPECT_EQ(move(ICR_POS_DAY), -1);
        EXPECT_NE(printed.find("not homed"), std::string::npos) << printed;
        EXPECT_LE(runs_since(mark), c.busy ? 0u : 5800u / 200 + 1);
        EXPECT_FALSE(icr_QT17R_status().homed);
        // Freed, the next move homes the carrier again on its way, without a restart.
        stick(false);
        EXPECT_EQ(move(ICR_POS_NIGHT), 0) << printed;
        EXPECT_TRUE(icr_QT17R_status().homed);
        EXPECT_EQ(icr_QT17R_status().wicrnow, QT17R_NIGHT_STEPS);
        EXPECT_EQ(sim::ircut_path().slot, "clear");
        EXPECT_EQ(sim::qt17r_reg(0x24) & 0x0800, 0) << "interrupter LED off again";
    }
}

// The day/night state says which filter is in the light path: a change the carrier cannot make is
// refused and the state stays the one the filter makes (never night with the IR-cut filter in);
// a change within day or within night is taken. Once the line clears, the next change moves it.
TEST_F(IcrQt17r, StateFollowsTheFilterNotTheRequest)
{
    bring_up(qt17r_attr());
    const auto ctrl = [&](uint8_t state) {
        const uint8_t cmd[] = {0x81, 0x01, 0x04, 0x01, state, 0xFF};
        testing::internal::CaptureStdout();
        const int r = ipc_icr_visca_ctrl(cmd, sizeof cmd, nullptr);
        printed = testing::internal::GetCapturedStdout();
        return r;
    };
    const auto published = [] {
        icr_result_s area{};
        ipc_icr_run(nullptr, &area);
        return area.icr_state;
    };
    struct Step {
        const char *name;
        bool stuck;
        uint8_t asked;
        int result;
        uint32_t state;
        const char *slot;
    };
    const Step steps[] = {
        {"night with the busy line stuck: refused", true, ICR_NIGHT, -1, ICR_DAY, "ircut"},
        {"night keeping colour: refused too", true, ICR_AUTO_COLOR_NIGHT, -1, ICR_DAY, "ircut"},
        {"another day: the filter is in already", true, ICR_AUTO_COLOR_DAY, 0, ICR_AUTO_COLOR_DAY, "ircut"},
        {"the line cleared: night homes and moves", false, ICR_NIGHT, 0, ICR_NIGHT, "clear"},
        {"day with the line stuck at night: refused", true, ICR_DAY, -1, ICR_NIGHT, "clear"},
        {"the line cleared: day", false, ICR_DAY, 0, ICR_DAY, "ircut"},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        sim::qt17r_busy_stick(s.stuck);
        EXPECT_EQ(ctrl(s.asked), s.result) << printed;
        EXPECT_EQ(ipc_icr_status().result.icr_state, s.state);
        EXPECT_EQ(published(), s.state);
        EXPECT_EQ(sim::ircut_path().slot, s.slot);
    }
    EXPECT_TRUE(icr_QT17R_status().homed);
}

// The automatic switch with the busy line stuck, run as the VPSS block runs it (the night the run
// asks for goes to the IR-cut command). The first night it asks for finds the line stuck and is
// refused; from then on the state, the area and the carrier stay in the day: each later decision
// finds the carrier still lost (no run goes to the chip) and asks for nothing, so nothing takes the
// picture's colour away for a move that cannot happen. Once the line clears, the next decision
// homes the carrier and the night is made.
TEST_F(IcrQt17r, AutomaticSwitchWaitsForACarrierThatCanMove)
{
    bring_up(qt17r_attr());  // thresholds 300 and 180 at the reference setting, a 2 s delay
    const auto ctrl = [&](std::vector<uint8_t> cmd) {
        testing::internal::CaptureStdout();
        const int r = ipc_icr_visca_ctrl(cmd.data(), static_cast<uint32_t>(cmd.size()), nullptr);
        printed += testing::internal::GetCapturedStdout();
        return r;
    };
    ASSERT_EQ(ctrl({0x81, 0x01, 0x04, 0x51, 0x02, 0xFF}), 0);
    icr_result_s area{};
    std::vector<int> made;  // the results of the switches asked for
    const auto ticks = [&](int n) {
        for (int i = 0; i < n; ++i) {
            uint32_t gain = 400;  // past the night threshold
            testing::internal::CaptureStdout();
            const int next = ipc_icr_run(&gain, &area);
            printed += testing::internal::GetCapturedStdout();
            if (next) made.push_back(ctrl({0x81, 0x01, 0x04, 0x01, static_cast<uint8_t>(next), 0xFF}));
            sim::time_advance_ms(40);
        }
    };
    sim::qt17r_busy_stick(true);
    printed.clear();
    uint64_t refused_at = 0;
    for (int i = 0; i < 250 && made.empty(); ++i) {
        ticks(1);
        EXPECT_EQ(area.icr_state, ICR_DAY);
        refused_at = now_us();
    }
    ASSERT_EQ(made, std::vector<int>{-1}) << printed;
    EXPECT_NE(printed.find("busy line stuck"), std::string::npos) << printed;
    printed.clear();
    // Four delays more: decided again and again, never asked for, never tried on the chip.
    for (int i = 0; i < 250; ++i) {
        ticks(1);
        ASSERT_EQ(area.icr_state, ICR_DAY) << i;
        ASSERT_EQ(ipc_icr_status().result.icr_state, ICR_DAY) << i;
    }
    EXPECT_EQ(made.size(), 1u);
    EXPECT_EQ(runs_since(refused_at), 0u);
    EXPECT_EQ(sim::ircut_path().slot, "ircut");
    size_t tried = 0;
    for (size_t at = printed.find("not homed"); at != std::string::npos; at = printed.find("not homed", at + 1)) ++tried;
    EXPECT_GE(tried, 3u) << printed;

    sim::qt17r_busy_stick(false);
    for (int i = 0; i < 250 && made.size() == 1; ++i) ticks(1);
    ASSERT_EQ(made, (std::vector<int>{-1, 0})) << printed;
    EXPECT_TRUE(icr_QT17R_status().homed);
    EXPECT_EQ(icr_QT17R_status().wicrnow, QT17R_NIGHT_STEPS);
    EXPECT_EQ(sim::ircut_path().slot, "clear");
    ticks(1);
    EXPECT_EQ(area.icr_state, ICR_NIGHT);
}

// The stepper runs open loop: a carrier held during a move loses those steps unnoticed, stays
// where it was held once free, and homing again puts the count right.
TEST_F(IcrQt17r, HeldCarrierLosesItsStepsUntilHomedAgain)
{
    bring_up(qt17r_attr());
    const double home = carrier();
    sim::ircut_coil_stick(true);
    EXPECT_EQ(move(ICR_POS_NIGHT), 0) << printed;
    EXPECT_EQ(carrier(), home);
    EXPECT_EQ(sim::ircut_path().slot, "ircut") << "the filter stays in";
    sim::ircut_coil_stick(false);
    EXPECT_EQ(move(ICR_POS_DEFOG), 0) << printed;
    EXPECT_EQ(carrier(), sim::kQt17rDefogSlot + 220) << "from where it was held, up against the stop";
    bring_up(qt17r_attr());
    ASSERT_TRUE(icr_QT17R_status().homed) << printed;
    EXPECT_EQ(move(ICR_POS_NIGHT), 0) << printed;
    EXPECT_EQ(sim::ircut_path().slot, "clear");
}

TEST_F(IcrQt17r, UnusableTravelIsNoQt17r)
{
    icr_attr_s a = qt17r_attr();
    a.travel_min = 5800;
    a.travel_max = 0;
    sim::qt17r_position_set(1000);
    bring_up(a);
    EXPECT_NE(printed.find("unusable"), std::string::npos) << printed;
    EXPECT_FALSE(icr_QT17R_status().homed);
    EXPECT_EQ(carrier(), 1000) << "nothing moved";
    EXPECT_EQ(move(ICR_POS_NIGHT), -1);
}

// The host's day and night move the carrier; the slot in the light path decides what reaches the
// sensor: the clear slot lets the infrared onto every colour, the IR-cut slot holds it back.
TEST_F(IcrQt17r, HostStatesMoveTheCarrierAndTheLightFollows)
{
    bring_up(qt17r_attr());
    set([](sim::SceneParams &p) {
        p.layout = sim::SceneLayout::flat;
        p.ir_share = 0.5;
    });
    const auto means = pictest::sensor_plane_means;
    const auto day = means();
    EXPECT_EQ(day[3], 0.0) << "infrared held back";
    const std::vector<uint8_t> night_cmd{0x81, 0x01, 0x04, 0x01, ICR_NIGHT, 0xFF};
    EXPECT_EQ(ipc_icr_visca_ctrl(night_cmd.data(), 6, nullptr), 0);
    EXPECT_EQ(sim::ircut_path().slot, "clear");
    EXPECT_NEAR(carrier(), sim::kQt17rNightSlot, 4);
    const auto night = means();
    EXPECT_GT(night[3], 0.5 * day[1]);
    for (int c = 0; c < 3; ++c) EXPECT_GT(night[c], day[c] * 1.6) << "colour " << c << " takes the infrared";
    const std::vector<uint8_t> day_cmd{0x81, 0x01, 0x04, 0x01, ICR_DAY, 0xFF};
    EXPECT_EQ(ipc_icr_visca_ctrl(day_cmd.data(), 6, nullptr), 0);
    EXPECT_EQ(sim::ircut_path().slot, "ircut");
    const auto back = means();
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(back[c], day[c], 0.02 * day[c]);
    // Between two slots the carrier's frame holds back most of the light.
    sim::qt17r_position_set(1500);
    EXPECT_EQ(sim::ircut_path().slot, "between");
    EXPECT_LT(means()[1], 0.5 * day[1]);
}

}  // namespace
