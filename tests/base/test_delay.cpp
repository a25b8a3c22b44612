// Busy-wait delays: they never return early.
#include <gtest/gtest.h>

#include <chrono>

#include "base/qf_delay.h"
#include "qf_seam.h"
#include "sensor_model.h"

namespace {

using clk = std::chrono::steady_clock;

TEST(Delay, NeverReturnsBeforeItsTime)
{
    struct Case {
        void (*fn)(uint32_t);
        uint32_t n;
        std::chrono::microseconds at_least;
    };
    const Case cases[] = {
        {sleep_ms, 5, std::chrono::microseconds(5000)},
        {sleep_ms, 1, std::chrono::microseconds(1000)},
        {sleep_us, 250, std::chrono::microseconds(250)},
        {sleep_us, 1, std::chrono::microseconds(1)},
    };
    for (const auto &c : cases) {
        auto t0 = clk::now();
        c.fn(c.n);
        EXPECT_GE(clk::now() - t0, c.at_least) << c.n;
    }
}

// On the stepped clock a delay takes exactly its length of the module's time; zero takes none.
TEST(Delay, TakesExactlyItsLengthOfTheModulesClock)
{
    struct Case {
        void (*fn)(uint32_t);
        uint32_t n;
        uint64_t ns;
    };
    const Case cases[] = {
        {sleep_ms, 5, 5'000'000}, {sleep_ms, 0, 0}, {sleep_us, 250, 250'000}, {sleep_us, 1, 1'000}, {sleep_us, 0, 0},
    };
    sim::clock_set(sim::ClockMode::stepped);
    for (const auto &c : cases) {
        const uint64_t t0 = qf_clock_ns();
        c.fn(c.n);
        EXPECT_EQ(qf_clock_ns() - t0, c.ns) << c.n;
    }
    sim::clock_set(sim::ClockMode::realtime);
}

}  // namespace
