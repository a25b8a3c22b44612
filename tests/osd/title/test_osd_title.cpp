// TITLE in-process on the stepped clock (one OSD tick per 10 ms advanced): title lines set,
// switched on and off, moved by their row offset, drawn where and how the grid says; bad
// lines and columns bounded; lines switched on over the status display all drawn; the status
// display's format text painted and taken off again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "clock.h"
#include "osd/osd_block.h"
#include "osd/osd_draw.h"
#include "../osd_text.h"
#include "qf_test.h"
#include "region_model.h"
#include "sensor_model.h"

namespace {

void ticks(int n)
{
    for (int i = 0; i < n; ++i) sim::time_advance_ms(10);
}

void up()
{
    static const bool done = [] {
        qft::unit_root();
        sim::clock_set(sim::ClockMode::stepped);
        EXPECT_EQ(qf_osd_block_register(), 0);
        EXPECT_EQ(qf_osd_init(), 0);
        return true;
    }();
    (void)done;
    ticks(2);
}

void send(const std::string &hex)
{
    const auto b = qft::hex_bytes(hex);
    EXPECT_EQ(qf_osd_visca_ctrl(b.data(), static_cast<uint32_t>(b.size())), 0) << hex;
    ticks(2);  // published on the next tick
}

const std::string font_path() { return qft::unit_root().path(OSD_FONT_PATH); }

// Non-zero words of the steady canvas in text row r.
size_t lit_in_row(uint32_t r, uint32_t handle = OSD_STEADY_REGION)
{
    const auto c = sim::region_canvas(handle);
    size_t n = 0;
    for (uint32_t y = 32 + 47 * r; y < 32 + 47 * (r + 1) && y < 1080; ++y)
        for (uint32_t x = 0; x < 1920; ++x) n += c[size_t(y) * 1920 + x] != 0;
    return n;
}

// "HELLO" as title codes, then spaces.
const char HELLO[] = "07 04 0B 0B 0E 1B 1B 1B 1B 1B";

TEST(OsdTitle, LineDrawnAtItsColumnInItsColourAndSwitchedOff)
{
    up();
    send("81 01 04 74 1A FF");
    send("81 01 04 73 10 00 05 03 00 00 00 00 00 00 00 FF");  // column 5, red, steady
    send(std::string("81 01 04 73 20 ") + HELLO + " FF");
    EXPECT_EQ(lit_in_row(0), 0u) << "not on yet";
    send("81 01 04 74 20 FF");
    EXPECT_EQ(std::string(osd_shadow_row(0)), "     HELLO" + std::string(44, ' '));
    // The line is one string from column 0: its characters advance 24 pixels.
    const auto g = osdt::render(font_path(), std::string(osd_shadow_row(0)), {255, 0, 0, 0});
    EXPECT_EQ(osdt::mismatches(sim::region_canvas(OSD_STEADY_REGION), g, 32, 32), 0);
    EXPECT_EQ(sys_result.title.lines_on, 1u);
    EXPECT_EQ(sys_result.title.h_position[0], 5u);
    EXPECT_EQ(sys_result.title.chars_1_10[0][0], 0x07u);

    send("81 01 04 74 30 FF");
    EXPECT_EQ(lit_in_row(0), 0u);
    EXPECT_EQ(sys_result.title.lines_on, 0u);
}

TEST(OsdTitle, RowOffsetMovesTheLineAndBlinkingLinesLieInTheBlinkCanvas)
{
    up();
    send("81 01 04 74 1A FF");
    send("81 01 04 73 12 00 00 00 01 00 00 00 00 00 00 FF");  // line 2 blinking
    send(std::string("81 01 04 73 22 ") + HELLO + " FF");
    send("81 01 04 74 22 FF");
    EXPECT_GT(lit_in_row(2, OSD_BLINK_REGION), 100u);
    EXPECT_EQ(lit_in_row(2, OSD_STEADY_REGION), 0u);
    send("81 01 04 40 53 12 03 FF");
    EXPECT_EQ(lit_in_row(2, OSD_BLINK_REGION), 0u) << "its old row is cleared";
    EXPECT_GT(lit_in_row(5, OSD_BLINK_REGION), 100u);
    EXPECT_EQ(sys_result.title.row_offset[2], 3u);
    send("81 01 04 74 3A FF");
    EXPECT_EQ(lit_in_row(5, OSD_BLINK_REGION), 0u);
}

TEST(OsdTitle, OutOfRangeLinesAndColumnsAreBounded)
{
    up();
    send("81 01 04 74 1A FF");
    const title_result_s before = sys_result.title;
    // Lines 11 to 15 have no record: nothing changes.
    send("81 01 04 73 1B 00 05 03 00 00 00 00 00 00 00 FF");
    send(std::string("81 01 04 73 2F ") + HELLO + " FF");
    send("81 01 04 40 53 1C 02 FF");
    EXPECT_EQ(std::memcmp(&before, &sys_result.title, sizeof before), 0);

    // Column 0x36 with twenty characters: the row keeps its 54 columns.
    send("81 01 04 73 14 00 36 00 00 00 00 00 00 00 00 FF");
    send("81 01 04 73 24 00 01 02 03 04 05 06 07 08 09 FF");
    send("81 01 04 73 34 00 01 02 03 04 05 06 07 08 09 FF");
    send("81 01 04 74 24 FF");
    EXPECT_EQ(std::string(osd_shadow_row(4)), std::string(54, ' '));
    // Line 10 with the largest offset lies below the canvas: nothing drawn, nothing broken.
    send("81 01 04 73 1A 00 00 00 00 00 00 00 00 00 00 FF");
    send(std::string("81 01 04 73 2A ") + HELLO + " FF");
    send("81 01 04 40 53 1A 0F FF");
    send("81 01 04 74 2A FF");
    send("81 01 04 74 3A FF");
    send("81 01 04 74 1A FF");
}

TEST(OsdTitle, LinesSwitchedOnOverTheStatusDisplayAreAllDrawn)
{
    // Each switch-on takes the status display off the canvases; every line on stays drawn.
    struct Row {
        const char *name;
        std::vector<std::string> switches;
        std::vector<uint32_t> rows_on;
    } rows[] = {
        {"one after the other", {"74 20", "74 22"}, {0, 2}},
        {"three, the middle one last", {"74 24", "74 20", "74 22"}, {0, 2, 4}},
        {"one, then all", {"74 22", "74 2A"}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        up();
        send("81 01 04 74 3A FF");
        send("81 01 04 74 1A FF");
        for (const uint32_t line : {0u, 2u, 4u}) {
            send("81 01 04 73 1" + std::to_string(line) + " 00 0" + std::to_string(line) + " 00 00 00 00 00 00 00 00 FF");
            send("81 01 04 73 2" + std::to_string(line) + " " + HELLO + " FF");
        }
        sys_result.vout.output_format = 8;  // 1080/25P
        send("81 01 04 15 02 FF");
        ASSERT_GT(lit_in_row(0), 100u) << "the status display's format text";
        for (const std::string &on : r.switches) send("81 01 04 " + on + " FF");
        for (uint32_t row = 0; row < 11; ++row) {
            const bool on = std::find(r.rows_on.begin(), r.rows_on.end(), row) != r.rows_on.end();
            EXPECT_EQ((sys_result.title.lines_on >> row) & 1, on ? 1u : 0u) << "line " << row;
            if (!on) continue;
            const std::string text(osd_shadow_row(row));
            if (text.find_first_not_of(' ') == std::string::npos) continue;  // a line without text
            const auto g = osdt::render(font_path(), text, {255, 255, 255, 0});
            EXPECT_EQ(osdt::mismatches(sim::region_canvas(OSD_STEADY_REGION), g, 32, 32 + 47 * row), 0) << "line " << row;
        }
        send("81 01 04 15 03 FF");
        send("81 01 04 74 3A FF");
    }
}

TEST(OsdTitle, StatusDisplayShowsTheFormatAndTakesItOff)
{
    up();
    send("81 01 04 74 3A FF");
    sys_result.vout.output_format = 8;  // 1080/25P
    send("81 01 04 15 02 FF");
    ASSERT_EQ(sys_result.title.display_mode, 2u);
    const auto g = osdt::render(font_path(), "1080/25P   ", {255, 255, 255, 0});
    EXPECT_EQ(osdt::mismatches(sim::region_canvas(OSD_STEADY_REGION), g, 32, 32), 0);
    ticks(740);
    EXPECT_GT(lit_in_row(0), 100u) << "still shown before 751 ticks";
    ticks(30);
    const auto c = sim::region_canvas(OSD_STEADY_REGION);
    size_t left = 0;
    for (uint32_t y = 32; y < 79; ++y)
        for (uint32_t x = 32; x < 32 + 26 * 16; ++x) left += c[size_t(y) * 1920 + x] != 0;
    EXPECT_EQ(left, 0u) << "the format text is taken off";
    // A title line switched on suppresses the status display and clears it first.
    send("81 01 04 15 03 FF");
    EXPECT_EQ(sys_result.title.display_mode, 3u);
}

}  // namespace
