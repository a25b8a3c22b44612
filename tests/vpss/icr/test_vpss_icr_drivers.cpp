// The IR-cut mechanism drivers against the simulated mechanisms, through the board's GPIO
// device: the coil pulses (lines, order, widths, lines low after), the filter they leave in the
// light path and what that path does to the picture's light; a driver type the library does not
// know moves nothing.
#include <gtest/gtest.h>

#include <vector>

#include "icr_rig.h"
#include "ircut/ircut.h"
#include "base/qf_gpio.h"
#include "qf_test.h"
#include "sensor_model.h"
#include "sim.h"
#include "sys_result.h"
#include "value_sets.h"
#include "vpss/icr/icr.h"

namespace {

using Bytes = std::vector<uint8_t>;

class IcrDrivers : public icrt::IcrRig {
protected:
    void SetUp() override
    {
        IcrRig::SetUp();
        fit(sim::IrcutFit::coil);
    }
    // ICR brought up with this mechanism; its own first move (to day) is taken off the log.
    void init(uint32_t driver_type, uint32_t pulse_ms = 80, uint32_t sub_position = 1)
    {
        icr_attr_s a{};
        a.driver_type = driver_type;
        a.pulse_ms = pulse_ms;
        a.sub_position = sub_position;
        a.gain_high_base = 300;
        a.gain_hysteresis = 120;
        a.threshold_ref = 14;
        a.delay_default = 2;
        bring_up(a);
        first_move = sim::ircut_state().pulses;
        sim::ircut_reset();
    }
    std::vector<std::string> lines()
    {
        std::vector<std::string> l;
        for (const auto &p : sim::ircut_state().pulses) l.push_back(p.line);
        return l;
    }
    static bool all_low()
    {
        return sim::gpio_level(2, 3) == 0 && sim::gpio_level(2, 2) == 0 && sim::gpio_level(3, 4) == 0 && sim::gpio_level(1, 1) == 0;
    }

