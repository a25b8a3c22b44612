// The OSD's drawing layer on the simulated regions: the font's cell, text in the steady and
// blinking canvases where the grid places it and clipped to the canvas, the all-space clear, the
// blink cycle (called directly, and on the OSD thread under the stepped clock), the backdrop and
// the cover rectangles, and what the channel's pictures show of them.
#include <gtest/gtest.h>

#include <SDL/SDL_ttf.h>

#include <string>

#include "clock.h"
#include "h264_encoder.h"
#include "osd/osd_block.h"
#include "osd/osd_draw.h"
#include "picture.h"
#include "qf_test.h"
#include "region_model.h"
#include "sensor_model.h"

namespace {

constexpr uint32_t W = 1920, H = 1080;

// The drawing layer brought up once for the program (regions live for the process).
void up()
{
    static const bool done = [] {
        qft::unit_root();
        EXPECT_EQ(OSD_Display_Init(), 0);
        return true;
    }();
    (void)done;
    Osd_Clear_All();
}

struct Box {
    uint32_t x0, y0, x1, y1;  // [x0, x1) x [y0, y1)
};

// Counts the words of a canvas inside and outside a box that equal `word` (or any non-zero word).
struct Count {
    size_t inside = 0, outside = 0;
};
Count count(const std::vector<uint16_t> &c, Box b, int word = -1)
{
    Count n;
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) {
            const uint16_t v = c[static_cast<size_t>(y) * W + x];
            if (word < 0 ? v == 0 : v != word) continue;
            (x >= b.x0 && x < b.x1 && y >= b.y0 && y < b.y1 ? n.inside : n.outside)++;
        }
    return n;
}

Box cell(uint32_t col, uint32_t row, uint32_t chars)
{
    return {32 + 26 * col, 32 + 47 * row, 32 + 26 * col + 24 * chars, 32 + 47 * row + 47};
}

TEST(OsdFont, CellOfTheBoldMonospacedFont)
{
    qft::unit_root();
    if (!TTF_WasInit()) {
        ASSERT_EQ(TTF_Init(), 0);
    }
    TTF_Font *f = TTF_OpenFont(qft::unit_root().path(OSD_FONT_PATH).c_str(), OSD_FONT_POINTS);
    ASSERT_NE(f, nullptr) << "the root folder has no font at " << OSD_FONT_PATH;
    EXPECT_EQ(TTF_FontHeight(f), 47);
    for (char ch : {'X', 'M', 'i', '0', ' '}) {
        int minx, maxx, miny, maxy, advance;
        ASSERT_EQ(TTF_GlyphMetrics(f, static_cast<uint16_t>(ch), &minx, &maxx, &miny, &maxy, &advance), 0);
        EXPECT_EQ(advance, 24) << ch;
    }
    TTF_CloseFont(f);
}

TEST(OsdDraw, TextLandsInBothCanvasesAtItsCellInItsColour)
{
    up();
    ASSERT_TRUE(osd_font_loaded());
    struct Case {
        uint32_t colour;
        uint16_t word;
    };
    const Case cases[] = {{0, 0xFFFF}, {1, 0xFFE0}, {2, 0xEC1D}, {3, 0xF800},
                          {4, 0x87FF}, {5, 0x87E0}, {6, 0x801F}, {7, 0x8000}};
    for (const Case &c : cases) {
        Osd_Clear_All();
        EXPECT_EQ(Display_Para_Refresh(3, 2, c.colour, 0, "MENU"), 0);
        const Box b = cell(3, 2, 4);
        for (uint32_t handle : {OSD_STEADY_REGION, OSD_BLINK_REGION}) {
            const auto canvas = sim::region_canvas(handle);
            ASSERT_EQ(canvas.size(), size_t(W) * H);
            const Count lit = count(canvas, b, c.word);
            EXPECT_GT(lit.inside, 500u) << "colour " << c.colour << " handle " << handle;
            EXPECT_EQ(lit.outside, 0u) << "colour " << c.colour;
            // Everything else drawn is the transparent background, inside the text's box only.
            const Count any = count(canvas, {b.x0, b.y0, b.x0 + 96, b.y1});
            EXPECT_EQ(any.outside, 0u);
            size_t opaque = 0;
            for (uint16_t v : canvas) opaque += (v & 0x8000) != 0;
            EXPECT_EQ(opaque, lit.inside) << "only the glyphs are opaque";
        }
    }
}

