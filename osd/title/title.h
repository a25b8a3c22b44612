// TITLE: eleven host-defined title lines and the status display (readouts of the camera's state
// that repaint on change). The two exclude each other: the status display paints only while no
// title line is on and the menu is hidden. TITLE also brings up the drawing layer at its init.
#pragma once

#include <cstdint>
#include <mutex>

#include "osd/osd_block.h"

constexpr uint32_t TITLE_LINES = 11;
constexpr uint32_t TITLE_CHARS = 20;

struct title_param_s {
    uint8_t state;  // 0 never switched, 2 on, 3 off
    uint8_t row;    // the line's own number
    uint8_t column;
    uint8_t colour;
    uint8_t blink;  // the text layer: 0 steady
    char chars[TITLE_CHARS + 1];
    uint8_t row_offset;  // 0..15
};

extern title_param_s titleParam[TITLE_LINES];
extern title_result_s title_result;
extern title_attr_s title_attr;
extern title_info_s title_info;

// Guards the records above and the status display's memory; taken before the drawing lock.
std::recursive_mutex &title_lock();

int Disp_Mode_Set(uint32_t mode);
uint32_t Disp_Mode_Get(void);
// The status display: one pass on the OSD tick.
void DispProc(void);
// Makes every status item but the zoom readout repaint on the next pass.
void DispLastStataInit(void);
// Whether the menu is hidden, as published on the last tick.
bool title_menu_hidden(void);
// Draws every title line that is switched on (the menu gives the screen back).
void title_lines_redraw(void);
// Copies the title record (as published) to `destination`.
int qf_title_private_ctrl(const uint8_t *command, void *destination);
// The shutter labels' family of the output format: 0 for the 30 and 60 frames-per-second
// formats, 1 otherwise; set by Disp_Mode_Set.
uint8_t osd_formatmode_get(void);
