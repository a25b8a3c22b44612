// GPIO access against the simulated GPIO device.
#include <gtest/gtest.h>

#include <unistd.h>

#include <vector>

#include "base/qf_gpio.h"
#include "qf_seam.h"
#include "qf_test.h"
#include "sim.h"

namespace {

class Gpio : public ::testing::Test {
protected:
    void SetUp() override
    {
        qft::unit_root();
        if (s32Gpiofd < 0) {
            ASSERT_EQ(qf_gpio_init(), 0);
        }
    }
};

TEST_F(Gpio, BoardSetUpLeavesItsLinesAsConfigured)
{
    // Every multiplexing register the set-up writes, and the lines' directions and levels.
    for (int reg : {6, 8, 7, 9, 3}) EXPECT_EQ(sim::gpio_mux(reg), 1u) << reg;
    for (int reg : {2, 12, 11, 5, 4, 14, 13, 10, 1, 28}) EXPECT_EQ(sim::gpio_mux(reg), 0u) << reg;
    struct Line {
        int g, b, dir, level;
    };
    const Line lines[] = {{0, 0, 1, 0}, {0, 1, 1, 0}, {12, 1, 0, 0}, {2, 0, 0, 0}, {0, 3, 0, 0}, {0, 2, 0, 0},
                          {2, 3, 1, 0}, {2, 2, 1, 0}, {3, 0, 1, 1}, {1, 1, 1, 0}, {3, 4, 1, 0}, {2, 1, 0, 0}};
    for (const auto &l : lines) {
        EXPECT_EQ(sim::gpio_dir(l.g, l.b), l.dir) << l.g << "." << l.b;
        EXPECT_EQ(sim::gpio_level(l.g, l.b), l.level) << l.g << "." << l.b;
    }
}

TEST_F(Gpio, RequestsReachThePins)
{
    qf_gpio_dir_set(5, 6, 1);
    EXPECT_EQ(qf_gpio_dir_get(5, 6), 1);
    qf_gpio_value_set(5, 6, 1);
    EXPECT_EQ(sim::gpio_level(5, 6), 1);
    EXPECT_EQ(qf_gpio_value_get(5, 6), 1);
    qf_gpio_value_set(5, 6, 0);
    EXPECT_EQ(qf_gpio_value_get(5, 6), 0);
    auto edges = sim::gpio_edges();
    ASSERT_GE(edges.size(), 2u);
    EXPECT_EQ(edges.back().group, 5);
    EXPECT_EQ(edges.back().level, 0);

    qf_gpio_reuse_set(20, 3);
    EXPECT_EQ(qf_gpio_reuse_get(20), 3);

    // An input line follows what the board drives, not what is written.
    qf_gpio_dir_set(6, 0, 0);
    sim::gpio_drive(6, 0, 1);
    qf_gpio_value_set(6, 0, 0);
    EXPECT_EQ(qf_gpio_value_get(6, 0), 1);
}

// The driver chips' pulses, on a real line: the vertical drive low, high, low; the reset high,
// low, high; nothing without a setter.
TEST_F(Gpio, PulsesReachTheLineInTheirOrder)
{
    auto levels_on = [](int g, int b, size_t from) {
        std::vector<int> out;
        const auto edges = sim::gpio_edges();
        for (size_t i = from; i < edges.size(); ++i)
            if (edges[i].group == g && edges[i].bit == b) out.push_back(edges[i].level);
        return out;
    };
    qf_gpio_dir_set(5, 7, 1);
    size_t from = sim::gpio_edges().size();
    qf_gpio_vd_pulse(qf_gpio_value_set, 5, 7);
    EXPECT_EQ(levels_on(5, 7, from), (std::vector<int>{0, 1, 0}));
    from = sim::gpio_edges().size();
    qf_gpio_reset_pulse(qf_gpio_value_set, 5, 7);
    EXPECT_EQ(levels_on(5, 7, from), (std::vector<int>{1, 0, 1}));
    from = sim::gpio_edges().size();
    qf_gpio_vd_pulse(nullptr, 5, 7);
    qf_gpio_reset_pulse(nullptr, 5, 7);
    EXPECT_EQ(sim::gpio_edges().size(), from);
}

TEST_F(Gpio, FailingRequestIsReportedNeverReadAsHigh)
{
    qf_gpio_dir_set(7, 1, 1);
    qf_gpio_value_set(7, 1, 1);
    sim::fault_set("gpio.value_get", 0, 1);
    testing::internal::CaptureStdout();
    int v = qf_gpio_value_get(7, 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(v, -1);
    EXPECT_NE(out.find("groupnum: 7, bitnum: 1"), std::string::npos) << out;
    EXPECT_EQ(qf_gpio_value_get(7, 1), 1);  // the fault was for one request

    struct Case {
        const char *fault;
        std::function<int()> call;
        const char *message;
    };
    const Case cases[] = {
        {"gpio.reuse_get", [] { return qf_gpio_reuse_get(1); }, "**** QF GPIO reuse get faile, multregnum : 1"},
        {"gpio.dir_get", [] { return qf_gpio_dir_get(1, 2); }, "**** QF GPIO dir get faile, groupnum: 1, bitnum: 2"},
        {"gpio.dir_set", [] { qf_gpio_dir_set(1, 2, 1); return 0; }, "**** QF GPIO dir set faile, groupnum: 1, bitnum: 2, value:1"},
        {"gpio.value_set", [] { qf_gpio_value_set(1, 2, 1); return 0; }, "**** QF GPIO value set faile, groupnum: 1, bitnum: 2, value:1"},
        {"gpio.reuse_set", [] { qf_gpio_reuse_set(9, 4); return 0; }, "**** QF GPIO reuse set faile, multregnum : 9, value:4"},
    };
    for (const auto &c : cases) {
        sim::fault_set(c.fault, 0, 1);
        testing::internal::CaptureStdout();
        int r = c.call();
        std::string o = testing::internal::GetCapturedStdout();
        EXPECT_LE(r, 0) << c.fault;
        EXPECT_NE(o.find(c.message), std::string::npos) << c.fault << ": " << o;
    }
}

TEST_F(Gpio, OutOfRangeLineIsAFailedRequest)
{
    EXPECT_EQ(qf_gpio_value_get(99, 0), -1);
    EXPECT_EQ(qf_gpio_dir_get(0, 99), -1);
}

TEST(GpioClosed, EveryCallSaysTheDeviceIsNotOpen)
{
    int saved = s32Gpiofd;
    s32Gpiofd = -1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(qf_gpio_value_get(0, 0), -1);
    EXPECT_EQ(qf_gpio_reuse_get(0), -1);
    qf_gpio_value_set(0, 0, 1);
    std::string out = testing::internal::GetCapturedStdout();
    s32Gpiofd = saved;
    size_t n = 0;
    for (size_t p = 0; (p = out.find("**** QF GPIO dev open failed!", p)) != std::string::npos; ++p) ++n;
    EXPECT_EQ(n, 3u) << out;
}

TEST(GpioMissing, InitFailsWhenTheDeviceIsAbsent)
{
    const auto &root = qft::unit_root();
    int saved = s32Gpiofd;
    s32Gpiofd = -1;
    root.remove("/dev/qf_gpio");
    testing::internal::CaptureStdout();
    EXPECT_EQ(qf_gpio_init(), -1);
    std::string out = testing::internal::GetCapturedStdout();
    root.write("/dev/qf_gpio", "");
    s32Gpiofd = saved;
    EXPECT_NE(out.find("**** QF GPIO dev open failed!"), std::string::npos);
}

}  // namespace