TEST(OsdDraw, BlinkingTextLiesOnlyInTheBlinkCanvasAndRemovesSteadyPixels)
{
    up();
    Display_Para_Refresh(0, 0, 0, 0, "AB");
    Display_Para_Refresh(0, 0, 3, 1, "AB");
    const Box b = cell(0, 0, 2);
    EXPECT_EQ(count(sim::region_canvas(OSD_STEADY_REGION), b).inside, 0u);
    EXPECT_GT(count(sim::region_canvas(OSD_BLINK_REGION), b, 0xF800).inside, 200u);
}

TEST(OsdDraw, AllSpaceTextClearsTwentySixPixelsPerCharacter)
{
    up();
    Display_Para_Refresh(0, 1, 0, 0, "MENU");
    Display_Para_Refresh(0, 1, 0, 0, "  ");
    for (uint32_t handle : {OSD_STEADY_REGION, OSD_BLINK_REGION}) {
        const auto c = sim::region_canvas(handle);
        EXPECT_EQ(count(c, {32, 79, 84, 126}).inside, 0u) << "cleared: 2 x 26 pixels";
        EXPECT_GT(count(c, {84, 79, 128, 126}, 0xFFFF).inside, 100u) << "the rest of N and U stay";
    }
}

TEST(OsdDraw, TextIsClippedAtTheCanvasEdgesAndBelowTheLastRow)
{
    up();
    // Column 70 starts at x 1852: the text runs past the right edge and must not wrap.
    Display_Para_Refresh(70, 4, 0, 0, "WWWWWWWW");
    auto c = sim::region_canvas(OSD_STEADY_REGION);
    const Count right = count(c, {1852, 32 + 47 * 4, W, 32 + 47 * 5}, 0xFFFF);
    EXPECT_GT(right.inside, 100u);
    EXPECT_EQ(right.outside, 0u) << "nothing wrapped into the next row";

    // Row 22 lies partly, row 23 wholly below the canvas.
    Osd_Clear_All();
    Display_Para_Refresh(0, 22, 0, 0, "BOTTOM");
    Display_Para_Refresh(0, 23, 0, 0, "BELOW");
    Display_Para_Refresh(0, 300, 0, 0, "FAR");
    c = sim::region_canvas(OSD_STEADY_REGION);
    const Count bottom = count(c, {32, 32 + 47 * 22, 32 + 24 * 6, H}, 0xFFFF);
    EXPECT_GT(bottom.inside, 0u);
    EXPECT_EQ(bottom.outside, 0u);
    EXPECT_EQ(Osd_Clear_Line(23), 0);
    EXPECT_EQ(Osd_Clear_Line(22), 0);
    EXPECT_EQ(count(sim::region_canvas(OSD_STEADY_REGION), {0, 0, 0, 0}).outside, 0u);
}