    std::vector<sim::IrcutPulse> first_move;
};

TEST_F(IcrDrivers, CoilDriversPulseTheirLinesInOrder)
{
    using V = std::vector<std::string>;
    struct Case {
        const char *name;
        uint32_t driver, sub_position, position;
        V lines;
        bool ircut_in, defog_in;
    };
    const Case cases[] = {
        {"GPIO night through SUB", 0, 1, ICR_POS_NIGHT, {"ircut.sub"}, false, false},
        {"GPIO day through ADD", 0, 1, ICR_POS_DAY, {"ircut.add"}, true, false},
        {"GPIO defog does nothing", 0, 1, ICR_POS_DEFOG, {}, true, false},
        {"GPIO wired the other way: day through SUB", 0, 0, ICR_POS_DAY, {"ircut.sub"}, false, false},
        {"VB83N day: defog out, then IR-cut in", 4, 1, ICR_POS_DAY, {"defog.add", "ircut.add"}, true, false},
        {"VB83N night: defog out, then IR-cut out", 4, 1, ICR_POS_NIGHT, {"defog.add", "ircut.sub"}, false, false},
        {"VB83N defog: IR-cut out, then defog in", 4, 1, ICR_POS_DEFOG, {"ircut.sub", "defog.sub"}, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        init(c.driver, 80, c.sub_position);
        EXPECT_EQ(ipc_icr_defog_cut(c.position), 0);
        EXPECT_EQ(lines(), c.lines);
        const auto st = sim::ircut_state();
        uint64_t end = 0;
        for (const auto &p : st.pulses) {
            EXPECT_GE(p.width_us, 80000u) << p.line;
            EXPECT_LT(p.width_us, 81000u) << p.line;
            EXPECT_GE(p.t_us, end) << "pulses never overlap";
            EXPECT_FALSE(p.shorted);
            end = p.t_us + p.width_us;
        }
        EXPECT_EQ(st.ircut_in, c.ircut_in);
        EXPECT_EQ(st.defog_in, c.defog_in);
        EXPECT_TRUE(all_low());
    }
}

TEST_F(IcrDrivers, InitPutsTheFilterInAndCommandsMoveIt)
{
    init(0);
    ASSERT_EQ(first_move.size(), 1u);
    EXPECT_EQ(first_move[0].line, "ircut.add");
    // The host's IR-cut states: night takes the filter out, the day states and the colour-keeping
    // night put it back as their state says.
    struct Step {
        uint8_t state;
        const char *line;
        bool ircut_in;
    };
    const Step steps[] = {{0x02, "ircut.sub", false}, {0x03, "ircut.add", true}, {0x05, "ircut.sub", false}, {0x04, "ircut.add", true}};
    for (const Step &s : steps) {
        sim::ircut_reset();
        const Bytes cmd{0x81, 0x01, 0x04, 0x01, s.state, 0xFF};
        EXPECT_EQ(ipc_icr_visca_ctrl(cmd.data(), 6, nullptr), 0);
        ASSERT_EQ(lines(), std::vector<std::string>{s.line}) << int(s.state);
        EXPECT_EQ(sim::ircut_state().ircut_in, s.ircut_in);
    }
    // 2D and 3D apply the present state's filter again.
    sim::ircut_reset();
    const Bytes again{0x81, 0x01, 0x04, 0x3D, 0x02, 0xFF};
    EXPECT_EQ(ipc_icr_visca_ctrl(again.data(), 6, nullptr), 0);
    EXPECT_EQ(lines(), std::vector<std::string>{"ircut.add"});
}

TEST_F(IcrDrivers, DefogFilterCommand)
{
    init(4);
    const auto defog = [](uint8_t on) {
        const Bytes cmd{0x81, 0x01, 0x04, 0x40, 0x68, on, 0xFF};
        return ipc_icr_visca_ctrl(cmd.data(), 7, nullptr);
    };
    EXPECT_EQ(defog(0x02), 0);
    EXPECT_EQ(lines(), (std::vector<std::string>{"ircut.sub", "defog.sub"}));
    EXPECT_TRUE(sim::ircut_state().defog_in);
    // Off returns to the day filter of the present state.
    sim::ircut_reset();
    EXPECT_EQ(defog(0x03), 0);
    EXPECT_EQ(lines(), (std::vector<std::string>{"defog.add", "ircut.add"}));
    // At night (filter out, monochrome) the defog filter is left alone.
    const Bytes night{0x81, 0x01, 0x04, 0x01, 0x02, 0xFF};
    ipc_icr_visca_ctrl(night.data(), 6, nullptr);
    sim::ircut_reset();
    EXPECT_EQ(defog(0x02), 0);
    EXPECT_TRUE(lines().empty());
    ipc_icr_run(nullptr, &sys_result.icr);
    EXPECT_EQ(ipc_icr_status().result.defog_filter, 3u);
}

TEST_F(IcrDrivers, PulseWidthsAtTheirBounds)
{
    struct Case {
        const char *name;
        uint32_t pulse_ms;
        uint64_t width_us;
        bool moved;
    };
    const Case cases[] = {
        {"a short pulse is timed exactly but too weak for the coil", 3, 3000, false},
        {"a pulse the coil takes", 25, 25000, true},
        {"an overlong width from the library is cut to a second", 100000, 1000000, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        init(0, c.pulse_ms);
        ipc_icr_defog_cut(ICR_POS_NIGHT);
        const auto st = sim::ircut_state();
        ASSERT_EQ(st.pulses.size(), 1u);
        EXPECT_GE(st.pulses[0].width_us, c.width_us);
        EXPECT_LT(st.pulses[0].width_us, c.width_us + 1000);
        EXPECT_EQ(st.pulses[0].moved, c.moved);
        EXPECT_EQ(st.ircut_in, !c.moved);
    }
}

TEST_F(IcrDrivers, UnknownDriverMovesNothing)
{
    for (uint32_t type : {1u, 2u, 5u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(type);
        init(type);
        EXPECT_NE(printed.find("unknown"), std::string::npos) << printed;
        EXPECT_TRUE(first_move.empty());
        EXPECT_FALSE(ipc_icr_status().driver);
        const Bytes night{0x81, 0x01, 0x04, 0x01, 0x02, 0xFF};
        EXPECT_EQ(ipc_icr_visca_ctrl(night.data(), 6, nullptr), 0);
        EXPECT_EQ(ipc_icr_defog_cut(ICR_POS_DEFOG), 0);
        EXPECT_EQ(ipc_icr_status().result.icr_state, ICR_NIGHT) << "the state follows the command all the same";
        EXPECT_TRUE(sim::ircut_state().pulses.empty());
    }
}

TEST_F(IcrDrivers, StuckCoilKeepsTheFilter)
{
    init(0);
    sim::ircut_coil_stick(true);
    ipc_icr_defog_cut(ICR_POS_NIGHT);
    auto st = sim::ircut_state();
    ASSERT_EQ(st.pulses.size(), 1u);
    EXPECT_FALSE(st.pulses[0].moved);
    EXPECT_TRUE(st.ircut_in);
    sim::ircut_coil_stick(false);
    ipc_icr_defog_cut(ICR_POS_NIGHT);
    EXPECT_FALSE(sim::ircut_state().ircut_in);
}

// The light path: with the IR-cut filter in the infrared never reaches the sensor; out, it adds
// to every colour; the defog filter holds back blue and green.
TEST_F(IcrDrivers, FilterShapesTheLight)
{
    init(4);
    set([](sim::SceneParams &p) {
        p.layout = sim::SceneLayout::flat;
        p.ir_share = 0.5;  // as much infrared as visible light
    });
    const auto means = pictest::sensor_plane_means;
    ipc_icr_defog_cut(ICR_POS_DAY);
    const auto day = means();
    EXPECT_EQ(sim::ircut_path().slot, "ircut");
    EXPECT_EQ(day[3], 0.0) << "infrared held back";
    EXPECT_NEAR(day[0], day[1], 0.02 * day[1]) << "a neutral flat scene";
    ipc_icr_defog_cut(ICR_POS_NIGHT);
    const auto night = means();
    EXPECT_EQ(sim::ircut_path().slot, "clear");
    EXPECT_GT(night[3], 0.5 * day[1]);
    for (int c = 0; c < 3; ++c) EXPECT_GT(night[c], day[c] * 1.6) << "colour " << c << " takes the infrared";
    ipc_icr_defog_cut(ICR_POS_DEFOG);
    const auto fog = means();
    EXPECT_EQ(sim::ircut_path().slot, "clear+defog");
    EXPECT_LT(fog[2], 0.7 * night[2]) << "blue held back";
    EXPECT_GT(fog[0], 0.85 * night[0]) << "red and infrared pass";
    EXPECT_GT(fog[3], 0.0);
}

}  // namespace
