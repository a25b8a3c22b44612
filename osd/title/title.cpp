// TITLE: the title lines' records and commands, and the sub-block's entries.
#include "title.h"

#include <cstring>

#include "osd/osd_draw.h"

title_param_s titleParam[TITLE_LINES];
title_result_s title_result;
title_attr_s title_attr;
title_info_s title_info;

namespace {

// VISCA title character codes to ASCII; 0x53 ends the text.
constexpr char Sony_Font[0x54] = {
    'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R', 'S', 'T', 'U', 'V',
    'W', 'X', 'Y', 'Z', '&', ' ', '?', '!', '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', ' ', ' ', ' ', ' ',
    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
    ' ', ' ', ' ', ' ', ' ', ' ', ' ', '"', ':', '\'', '.', ',', '/', '-', '*', '<', '>', '\0'};
static_assert(Sony_Font[0x28] == ' ' && Sony_Font[0x48] == ' ' && Sony_Font[0x49] == '"' && Sony_Font[0x52] == '>');

constexpr uint32_t ALL_LINES = 0x7FF;
constexpr uint8_t SPACE_CODE = 0x1B;

uint32_t published_display_mode() { return sys_result_word(sys_result.title, TITLE_WORD_DISPLAY_MODE); }

void draw_line(uint32_t p)
{
    const title_param_s &t = titleParam[p];
    Title_Para_Refresh(t.column, t.row, t.colour, t.blink, t.chars, t.row_offset);
}

void redraw_if_shown(uint32_t p)
{
    if (titleParam[p].state == 2 && title_menu_hidden()) draw_line(p);
}

void line_reset(uint32_t p)
{
    title_param_s &t = titleParam[p];
    t.column = t.colour = t.blink = t.row_offset = 0;
    std::memset(t.chars, ' ', TITLE_CHARS);
    t.chars[TITLE_CHARS] = '\0';
    title_result.h_position[p] = title_result.colour[p] = title_result.blink[p] = title_result.row_offset[p] = 0;
    const uint32_t keep = ~(1u << p);
    title_result.set1_bits &= keep;
    title_result.set2_bits &= keep;
    title_result.set3_bits &= keep;
    for (uint32_t i = 0; i < 10; ++i) title_result.chars_1_10[p][i] = title_result.chars_11_20[p][i] = SPACE_CODE;
}

void title_set(const uint8_t *f, uint32_t len)  // 73
{
    const uint32_t kind = f[4] >> 4, p = f[4] & 0x0F;
    if (p >= TITLE_LINES) return;  // no such line: touch none
    title_param_s &t = titleParam[p];
    if (kind == 1 && len >= 9) {
        t.row = static_cast<uint8_t>(p);
        t.column = f[6];
        t.colour = f[7];
        t.blink = f[8];
        title_result.h_position[p] = f[6];
        title_result.colour[p] = f[7];
        title_result.blink[p] = f[8];
        title_result.set1_bits |= 1u << p;
        redraw_if_shown(p);
    } else if ((kind == 2 || kind == 3) && len >= 15) {
        const uint32_t first = (kind - 2) * 10;
        uint32_t *codes = kind == 2 ? title_result.chars_1_10[p] : title_result.chars_11_20[p];
        for (uint32_t i = 0; i < 10; ++i) {
            const uint8_t c = f[5 + i];
            t.chars[first + i] = c < sizeof Sony_Font ? Sony_Font[c] : ' ';
            codes[i] = c;
        }
        t.row = static_cast<uint8_t>(p);
        (kind == 2 ? title_result.set2_bits : title_result.set3_bits) |= 1u << p;
        redraw_if_shown(p);
    }
}

void title_switch(const uint8_t *f)  // 74
{
    if (!title_menu_hidden()) return;
    const uint32_t kind = f[4] >> 4, p = f[4] & 0x0F;
    const bool all = p >= 0x0A;
    switch (kind) {
    case 1:  // clear
        if (all) {
            for (uint32_t i = 0; i < TITLE_LINES; ++i) line_reset(i);
            title_result.set1_bits = title_result.set2_bits = title_result.set3_bits = 0;
            Osd_Clear_All();
        } else {
            const uint32_t old_row = titleParam[p].row + titleParam[p].row_offset;
            if (titleParam[p].state == 2) Osd_Clear_Line(old_row);
            line_reset(p);
        }
        break;
    case 2: {  // on
        title_result.lines_on = all ? ALL_LINES : title_result.lines_on | (1u << p);
        for (uint32_t i = all ? 0 : p; i < (all ? TITLE_LINES : p + 1); ++i) titleParam[i].state = 2;
        // The clear takes the status display off and with it every line already on: draw them all
        // again, not only the one switched on.
        const bool cleared = published_display_mode() == 2;
        if (cleared) Osd_Clear_All();
        for (uint32_t i = 0; i < TITLE_LINES; ++i)
            if (titleParam[i].state == 2 && (cleared || all || i == p)) draw_line(i);
        break;
    }
    case 3:  // off
        if (all) {
            for (auto &t : titleParam) t.state = 3;
            Osd_Clear_All();
            title_result.lines_on = 0;
        } else {
            titleParam[p].state = 3;
            Osd_Clear_Line(titleParam[p].row + titleParam[p].row_offset);
            title_result.lines_on &= ~(1u << p);
        }
        if (published_display_mode() == 2) Disp_Mode_Set(2);
        break;
    default:
        break;
    }
}

void title_row_offset(const uint8_t *f)  // 40 53
{
    const uint32_t p = f[5] & 0x0F, q = f[6] & 0x0F;
    if (p >= TITLE_LINES) return;
    title_param_s &t = titleParam[p];
    if (q != t.row_offset) Osd_Clear_Line(t.row + t.row_offset);
    t.row_offset = static_cast<uint8_t>(q);
    title_result.row_offset[p] = q;
    redraw_if_shown(p);
}

int qf_title_init(void *, void *, void *)
{
    {
        std::lock_guard lk(title_lock());
        title_info = {};
        title_result.display_mode = 3;
        title_result.lines_on = 0;
        for (uint32_t i = 0; i < TITLE_LINES; ++i) {
            title_param_s &t = titleParam[i];
            t.state = 0;
            t.row = static_cast<uint8_t>(i);
            t.column = t.colour = t.blink = 0;
            std::memset(t.chars, ' ', TITLE_CHARS);
            t.chars[TITLE_CHARS] = '\0';
        }
    }
    return OSD_Display_Init();
}

int qf_title_visca_ctrl(const uint8_t *f, uint32_t len, void *area)
{
    if (!f || len < 5) return 0;
    std::lock_guard lk(title_lock());
    switch (f[3]) {
    case 0x15:
        if (f[4] == 0x02 || f[4] == 0x03) {
            title_result.display_mode = f[4];
            Disp_Mode_Set(f[4]);
        } else if (f[4] == 0x10) {
            const uint32_t mode = Disp_Mode_Get() == 2 ? 3 : 2;
            title_result.display_mode = mode;
            Disp_Mode_Set(mode);
        }
        break;
    case 0x73:
        title_set(f, len);
        break;
    case 0x74:
        title_switch(f);
        break;
    case 0x40:
        if (f[4] == 0x53 && len >= 7) title_row_offset(f);
        if (f[4] == 0x65 && len >= 6) title_result.zoom_ratio_style = f[5];
        break;
    default:
        break;
    }
    // Published as taken, under the title's lock as on the tick.
    if (area) sys_result_publish(*static_cast<title_result_s *>(area), title_result);
    return 0;
}

int qf_title_run(void *info, void *area)
{
    std::lock_guard lk(title_lock());
    if (info) std::memcpy(&title_info, info, sizeof title_info);
    DispProc();
    Osd_blink_task();
    if (area) sys_result_publish(*static_cast<title_result_s *>(area), title_result);
    return 0;
}

// The OSD block routes no private frame here; the record is read with qf_title_private_ctrl.
int title_private_entry(const uint8_t *, uint32_t) { return 0; }

int qf_title_attr_set(const void *slice)
{
    if (!slice) return -1;
    std::lock_guard lk(title_lock());
    std::memcpy(&title_attr, slice, sizeof title_attr);
    return 0;
}

int qf_title_attr_get(void *dest)
{
    if (!dest) return -1;
    std::lock_guard lk(title_lock());
    std::memcpy(dest, &title_attr, sizeof title_attr);
    return 0;
}

}  // namespace