TEST(OsdDraw, TitleRowKeepsItsLengthAndTerminator)
{
    up();
    struct Case {
        uint32_t column, row, offset;
        const char *text;
        uint32_t drawn_row;
        std::string shadow;
    };
    const Case cases[] = {
        {2, 3, 2, "HELLO", 5, "  HELLO" + std::string(47, ' ')},
        {0, 1, 0, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 1, "ABCDEFGHIJKLMNOPQRST" + std::string(34, ' ')},
        {44, 0, 0, "ABCDEFGHIJKLMNOPQRST", 0, std::string(44, ' ') + "ABCDEFGHIJ"},
        {60, 2, 0, "XYZ", 2, std::string(54, ' ')},
    };
    for (const Case &k : cases) {
        Osd_Clear_All();
        EXPECT_EQ(Title_Para_Refresh(k.column, k.row, 0, 0, k.text, k.offset), 0);
        EXPECT_EQ(std::string(osd_shadow_row(k.drawn_row)), k.shadow) << k.text;
        const Count lit = count(sim::region_canvas(OSD_STEADY_REGION), {32, 32 + 47 * k.drawn_row, W, 32 + 47 * (k.drawn_row + 1)}, 0xFFFF);
        EXPECT_EQ(lit.outside, 0u) << k.text;
        EXPECT_EQ(lit.inside > 0, k.shadow.find_first_not_of(' ') != std::string::npos) << k.text;
    }
    // Rows past the shadow draw nothing.
    Osd_Clear_All();
    EXPECT_EQ(Title_Para_Refresh(0, 10, 0, 0, "LOW", 15), 0);
    EXPECT_EQ(count(sim::region_canvas(OSD_STEADY_REGION), {0, 0, 0, 0}).outside, 0u);
    Osd_Clear_Line(5);
}

TEST(OsdDraw, BlinkCycleHidesThenShowsTheBlinkRegion)
{
    up();
    // One call per tick: ticks 0-99 hidden, 100-199 shown, tick 200 only restarts the count.
    std::vector<bool> shown;
    for (int t = 0; t < 402; ++t) {
        Osd_blink_task();
        shown.push_back(sim::region_view(OSD_BLINK_REGION).shown);
    }
    for (int t = 0; t < 402; ++t) {
        const int v = t % 201;
        const bool expect = v == 200 ? shown[t - 1] : (v >= 100);
        EXPECT_EQ(shown[t], expect) << "tick " << t;
    }
    EXPECT_TRUE(sim::region_view(OSD_STEADY_REGION).shown) << "steady text never blinks";
}

TEST(OsdDraw, BackdropShowsAndHidesWithTheMenuState)
{
    up();
    const auto v = sim::region_view(OSD_MENU_BACKDROP_REGION);
    EXPECT_EQ(v.w, 800u);
    EXPECT_EQ(v.x, 100);
    EXPECT_EQ(v.y, 80);
    EXPECT_EQ(v.bg_alpha, 130u);
    OSD_RGN_Set(1);
    EXPECT_TRUE(sim::region_view(OSD_MENU_BACKDROP_REGION).shown);
    OSD_RGN_Set(0);
    EXPECT_TRUE(sim::region_view(OSD_MENU_BACKDROP_REGION).shown);
    OSD_RGN_Set(2);
    EXPECT_FALSE(sim::region_view(OSD_MENU_BACKDROP_REGION).shown);
}

TEST(OsdDraw, CoverRectanglesAreEvenAndClamped)
{
    up();
    using Corners = std::array<std::pair<int32_t, int32_t>, 4>;
    struct Case {
        uint16_t h, w;
        int16_t x, y;
        uint32_t code, colour;
        Corners corners;
    };
    const Case cases[] = {
        {100, 200, 400, 300, 8, 0xFF0000, {{{300, 250}, {500, 250}, {500, 350}, {300, 350}}}},
        {101, 201, 401, 301, 0, 0x000000, {{{302, 252}, {502, 252}, {502, 352}, {302, 352}}}},
        {2000, 60000, -8000, 8100, 13, 0xA020F0, {{{-8190, 7100}, {8190, 7100}, {8190, 8190}, {-8190, 8190}}}},
        {10, 10, -3, -3, 99, 0x000000, {{{-8, -8}, {2, -8}, {2, 2}, {-8, 2}}}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PM_RGN_Set(5, c.h, c.w, c.x, c.y, c.code), 0);
        const auto v = sim::region_view(OSD_COVER_REGION_BASE + 5);
        EXPECT_EQ(v.corners, c.corners) << c.x << "," << c.y;
        EXPECT_EQ(v.colour, c.colour);
        EXPECT_FALSE(v.shown) << "placing leaves the shown flag";
    }
    EXPECT_EQ(PM_RGN_Set(8, 10, 10, 0, 0, 0), -1) << "no ninth slot";
    EXPECT_EQ(PM_RGN_ColorSet(5, 12), 0);
    EXPECT_EQ(sim::region_view(OSD_COVER_REGION_BASE + 5).colour, 0xFFFF00u);
}

