// Busy-wait delays: they never return early.
#include <gtest/gtest.h>

#include <chrono>

#include "qf_delay.h"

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

TEST(Delay, ZeroReturns)
{
    sleep_us(0);
    sleep_ms(0);
    SUCCEED();
}

}  // namespace
