// The digital zoom on the VO thread, on the module's stepped clock: one step of the margin every
// 30 ms period, a zoom that reaches each ratio's margin and stops there, and the same time back.
#include <gtest/gtest.h>

#include <cstring>

#include "block_entries.h"
#include "clock.h"
#include "mpi/mpi_vpss.h"
#include "qf_test.h"
#include "sensor_model.h"
#include "sys_result.h"
#include "vo/vo_block.h"
#include "vpss_crop.h"
#include "vpss_model.h"

namespace {

using vot::Crop;
using vot::crop;

void cmd(const char *hex)
{
    qft::Bytes b = qft::hex_bytes(hex);
    qf_vo_visca_ctrl(b.data(), static_cast<uint32_t>(b.size()));
}

class ScalerClock : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        qft::unit_root();
        sim::clock_set(sim::ClockMode::stepped);
        ASSERT_EQ(vot::make_full_hd_group(), 0);
        vi_result_s vi{0, 0, 1920, 1080, 25};
        sys_result_publish(sys_result.vi, vi);
        // The digital zoom alone in the VO block, with its thread.
        ASSERT_EQ(qf_scaler_vo_register(), 0);
        vo_attr_s attr{};
        attr.scaler = {12, 0, 100};
        qf_vo_attr_set(&attr);
        ASSERT_EQ(qf_vo_init(), 0);
        ASSERT_EQ(SetScalerBaseValueForVpss(), 0);
        sim::time_advance(0);
    }

    // Advances one VO period at a time until the crop stands still; the periods it moved in.
    static int periods_to_rest(std::vector<Crop> *seen = nullptr)
    {
        int moved = 0, still = 0;
        Crop last = crop();
        for (int i = 0; i < 500 && still < 3; ++i) {
            sim::time_advance_ms(30);
            Crop c = crop();
            if (c == last) {
                ++still;
            } else {
                moved = i + 1;
                still = 0;
                if (seen) seen->push_back(c);
            }
            last = c;
        }
        return moved;
    }
};

TEST_F(ScalerClock, OneStepEveryPeriod)
{
    cmd("81 01 04 06 27 FF");  // 10 lines a period
    for (int i = 1; i <= 5; ++i) {
        sim::time_advance_ms(30);
        EXPECT_EQ(crop().y, 10 * i);
    }
    sim::time_advance_ms(15);
    EXPECT_EQ(crop().y, 50) << "nothing between two periods";
    cmd("81 01 04 06 00 FF");
    sim::time_advance_ms(300);
    EXPECT_EQ(crop().y, 50);
    cmd("81 01 04 06 37 FF");
    EXPECT_EQ(periods_to_rest(), 5);
    EXPECT_EQ(crop(), (Crop{0, 0, 1920, 1080}));
    EXPECT_TRUE(sim::clock_stalled().empty());
}

TEST_F(ScalerClock, ZoomReachesEachRatiosMarginAndStops)
{
    // Margins of x2 .. x12 on a 1080-line window: (n - 1) x 1080 / 2n rounded up to even.
    const uint32_t margin[13] = {0, 0, 270, 360, 406, 432, 450, 462, 472, 480, 486, 490, 496};
    for (uint32_t n = 2; n <= 12; ++n) {
        SCOPED_TRACE(n);
        char max[32];
        std::snprintf(max, sizeof max, "81 01 04 40 1B %02X FF", n);
        cmd(max);
        cmd("81 01 04 06 24 FF");
        std::vector<Crop> seen;
        const int periods = periods_to_rest(&seen);
        EXPECT_EQ(crop().y, static_cast<int32_t>(margin[n]));
        EXPECT_EQ(crop().h, 1080 - 2 * margin[n]);
        EXPECT_EQ(periods, static_cast<int>((margin[n] + 9) / 10)) << "10 lines a period, the last step cut short";
        for (size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i].y, seen[i - 1].y) << "only inwards";
        EXPECT_EQ(sys_result_word(sys_result.scaler, 5), n) << "max_zoom";
        cmd("81 01 04 06 34 FF");
        EXPECT_EQ(periods_to_rest(), periods) << "the same time back";
        EXPECT_EQ(crop(), (Crop{0, 0, 1920, 1080}));
    }
}

}  // namespace
