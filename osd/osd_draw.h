// The OSD's drawing layer, shared by TITLE, MENU and PRIVACYMASK: the font, the text grid and its
// shadow, text rendered into the two overlay canvases (steady and blinking), the blink cycle, the
// menu backdrop and the eight cover slots.
//
// Text grid: cell (column c, row r) has its top-left pixel at (32 + 26 c, 32 + 47 r). Colours
// index `g_color` (0 white, 1 yellow, 2 magenta, 3 red, 4 cyan, 5 green, 6 blue, 7 black); layer
// 0 draws steady text, any other layer blinking text.
//
// Every operation takes the one OSD drawing lock itself (never held across a nested VISCA
// command); callers hold no lock of their own while calling.
#pragma once

#include <cstdint>

constexpr uint32_t OSD_TEXT_ROWS = 24;
constexpr uint32_t OSD_TEXT_COLS = 54;
constexpr uint32_t OSD_CELL_W = 26;      // grid step per column (glyphs advance 24)
constexpr uint32_t OSD_LINE_H = 47;      // rendered line height of the font at 40 points
constexpr uint32_t OSD_MARGIN = 32;
constexpr uint32_t OSD_COVER_SLOTS = 8;

// Region handles.
constexpr uint32_t OSD_STEADY_REGION = 0;
constexpr uint32_t OSD_BLINK_REGION = 1;
constexpr uint32_t OSD_MENU_BACKDROP_REGION = 2;
constexpr uint32_t OSD_COVER_REGION_BASE = 16;  // cover slot n is region 16 + n

// The system's font file (under the root folder on the PC).
constexpr const char OSD_FONT_PATH[] = "/qf/app/courbd.ttf";
constexpr int OSD_FONT_POINTS = 40;

int OSD_Display_Init(void);
int OSD_RGN_AddOsdToVpss(uint32_t column, uint32_t row, const char *text, uint32_t colour, uint32_t layer);
int Display_Para_Refresh(uint32_t column, uint32_t row, uint32_t colour, uint32_t layer, const char *text);
int Menu_Para_Refresh(uint32_t column, uint32_t row, uint32_t colour, uint32_t layer, const char *text);
int Title_Para_Refresh(uint32_t column, uint32_t row, uint32_t colour, uint32_t layer, const char *text,
                       uint32_t row_offset);
int Osd_Clear_Line(uint32_t row);
int Osd_Clear_All(void);
int Osd_RGN_BShow(uint32_t handle, uint32_t show);
int OSD_RGN_Set(uint32_t state);
int Osd_blink_task(void);
int PM_RGN_Display(uint32_t slot, uint32_t show);
int PM_RGN_ColorSet(uint32_t slot, uint32_t colour_code);
int PM_RGN_Set(uint32_t slot, uint16_t height, uint16_t width, int16_t x, int16_t y, uint32_t colour_code);

// Whether the font is loaded (text can be drawn).
bool osd_font_loaded(void);
// Text row r of the shadow (54 characters); null past the last row.
const char *osd_shadow_row(uint32_t row);