std::recursive_mutex &title_lock()
{
    static std::recursive_mutex &m = *new std::recursive_mutex;
    return m;
}

bool title_menu_hidden(void) { return sys_result_word(sys_result.menu, MENU_WORD_MENU_STATE) == 2; }

void title_lines_redraw(void)
{
    std::lock_guard lk(title_lock());
    for (uint32_t p = 0; p < TITLE_LINES; ++p)
        if (titleParam[p].state == 2) draw_line(p);
}

int qf_title_private_ctrl(const uint8_t *, void *destination)
{
    if (!destination) return -1;
    std::lock_guard lk(title_lock());
    std::memcpy(destination, &title_result, sizeof title_result);
    return 0;
}

uint32_t Disp_Mode_Get(void) { return published_display_mode() & 0xFF; }

int qf_title_osd_register(void)
{
    osd_title_exp_s t{};
    t.pfn_init = qf_title_init;
    t.pfn_visca_ctrl = qf_title_visca_ctrl;
    t.pfn_private_ctrl = title_private_entry;
    t.pfn_run = qf_title_run;
    t.pfn_attr_set = qf_title_attr_set;
    t.pfn_attr_get = qf_title_attr_get;
    return qf_osd_title_register_callback(&t);
}

int qf_title_osd_unregister(void) { return qf_osd_title_unregister_callback(); }
