// The shared numeric helpers: interpolation with rounding and clamping, signed clamp, the 16-bit
// linear map, the video-format check and the delay.
#include <gtest/gtest.h>

#include <climits>

#include "base/qf_math.h"
#include "qf_seam.h"
#include "sensor_model.h"

namespace {

TEST(IspMath, LinerCaculate)
{
    struct Case {
        int32_t y_hi, y_lo, x_hi, x_lo, x, offset, want;
    };
    const Case cases[] = {
        {255, 0, 4095, 0, 2048, 0, 128},    // rounded half up: 127.53 -> 128
        {0, 100, 10, 0, 3, 0, 70},          // falling line
        {100, 0, 10, 0, 3, 0, 30},
        {10, 0, 3, 0, 2, 0, 7},             // 6.67 rounds to 7
        {10, 0, 4, 0, 1, 0, 3},             // 2.5 rounds up
        {0, 10, 4, 0, 1, 0, 7},             // falling: 10 - 2.5 rounds the step up, to 7
        {50, 20, 5, 5, 9, 3, 23},           // equal knots: y_lo + offset
        {-10, 10, 4, 0, 1, 0, 5},
        {4095, 0, 255, 0, 300, 0, 4095},    // x above the span held at x_hi
        {4095, 0, 255, 0, -20, 0, 0},       // x below the span held at x_lo
        {4095, 0, 255, 0, 0, -5, -5},       // offset added after
        {100, 0, 0, 10, 5, 0, 100},         // reversed knots: the upper bound wins (x = x_hi = 0)
        {INT32_MAX, 0, 2, 0, 2, 10, INT32_MAX},  // saturates instead of wrapping
        {2000000000, -2000000000, 2, 0, 1, 0, 0},  // the product fits: no overflow in between
    };
    for (const auto &c : cases)
        EXPECT_EQ(ipc_liner_caculate(c.y_hi, c.y_lo, c.x_hi, c.x_lo, c.x, c.offset), c.want)
            << c.y_hi << "," << c.y_lo << "," << c.x_hi << "," << c.x_lo << "," << c.x << "," << c.offset;
}

TEST(IspMath, CheckBoundary)
{
    struct Case {
        int32_t value, high, low, want;
    };
    const Case cases[] = {
        {300, 255, 0, 255}, {-5, 255, 0, 0}, {7, 3, 5, 5},  // high below low: low
        {255, 255, 0, 255}, {0, 255, 0, 0},  {100, 255, 0, 100},
        {INT32_MIN, 0, -10, -10}, {INT32_MAX, INT32_MAX, 0, INT32_MAX},
    };
    for (const auto &c : cases) EXPECT_EQ(CHECK_BOUNDARY(c.value, c.high, c.low), c.want) << c.value << "," << c.high << "," << c.low;
}

TEST(IspMath, DataMap)
{
    struct Case {
        uint16_t x0, x1, y0, y1, x, want;
    };
    const Case cases[] = {
        {0, 100, 3840, 4095, 50, 3967},
        {10, 10, 7, 99, 5, 7},             // equal x: y0
        {0, 100, 0, 200, 150, 300},        // extrapolates, no clamp
        {0, 100, 200, 0, 25, 150},         // falling
        {0, 3, 0, 10, 1, 3},               // truncates toward zero
        {100, 0, 0, 10, 50, 5},            // reversed x
        {0, 1, 0, 65535, 2, 65534},        // 131070 reduced to 16 bits
        {0, 65535, 0, 65535, 65535, 65535},  // the product needs more than 32 bits
    };
    for (const auto &c : cases)
        EXPECT_EQ(DataMap(c.x0, c.x1, c.y0, c.y1, c.x), c.want) << c.x0 << "," << c.x1 << "," << c.y0 << "," << c.y1 << "," << c.x;
}

TEST(IspMath, FormatSupported)
{
    sns_result_s area{};
    EXPECT_FALSE(sns_format_supported(&area, 0));  // count 0: nothing, not even 0
    EXPECT_FALSE(sns_format_supported(&area, 8));
    area.format_count = 4;
    const uint32_t list[4] = {8, 6, 19, 20};
    for (int i = 0; i < 4; ++i) area.format_list[i] = list[i];
    for (uint32_t code : {8u, 6u, 19u, 20u}) EXPECT_TRUE(sns_format_supported(&area, code)) << code;
    for (uint32_t code : {33u, 34u, 0u, 9u}) EXPECT_FALSE(sns_format_supported(&area, code)) << code;
    area.format_count = 2;  // only the first entries count
    EXPECT_FALSE(sns_format_supported(&area, 19));
    // A count beyond the list never reads past it, and 256 or more does not wrap an 8-bit index.
    area.format_count = 1000;
    area.format_list[9] = 33;
    EXPECT_TRUE(sns_format_supported(&area, 33));
    EXPECT_FALSE(sns_format_supported(&area, 34));
    EXPECT_FALSE(sns_format_supported(nullptr, 8));
}

// The delay is a sleep on the module's clock: exactly its length of it passes.
TEST(IspMath, DelaySleeps)
{
    sim::clock_set(sim::ClockMode::stepped);
    const uint64_t t0 = qf_clock_ns();
    EXPECT_EQ(delay_ms(0), 0);
    EXPECT_EQ(qf_clock_ns(), t0);
    EXPECT_EQ(delay_ms(20), 0);
    EXPECT_EQ(qf_clock_ns() - t0, 20'000'000u);
    sim::clock_set(sim::ClockMode::realtime);
}

}  // namespace
