// MENU in-process on the stepped clock: the OSD block's real drawing on the simulated regions,
// the keys as the VISCA engine hands them over, and the camera commands the edits send caught at
// the executor the menu is given. Pages are checked where the text grid places them, in the
// colours the edit model gives.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "clock.h"
#include "osd/menu/menu.h"
#include "osd/menu/menu_lists.h"
#include "osd/osd_block.h"
#include "osd/osd_draw.h"
#include "osd/title/title.h"
#include "../osd_text.h"
#include "qf_test.h"
#include "region_model.h"
#include "sensor_model.h"

namespace {

std::vector<std::string> sent;  // the commands the edits sent, in order

int capture(const uint8_t *cmd, uint32_t len)
{
    sent.push_back(qft::to_hex(qft::Bytes(cmd, cmd + len)));
    return 0;
}

void ticks(int n)
{
    for (int i = 0; i < n; ++i) sim::time_advance_ms(10);
}

void send(const std::string &hex)
{
    const auto b = qft::hex_bytes(hex);
    EXPECT_EQ(qf_osd_visca_ctrl(b.data(), static_cast<uint32_t>(b.size())), 0) << hex;
    ticks(2);  // the state is published on the next tick
}

const char UP[] = "81 01 04 07 02 FF", DOWN[] = "81 01 04 07 03 FF", LEAVE[] = "81 01 04 08 02 FF",
           ENTER[] = "81 01 04 08 03 FF", SHOW[] = "81 01 04 DF 01 FF", HIDE[] = "81 01 04 DF 02 FF";

void press(const char *key, int times = 1)
{
    for (int i = 0; i < times; ++i) send(key);
}

struct Menu : ::testing::Test {
    static void SetUpTestSuite()
    {
        qft::unit_root();
        sim::clock_set(sim::ClockMode::stepped);
        ASSERT_EQ(qf_osd_block_register(), 0);
        ASSERT_EQ(qf_osd_init(), 0);
        // The edits' commands are caught here instead of being executed.
        menu_ctrl_func_s ctrl{capture};
        ASSERT_EQ(pst_osd_menu.pfn_init(&ctrl, nullptr, nullptr), 0);
    }
    void SetUp() override
    {
        send(HIDE);
        send("81 01 04 74 3A FF");
        send("81 01 04 74 1A FF");
        send("81 01 04 15 03 FF");
        Osd_Clear_All();
        osd_attr_s attr{};
        attr.menu.video_format[0] = 8;
        attr.menu.video_format[1] = 6;
        attr.menu.video_format[2] = 20;
        attr.menu.video_format[3] = 19;
        attr.menu.count = 4;
        qf_osd_attr_set(&attr);
        sent.clear();
    }
};

const std::string &font() { return *new std::string(qft::unit_root().path(OSD_FONT_PATH)); }

constexpr SDL_Color WHITE{255, 255, 255, 0}, EDIT_YELLOW{255, 255, 0, 0};

// Mismatching pixels between the steady canvas at cell (column, line) and the text in its colour.
long at_cell(uint32_t column, uint32_t line, const std::string &text, SDL_Color colour = WHITE)
{
    const auto g = osdt::render(font(), text, colour);
    return osdt::mismatches(sim::region_canvas(OSD_STEADY_REGION), g, 32 + 26 * column, 32 + 47 * line);
}

// Non-zero words of the steady canvas in the cell box (column, line), `cells` wide.
size_t lit(uint32_t column, uint32_t line, uint32_t cells = 1)
{
    const auto c = sim::region_canvas(OSD_STEADY_REGION);
    size_t n = 0;
    for (uint32_t y = 32 + 47 * line; y < 32 + 47 * (line + 1); ++y)
        for (uint32_t x = 32 + 26 * column; x < 32 + 26 * (column + cells); ++x) n += c[size_t(y) * 1920 + x] != 0;
    return n;
}

bool cursor_on(uint32_t line) { return at_cell(4, line, ">") == 0; }

TEST_F(Menu, OpensWithItsTitleAndRowsWhereTheGridPlacesThem)
{
    send(SHOW);
    EXPECT_EQ(sys_result.menu.menu_state, 1u);
    EXPECT_TRUE(sim::region_view(OSD_MENU_BACKDROP_REGION).shown);
    EXPECT_EQ(at_cell(15, 1, "MENU"), 0);
    const char *labels[] = {"LANGUAGE", "FOCUS", "ZOOM", "WB", "AE", "IMAGE", "VIDEO", "SET", "FAC", "SAVE"};
    for (uint32_t i = 0; i < std::size(labels); ++i) EXPECT_EQ(at_cell(5, 2 + i, labels[i]), 0) << labels[i];
    EXPECT_EQ(at_cell(5, 13, "EXIT"), 0);
    EXPECT_EQ(at_cell(22, 2, "ENGLISH"), 0);
    for (uint32_t line = 3; line <= 10; ++line) EXPECT_EQ(at_cell(22, line, MENU_PAGE_MARK), 0) << line;
    EXPECT_EQ(at_cell(22, 11, "NO"), 0);
    EXPECT_TRUE(cursor_on(2));
    EXPECT_EQ(lit(0, 12, 40), 0u) << "line 12 is empty";
}

TEST_F(Menu, EveryGlyphThePagesDrawIsInTheFont)
{
    // A character the font lacks would be drawn as its empty box.
    ASSERT_TRUE(TTF_WasInit() || TTF_Init() == 0);
    TTF_Font *f = TTF_OpenFont(font().c_str(), 40);
    ASSERT_NE(f, nullptr);
    std::vector<const char *> texts{MENU_PAGE_MARK, ">", "*", "1/"};
    for (const menu_list *l : {&language, &yesno, &onoff, &FocusMode, &AFMode, &FocusFNL, &DZMode, &WBMode, &AEMode,
                               &Image3D, &lowmidhigh, &ImageBC, &ImageGAMMA, &icr, &VideoFrame})
        for (uint32_t i = 1; i <= l->count; ++i) texts.push_back(l->at(i));
    texts.insert(texts.end(), std::begin(DisplayGain2), std::end(DisplayGain2));
    texts.insert(texts.end(), std::begin(DisplayIris2), std::end(DisplayIris2));
    for (const auto &family : DisplayShutter2)
        for (const char *t : family) texts.push_back(t);
    for (const char *t : texts)
        for (const char *c = t; *c; ++c)  // the drawing takes text as Latin-1
            EXPECT_TRUE(*c == ' ' || TTF_GlyphIsProvided(f, static_cast<uint8_t>(*c))) << "\"" << t << "\"";
    TTF_CloseFont(f);
}

TEST_F(Menu, CursorWalksThePageInARing)
{
    send(SHOW);
    press(UP);
    EXPECT_TRUE(cursor_on(13)) << "up from LANGUAGE wraps to EXIT";
    EXPECT_EQ(lit(4, 2), 0u) << "the old cursor is erased";
    press(DOWN);
    EXPECT_TRUE(cursor_on(2));
    EXPECT_EQ(lit(4, 13), 0u);
    press(DOWN, 3);
    EXPECT_TRUE(cursor_on(5));
    // Leave while not editing does nothing; nor does a key of another form.
    const auto before = sim::region_canvas(OSD_STEADY_REGION);
    press(LEAVE);
    send("81 01 04 07 00 FF");
    send("81 01 04 08 04 FF");
    EXPECT_TRUE(before == sim::region_canvas(OSD_STEADY_REGION));
    EXPECT_TRUE(sent.empty());
}

TEST_F(Menu, EnterOpensAPageAndBackReturnsToItsRow)
{
    send(SHOW);
    press(DOWN);  // FOCUS
    press(ENTER);
    EXPECT_EQ(at_cell(15, 1, "FOCUS"), 0);
    EXPECT_EQ(at_cell(5, 2, "FOCUS_MODE"), 0);
    EXPECT_EQ(at_cell(5, 4, "FOCUS NEAR LIMIT"), 0);
    EXPECT_EQ(at_cell(5, 6, "BACK"), 0);
    EXPECT_EQ(lit(5, 3 + 10, 10), 0u) << "no main-page row left";
    EXPECT_TRUE(cursor_on(2));
    press(UP);
    EXPECT_TRUE(cursor_on(6));
    press(ENTER);
    EXPECT_EQ(at_cell(15, 1, "MENU"), 0);
    EXPECT_TRUE(cursor_on(3)) << "back on FOCUS";
}

TEST_F(Menu, AnEditTurnsTheRowYellowAndLeavingRestoresIt)
{
    sys_result.ae.ae_mode = 3;
    sys_result.ae.gain_level = 4;
    send(SHOW);
    press(DOWN, 4);  // AE
    press(ENTER);
    press(DOWN);  // GAIN
    EXPECT_EQ(at_cell(22, 3, "6dB "), 0) << "gain level 4";
    press(ENTER);
    EXPECT_EQ(at_cell(4, 3, "*", EDIT_YELLOW), 0);
    EXPECT_EQ(at_cell(5, 3, "GAIN", EDIT_YELLOW), 0);
    EXPECT_EQ(at_cell(22, 3, "6dB ", EDIT_YELLOW), 0);
    EXPECT_TRUE(sent.empty()) << "entering sends nothing";
    press(DOWN);  // one place up the list
    EXPECT_EQ(at_cell(22, 3, "8dB ", EDIT_YELLOW), 0);
    EXPECT_EQ(sent, std::vector<std::string>{"81 01 04 4C 00 00 00 05 FF"});
    press(LEAVE);
    EXPECT_TRUE(cursor_on(3));
    EXPECT_EQ(at_cell(5, 3, "GAIN"), 0);
    EXPECT_EQ(at_cell(22, 3, "8dB "), 0);
    // A second leave is not an edit.
    sent.clear();
    press(UP);
    EXPECT_TRUE(cursor_on(2)) << "up moves the cursor again";
    EXPECT_TRUE(sent.empty());
}

TEST_F(Menu, ExitRestoresTheTitleLineAndKeysWhileHiddenDoNothing)
{
    send("81 01 04 73 13 00 02 00 00 00 00 00 00 00 00 FF");
    send("81 01 04 73 23 07 04 0B 0B 0E 1B 1B 1B 1B 1B FF");  // "HELLO"
    send("81 01 04 74 23 FF");
    const auto title = sim::region_canvas(OSD_STEADY_REGION);
    EXPECT_GT(lit(2, 3, 2), 100u);
    send(SHOW);
    EXPECT_EQ(lit(2, 3, 2), 0u) << "the menu has the screen";
    press(UP);  // EXIT
    press(ENTER);
    ticks(2);
    EXPECT_EQ(sys_result.menu.menu_state, 2u);
    EXPECT_FALSE(sim::region_view(OSD_MENU_BACKDROP_REGION).shown);
    EXPECT_TRUE(title == sim::region_canvas(OSD_STEADY_REGION)) << "the title line is back, nothing else";
    // Hidden: keys draw nothing and send nothing.
    for (const char *k : {UP, DOWN, ENTER, LEAVE}) press(k);
    EXPECT_TRUE(title == sim::region_canvas(OSD_STEADY_REGION));
    EXPECT_TRUE(sent.empty());
}

TEST_F(Menu, HideWithoutAMenuLeavesTheCanvasesAlone)
{
    send("81 01 04 73 11 00 00 00 00 00 00 00 00 00 00 FF");
    send("81 01 04 73 21 07 04 0B 0B 0E 1B 1B 1B 1B 1B FF");
    send("81 01 04 74 21 FF");
    const auto title = sim::region_canvas(OSD_STEADY_REGION);
    send(HIDE);
    EXPECT_EQ(sys_result.menu.menu_state, 2u);
    EXPECT_FALSE(sim::region_view(OSD_MENU_BACKDROP_REGION).shown);
    EXPECT_TRUE(title == sim::region_canvas(OSD_STEADY_REGION));
    // Shown then hidden by DF 02: the line comes back.
    send(SHOW);
    send(HIDE);
    EXPECT_TRUE(title == sim::region_canvas(OSD_STEADY_REGION));
}

TEST_F(Menu, RecordsAreCopiedOut)
{
    send(SHOW);
    menu_result_s m{};
    EXPECT_EQ(qf_menu_private_ctrl(nullptr, &m), 0);
    EXPECT_EQ(m.menu_state, 1u);
    EXPECT_EQ(qf_menu_private_ctrl(nullptr, nullptr), -1);
    title_result_s t{};
    send("81 01 04 74 21 FF");
    EXPECT_EQ(qf_title_private_ctrl(nullptr, &t), 0);
    EXPECT_EQ(std::memcmp(&t, &sys_result.title, sizeof t), 0);
}

// ---- every item's commands -----------------------------------------------------------------
template <typename Area>
void put(Area &area, size_t word, uint32_t v)
{
    reinterpret_cast<uint32_t *>(&area)[word] = v;
}

// The camera as the pages read it before each row of the table.
void camera_defaults()
{
    sys_result.af = {};
    put(sys_result.af, AF_WORD_AF_MODE, 2);
    put(sys_result.af, AF_WORD_ZOOM_TRIGGER_FLAG, 0);
    put(sys_result.af, AF_WORD_ZOOM_SPEED, 3);
    put(sys_result.af, AF_WORD_FOCUS_NEAR_LIMIT, 0xE000);
    sys_result.scaler = {};
    sys_result.scaler.dzoom_mode = 0;
    sys_result.scaler.dzoom_enable = 3;
    sys_result.awb = {};
    put(sys_result.awb, AWB_WORD_WB_MODE, 0);
    put(sys_result.awb, AWB_WORD_R_GAIN_LEVEL, 100);
    put(sys_result.awb, AWB_WORD_B_GAIN_LEVEL, 200);
    put(sys_result.awb, AWB_WORD_COLOUR_LEVEL, 7);
    ae_result_s &ae = sys_result.ae;
    ae.ae_mode = 0;
    ae.gain_level = 4;
    ae.shutter_level = 10;
    ae.iris_level = 8;
    ae.expcomp_level = 7;
    ae.hlc = 3;
    ae.bright_level = 10;
    ae.slow_shutter = 3;
    ae.auto_slow_shutter_level = 2;
    sys_result.sharp.sharpness_level = 5;
    sys_result.gamma.gamma_level = 1;
    sys_result.gamma.contrast_level = 8;
    sys_result.gamma.defog = 0x30;
    sys_result.gamma.wd = 3;
    sys_result.denoise.nr_level = 2;
    sys_result.image.picture_effect = 0;
    sys_result.image.flip = sys_result.image.mirror = sys_result.image.freeze = sys_result.image.stabilizer = 3;
    sys_result.vout.output_format = 8;
    sys_result.icr = {};
    put(sys_result.icr, ICR_WORD_ICR_AUTO_MODE, 3);
    put(sys_result.icr, ICR_WORD_ICR_STATE, 3);
    put(sys_result.icr, ICR_WORD_THRESHOLD, 10);
    put(sys_result.icr, ICR_WORD_GAP, 2);
    put(sys_result.icr, ICR_WORD_DELAY, 20);
}

struct ItemCase {
    const char *name;
    int page, row;  // main-page row of the page (0 the main page itself), row on the page
    void (*camera)();  // changes to the defaults, or null
    const char *keys;  // E enter, D zoom wide (one place up), U zoom tele (one place down), L leave
    std::vector<std::string> sent;
};

std::string cmd(const std::string &middle) { return "81 01 04 " + middle + " FF"; }

const ItemCase items[] = {
    {"LANGUAGE", 0, 0, nullptr, "EUDL", {}},
    {"SAVE yes", 0, 9, nullptr, "EDL", {cmd("3F 01 7F")}},
    {"SAVE no", 0, 9, nullptr, "EDDL", {}},
    {"FOCUS_MODE", 1, 0, nullptr, "EDU", {cmd("38 03"), cmd("38 02")}},
    {"AFMODE", 1, 1, nullptr, "EDDD", {cmd("57 01"), cmd("57 02"), cmd("57 00")}},
    {"AFMODE manual focus", 1, 1, [] { put(sys_result.af, AF_WORD_AF_MODE, 3); }, "EDD", {}},
    {"FOCUS NEAR LIMIT", 1, 2, nullptr, "EUUD", {cmd("28 0F 00 00 00"), cmd("28 0F 00 00 00"), cmd("28 0E 00 00 00")}},
    {"SPEED", 2, 0, nullptr, "EDU", {cmd("40 23 04"), cmd("40 23 03")}},
    {"SPEED at its end", 2, 0, [] { put(sys_result.af, AF_WORD_ZOOM_SPEED, 7); }, "ED", {cmd("40 23 07")}},
    {"DZOOM_MODE", 2, 1, nullptr, "ED", {cmd("36 01")}},
    {"DZOOM_EN", 2, 2, nullptr, "ED", {cmd("06 02")}},
    {"WB_MODE skips ATW", 3, 0, nullptr, "EUUD", {cmd("35 05"), cmd("35 03"), cmd("35 05")}},
    {"R_GAIN auto", 3, 1, nullptr, "ED", {}},
    {"R_GAIN manual", 3, 1, [] { put(sys_result.awb, AWB_WORD_WB_MODE, 5); }, "ED", {cmd("43 00 00 06 05")}},
    {"B_GAIN manual", 3, 2, [] { put(sys_result.awb, AWB_WORD_WB_MODE, 5); }, "EU", {cmd("44 00 00 0C 07")}},
    {"AE_MODE", 4, 0, nullptr, "EDDDDDL", {cmd("39 0A"), cmd("39 0B"), cmd("39 03"), cmd("39 0D"), cmd("39 00")}},
    {"GAIN auto", 4, 1, nullptr, "ED", {}},
    {"GAIN manual", 4, 1, [] { sys_result.ae.ae_mode = 3; }, "ED", {cmd("4C 00 00 00 05")}},
    {"SHUTTER priority", 4, 2, [] { sys_result.ae.ae_mode = 10; }, "ED", {cmd("4A 00 00 00 0B")}},
    {"SHUTTER iris priority", 4, 2, [] { sys_result.ae.ae_mode = 11; }, "ED", {}},
    {"IRIS from CLOSE", 4, 3, [] { sys_result.ae.ae_mode = 11; sys_result.ae.iris_level = 0; }, "EDU",
     {cmd("4B 00 00 00 05"), cmd("4B 00 00 00 00")}},
    {"IRIS auto", 4, 3, nullptr, "ED", {}},
    {"EXPCOMP", 4, 4, nullptr, "EDL", {cmd("3E 02"), cmd("3E 02"), cmd("4E 00 00 00 08"), cmd("3E 02")}},
    {"HLC", 4, 5, nullptr, "ED", {cmd("40 02 02")}},
    {"BRIGHT", 4, 6, [] { sys_result.ae.bright_level = 5; }, "EUD", {cmd("4D 00 00 00 00"), cmd("4D 00 00 00 05")}},
    {"SLOW SHUTTER", 4, 7, nullptr, "ED", {cmd("5A 02")}},
    {"SLOW SHUTTER LEVEL", 4, 8, nullptr, "EUU", {cmd("40 0B 01"), cmd("40 0B 01")}},
    {"SATURATION", 5, 0, nullptr, "ED", {cmd("49 00 00 00 08")}},
    {"SHARP", 5, 1, nullptr, "ED", {cmd("42 00 00 00 06")}},
    {"CONTRAST", 5, 2, nullptr, "EU", {cmd("40 03 07")}},
    {"DENOISE", 5, 3, nullptr, "ED", {cmd("53 03")}},
    {"WDR", 5, 4, nullptr, "ED", {cmd("3D 02")}},
    {"DEFOG", 5, 5, nullptr, "EDDDD", {cmd("37 02 01"), cmd("37 02 02"), cmd("37 02 03"), cmd("37 03 00")}},
    {"B&C", 5, 6, nullptr, "EDD", {cmd("63 04"), cmd("63 00")}},
    {"MIRROR", 5, 7, nullptr, "ED", {cmd("61 02")}},
    {"FLIP", 5, 8, nullptr, "ED", {cmd("66 02")}},
    {"FREEZE", 5, 9, nullptr, "ED", {cmd("62 02")}},
    {"GAMMA", 5, 10, nullptr, "ED", {cmd("5B 02")}},
    {"EIS", 5, 11, nullptr, "ED", {cmd("34 02")}},
    {"FRAME", 6, 0, nullptr, "EDDL", {cmd("24 72 01 04")}},
    {"FRAME with WDR on", 6, 0, [] { sys_result.gamma.wd = 2; }, "EDDL", {cmd("24 72 00 08")}},
    {"ICR", 7, 0, nullptr, "EDUU", {cmd("51 02"), cmd("51 03"), cmd("01 03"), cmd("51 03"), cmd("01 02")}},
    {"THRESHOLD", 7, 1, nullptr, "ED", {cmd("21 00 00 00 0B")}},
    {"ICR GAP", 7, 2, nullptr, "ED", {cmd("40 25 03")}},
    {"ICR DELAY", 7, 3, nullptr, "ED", {cmd("40 26 01 05")}},
    {"DISPLAY", 7, 4, nullptr, "ED", {cmd("15 02")}},
    {"VERSION", 8, 0, nullptr, "EDL", {}},
    {"LENS_INIT", 8, 1, nullptr, "EDL", {cmd("19 01"), cmd("19 01")}},
    {"CAMERA", 8, 2, nullptr, "E", {cmd("19 03")}},
};

TEST_F(Menu, EveryItemSendsItsCommand)
{
    for (const ItemCase &c : items) {
        SCOPED_TRACE(c.name);
        camera_defaults();
        if (c.camera) c.camera();
        send(SHOW);
        if (c.page > 0) {
            press(DOWN, c.page);
            press(ENTER);
        }
        press(DOWN, c.row);
        sent.clear();
        for (const char *k = c.keys; *k; ++k) press(*k == 'E' ? ENTER : *k == 'D' ? DOWN : *k == 'U' ? UP : LEAVE);
        EXPECT_EQ(sent, c.sent);
        send(HIDE);
    }
}

TEST_F(Menu, PagesShowTheCameraAsTheAreasHoldIt)
{
    camera_defaults();
    sys_result.ae.ae_mode = 3;
    sys_result.ae.iris_level = 5;
    send(SHOW);
    press(DOWN, 4);
    press(ENTER);
    EXPECT_EQ(at_cell(16, 1, "AE"), 0);
    EXPECT_EQ(at_cell(22, 2, "MANUAL"), 0);
    EXPECT_EQ(at_cell(22, 4, "1/"), 0);
    EXPECT_EQ(at_cell(22, 5, "F14  "), 0);
    EXPECT_EQ(at_cell(22, 6, "7"), 0) << "numbers after three blanks";
    EXPECT_EQ(at_cell(22, 7, "OFF"), 0);
    EXPECT_EQ(at_cell(5, 10, "SLOW SHUTTER LEVEL"), 0);
    EXPECT_TRUE(cursor_on(2));
    // WDR shows NONE at the formats it cannot run.
    sys_result.vout.output_format = 19;
    send(HIDE);
    send(SHOW);
    press(DOWN, 5);
    press(ENTER);
    EXPECT_EQ(at_cell(22, 6, "NONE"), 0);
    EXPECT_EQ(at_cell(22, 7, "OFF   "), 0);
    EXPECT_EQ(at_cell(22, 8, "COLOR  "), 0);
    // The VIDEO page names the current format from the offered list.
    sys_result.vout.output_format = 6;
    send(HIDE);
    send(SHOW);
    press(DOWN, 6);
    press(ENTER);
    EXPECT_EQ(at_cell(22, 2, "1080P/30 "), 0);
    EXPECT_EQ(at_cell(5, 4, "BACK"), 0);
}

}  // namespace
