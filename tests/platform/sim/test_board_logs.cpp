// The simulated board's logs (line levels, sensor register writes, the lens driver's SPI
// transfers) keep their last N events in storage taken when they are made: a module driven for
// hours holds the same heap after its first N events as after millions. Also the ring they are
// built on: oldest first, written over in turn, a slot's buffers reused.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's own allocator (GCC ships no header for its interface).
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#else
#include <malloc.h>
#endif

#include "base/qf_gpio.h"
#include "history.h"
#include "isp/af/an41908_spi.h"
#include "isp/sensor_bus.h"
#include "lens/an41908_chip.h"
#include "qf_test.h"
#include "sensor_model.h"
#include "sim.h"

namespace {

// Bytes the program holds on the heap now.
size_t heap_in_use()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
}

TEST(History, KeepsTheLastEventsOldestFirst)
{
    sim::History<int> h(4);
    EXPECT_TRUE(h.empty());
    EXPECT_TRUE(h.all().empty());
    for (int i = 1; i <= 3; ++i) h.push(i);
    EXPECT_EQ(h.all(), (std::vector<int>{1, 2, 3}));
    for (int i = 4; i <= 10; ++i) h.push(i);
    EXPECT_EQ(h.size(), 4u);
    EXPECT_EQ(h.all(), (std::vector<int>{7, 8, 9, 10}));
    EXPECT_EQ(h[0], 7);
    EXPECT_EQ(h.back(), 10);
    EXPECT_EQ(h.last(2), (std::vector<int>{9, 10}));
    EXPECT_EQ(h.last(99), (std::vector<int>{7, 8, 9, 10}));
    h.clear();
    EXPECT_TRUE(h.empty());
    h.push(11);
    EXPECT_EQ(h.all(), (std::vector<int>{11}));
}

TEST(History, WritesOverTheOldestSlotKeepingItsBuffer)
{
    sim::History<std::vector<uint8_t>> h(2, std::vector<uint8_t>(16));
    const auto fill = [&](uint8_t v, size_t n) { h.push_with([&](std::vector<uint8_t> &s) { s.assign(n, v); }); };
    fill(1, 3);
    fill(2, 5);
    const size_t before = heap_in_use();
    for (int i = 0; i < 1000; ++i) fill(static_cast<uint8_t>(i), 1 + i % 16);
    EXPECT_EQ(heap_in_use(), before);
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0], std::vector<uint8_t>(1 + 998 % 16, static_cast<uint8_t>(998)));
    EXPECT_EQ(h[1], std::vector<uint8_t>(1 + 999 % 16, static_cast<uint8_t>(999)));
}

// One way of driving the board, the log it fills and the events it takes to fill it.
struct LogCase {
    const char *name;
    std::function<void()> setup;
    std::function<void(int)> event;  // the i-th event
    std::function<void()> clear;     // empties the log, when it can be emptied
    int events;                      // at least the log's length
};
void PrintTo(const LogCase &c, std::ostream *os) { *os << c.name; }

class BoardLogs : public ::testing::TestWithParam<LogCase> {
protected:
    void SetUp() override
    {
        qft::unit_root();
        if (s32Gpiofd < 0) {
            ASSERT_EQ(qf_gpio_init(), 0);
        }
        sim::fault_clear();
    }
    void TearDown() override { sim::lens::chip_reset_for_test(); }
};

// Every event is also a journal entry: the warm-up fills the journal (20000 entries) with entries
// of the same kind first, so what it holds no longer changes. From then on the heap stays where it
// is, however many events come; a log that grew towards its bound took a little more with each.
TEST_P(BoardLogs, HoldTheSameMemoryHoweverLongTheBoardRuns)
{
    const LogCase &c = GetParam();
    c.setup();
    int i = 0;
    for (; i < 21000; ++i) c.event(i);
    if (c.clear) c.clear();
    const size_t before = heap_in_use();
    for (const int end = i + c.events; i < end; ++i) c.event(i);
    const size_t after = heap_in_use();
    EXPECT_LT(after, before + 64 * 1024) << c.name << ": " << before << " -> " << after << " bytes after " << c.events << " events";
}

const LogCase kLogs[] = {
    {"gpio_levels", [] { qf_gpio_dir_set(5, 6, 1); }, [](int i) { qf_gpio_value_set(5, 6, i & 1); }, nullptr, 100000},
    {"sensor_writes",
     [] {
         sim::sensor_select(sim::SensorKind::imx385);
         ASSERT_EQ(sensor_spi_init(), 0);
     },
     [](int i) { sensor_spi_write(0x0214, static_cast<uint32_t>(i & 0xFF)); }, [] { sim::sensor_writes_clear(); }, 50000},
    {"lens_spi_transfers", [] { ASSERT_EQ(qf_an41908_spi_init(), 0); },
     [](int i) {
         const uint32_t pair[2] = {0x0B, 0x0480};
         (void)i;
         qf_an41908_set(pair, 1);
     },
     [] { sim::lens::spi_trace_clear(); }, 4096},
};
INSTANTIATE_TEST_SUITE_P(Logs, BoardLogs, ::testing::ValuesIn(kLogs), [](const auto &info) { return std::string(info.param.name); });

}  // namespace