// A mid-grey picture through the channel's picture stages.
sim::Picture composed()
{
    sim::Picture p;
    p.resize(W, H);
    std::fill(p.y.begin(), p.y.end(), 120);
    std::fill(p.u.begin(), p.u.end(), 128);
    std::fill(p.v.begin(), p.v.end(), 128);
    sim::picture_yuv_stages_run(sim::FrameInfo{}, p);
    return p;
}

TEST(OsdDraw, PicturesShowTextCoversAndBackdrop)
{
    up();
    for (uint32_t s = 0; s < OSD_COVER_SLOTS; ++s) PM_RGN_Display(s, 0);
    OSD_RGN_Set(2);
    Osd_RGN_BShow(OSD_BLINK_REGION, 1);
    Display_Para_Refresh(10, 10, 0, 0, "MMMM");
    PM_RGN_Set(0, 100, 200, 1400, 800, 0);  // black
    PM_RGN_Display(0, 1);
    OSD_RGN_Set(1);
    sim::Picture p = composed();
    auto y = [&](uint32_t x, uint32_t yy) { return p.y[static_cast<size_t>(yy) * W + x]; };
    // White text: its lit pixels are at full white; the transparent background leaves the grey.
    const Box t = cell(10, 10, 4);
    size_t white = 0;
    for (uint32_t yy = t.y0; yy < t.y1; ++yy)
        for (uint32_t x = t.x0; x < t.x1; ++x) white += y(x, yy) == 235;
    EXPECT_GT(white, 1000u);
    EXPECT_EQ(y(1000, 600), 120) << "no region there";
    EXPECT_EQ(y(1400, 800), 16) << "black cover";
    EXPECT_EQ(y(1299, 800), 120) << "left of the cover";
    EXPECT_EQ(y(1300, 800), 16) << "cover's left edge";
    const uint8_t dark = y(150, 100);
    EXPECT_NEAR(dark, 16 + (120 - 16) * 125 / 255, 2) << "backdrop darkens the picture";
    OSD_RGN_Set(2);
    PM_RGN_Display(0, 0);
    p = composed();
    EXPECT_EQ(y(1400, 800), 120);
    EXPECT_EQ(y(150, 100), 120);
}

TEST(OsdThread, BlinksOnTheSteppedClock)
{
    up();
    sim::clock_set(sim::ClockMode::stepped);
    osd_title_exp_s saved = pst_osd_title;
    ASSERT_EQ(qf_title_osd_register(), 0);
    ASSERT_EQ(qf_osd_init(), 0);
    // The thread's ticks start at its first run; the blink counter may be anywhere in its
    // cycle, so follow the region over three periods and measure its phases.
    std::vector<bool> shown;
    for (int ms = 0; ms < 6030; ms += 10) {
        sim::time_advance_ms(10);
        shown.push_back(sim::region_view(OSD_BLINK_REGION).shown);
    }
    EXPECT_TRUE(sim::clock_stalled().empty());
    std::vector<int> runs;
    for (size_t i = 1, n = 1; i < shown.size(); ++i) {
        if (shown[i] == shown[i - 1]) {
            ++n;
        } else {
            runs.push_back(static_cast<int>(n));
            n = 1;
        }
    }
    ASSERT_GE(runs.size(), 4u);
    // Whole phases between the first and last change: 100 ticks shown, 101 hidden (the restart tick
    // keeps the region hidden), each within a tick of it.
    for (size_t i = 1; i < runs.size(); ++i) EXPECT_NEAR(runs[i], 100.5, 1.5) << "phase " << i;
    pst_osd_title = saved;
}

}  // namespace
